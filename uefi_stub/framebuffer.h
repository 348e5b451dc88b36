// The framebuffer description that the kernel gets.
#pragma once

#include "uefi_stub/kernel_tables.h"
#include "uefi_stub/uefi/graphics_output.h"

namespace stub {

// Installed and all zero, or null.
[[nodiscard]] framebuffer_info* install_framebuffer_info();

// Withdraws and frees it. Null is allowed.
void remove_framebuffer_info(framebuffer_info* info);

// Describes the device's current mode.
void fill_framebuffer_info(framebuffer_info& info,
                           const EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE& current);

// Bits from the lowest to the highest that a pixel uses.
[[nodiscard]] uint8_t gop_pixel_depth(EFI_GRAPHICS_PIXEL_FORMAT format,
                                      const EFI_PIXEL_BITMASK& masks);

} // namespace stub
