// The load options, and the kernel's command line that is made from them.
#pragma once

#include <span>

#include "uefi_stub/uefi/loaded_image.h"

namespace stub {

// Without its NUL.
inline constexpr size_t longest_command_line = 1023;

// They need not end in a NUL. Null options are empty, whatever size they claim.
inline std::span<const char16_t> load_options(const EFI_LOADED_IMAGE_PROTOCOL* image)
{
    const auto* units = static_cast<const char16_t*>(image->LoadOptions);
    return {units, units != nullptr ? image->LoadOptionsSize / sizeof(char16_t) : 0};
}

// The options' first line as UTF-8, in a pool buffer of `*size` bytes; null without the memory.
// A line that is too long is cut at its last white space outside quotes.
[[nodiscard]] char* convert_command_line(const EFI_LOADED_IMAGE_PROTOCOL* image, int32_t* size);

} // namespace stub
