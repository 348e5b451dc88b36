#pragma once

#include "uefi_stub/uefi/loaded_image.h"

namespace stub {

// Loads the initial RAM disk that an earlier stage offers under QUELT_EFI_INITRD_MEDIA_GUID into
// pages below the hard limit, which are then the caller's. The results are written only on success,
// and are both 0 when none is offered. The image and the soft limit are not looked at.
EFI_STATUS load_initrd(const EFI_LOADED_IMAGE_PROTOCOL* image, uintptr_t* address, UINTN* size,
                       uintptr_t soft_limit, uintptr_t hard_limit);

} // namespace stub
