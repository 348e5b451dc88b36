#pragma once

#include "uefi_stub/uefi/base.h"

namespace stub {

// Chooses the kernel's destination, a 2 MiB boundary plus KERNEL_OFFSET, and reserves the memory
// for the kernel and for the section map below it. Writes its results only on success.
EFI_STATUS place_kernel_image(uintptr_t* image_addr, uintptr_t* reserve_addr, UINTN* reserve_size);

} // namespace stub
