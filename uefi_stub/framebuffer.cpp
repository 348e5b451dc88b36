#include "uefi_stub/framebuffer.h"

#include <string.h>

#include <bit>

#include "uefi_stub/owner.h"

namespace stub {
namespace {

constexpr uint8_t fixed_format_depth = 32;

void mask_to_pos_size(uint32_t mask, uint8_t* pos, uint8_t* size)
{
    *pos = static_cast<uint8_t>(mask != 0 ? std::countr_zero(mask) : 0);
    *size = static_cast<uint8_t>(std::bit_width(mask >> *pos));
}

EFI_PIXEL_BITMASK masks_of(const EFI_GRAPHICS_OUTPUT_MODE_INFORMATION& mode)
{
    switch (mode.PixelFormat) {
    case PixelBitMask:
        return mode.PixelInformation;
    case PixelRedGreenBlueReserved8BitPerColor:
        return {0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000};
    default:
        return {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    }
}

} // namespace

framebuffer_info* install_framebuffer_info()
{
    pool_buffer<framebuffer_info> info;
    if (allocate(info, sizeof(framebuffer_info), EfiRuntimeServicesData) != EFI_SUCCESS)
        return nullptr;
    memset(info.get(), 0, sizeof(framebuffer_info));
    if (install_config_table(QUELT_EFI_FRAMEBUFFER_INFO_GUID, info.get()) != EFI_SUCCESS)
        return nullptr;
    return info.release();
}

void remove_framebuffer_info(framebuffer_info* info)
{
    if (info == nullptr)
        return;
    withdraw_config_table(QUELT_EFI_FRAMEBUFFER_INFO_GUID);
    free_pool(info);
}

void fill_framebuffer_info(framebuffer_info& info, const EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE& current)
{
    const EFI_GRAPHICS_OUTPUT_MODE_INFORMATION& mode = *current.Info;
    const EFI_PIXEL_BITMASK masks = masks_of(mode);
    mask_to_pos_size(masks.RedMask, &info.red_pos, &info.red_size);
    mask_to_pos_size(masks.GreenMask, &info.green_pos, &info.green_size);
    mask_to_pos_size(masks.BlueMask, &info.blue_pos, &info.blue_size);
    mask_to_pos_size(masks.ReservedMask, &info.reserved_pos, &info.reserved_size);

    info.display_type = DISPLAY_TYPE_UEFI;
    info.width = static_cast<uint16_t>(mode.HorizontalResolution);
    info.height = static_cast<uint16_t>(mode.VerticalResolution);
    info.depth = static_cast<uint16_t>(info.red_size + info.green_size + info.blue_size +
                                       info.reserved_size);
    info.line_length = static_cast<uint16_t>(mode.PixelsPerScanLine * info.depth / 8);
    info.size = uint32_t{info.line_length} * info.height;
    info.buffer_count = 1;

    info.base = static_cast<uint32_t>(current.FrameBufferBase);
    info.base_high = static_cast<uint32_t>(current.FrameBufferBase >> 32);
    info.capabilities |=
        FRAMEBUFFER_FROM_FIRMWARE | (info.base_high != 0 ? FRAMEBUFFER_HAS_BASE_HIGH : 0);
}

uint8_t gop_pixel_depth(EFI_GRAPHICS_PIXEL_FORMAT format, const EFI_PIXEL_BITMASK& masks)
{
    if (format != PixelBitMask)
        return fixed_format_depth;
    uint8_t lowest = 0;
    uint8_t span = 0;
    mask_to_pos_size(masks.RedMask | masks.GreenMask | masks.BlueMask | masks.ReservedMask, &lowest,
                     &span);
    return span;
}

} // namespace stub
