// What the options and the firmware's properties decide, for the steps that follow them.
#pragma once

#include <cstdint>

namespace stub {

// A message is shown when its level is below log_threshold.
inline constexpr int THRESHOLD_QUIET = 4;
inline constexpr int THRESHOLD_NORMAL = 7;
inline constexpr int THRESHOLD_DEBUG = 10;

// A variable that is not declared hidden would be reached through the GOT.
#pragma GCC visibility push(hidden)

extern int log_threshold;
extern bool opt_noinitrd;
extern bool opt_novamap;
extern bool opt_disable_pci_dma;

// Whether runtime regions keep their physical addresses, and where they start if not.
extern bool flat_runtime_map;
extern uint64_t runtime_map_base;

#pragma GCC visibility pop

} // namespace stub
