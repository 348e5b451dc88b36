#pragma once

#include "uefi_stub/uefi/loaded_image.h"

namespace stub {

// Reads the file named after each occurrence of the prefix in the load options, from the volume
// that the image came from, back to back into pages that are then the caller's. They lie below the
// soft limit if possible and below the hard one in any case. The prefix's size is in bytes.
// The results are written only on success, and are both 0 when no file is named.
EFI_STATUS load_option_files(const EFI_LOADED_IMAGE_PROTOCOL* image, const char16_t* prefix,
                             UINTN prefix_size, uintptr_t soft_limit, uintptr_t hard_limit,
                             uintptr_t* address, UINTN* size);

} // namespace stub
