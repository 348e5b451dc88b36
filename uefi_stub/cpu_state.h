// Tells the kernel how the firmware had the processor set up.
#pragma once

#include "uefi_stub/uefi/base.h"

namespace stub {

// Installs the record. Refuses a processor without the Large Physical Address Extension.
EFI_STATUS record_entry_cpu_state();

// Completes it. Calls no firmware, and needs the first to have succeeded.
void record_exit_cpu_state();

} // namespace stub
