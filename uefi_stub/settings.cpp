/*
 * Defines the stub's settings with their defaults. constinit guarantees that they need no code at
 * startup.
 */
#include "uefi_stub/settings.h"

#include "lib/bytes.h"

namespace stub {

constinit int log_threshold = THRESHOLD_NORMAL;
constinit bool opt_noinitrd = false;
constinit bool opt_novamap = false;
constinit bool opt_disable_pci_dma = false;
constinit bool flat_runtime_map = false;
constinit uint64_t runtime_map_base = uint64_t{512} * MiB;

} // namespace stub
