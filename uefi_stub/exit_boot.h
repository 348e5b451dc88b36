#pragma once

#include "uefi_stub/uefi/base.h"

namespace stub {

// Builds the kernel's device tree from the source tree (address 0 for none), leaves boot services,
// and gives the runtime services their virtual map. On success `*new_fdt` is the packed tree, and
// nothing may be printed, allocated or freed any more. On failure the caller has nothing new to
// free.
EFI_STATUS fdt_finalize_and_exit_boot(EFI_HANDLE image_handle, uintptr_t* new_fdt,
                                      uint64_t initrd_addr, uint64_t initrd_size,
                                      const char* command_line, uintptr_t fdt_addr, UINTN fdt_size);

} // namespace stub
