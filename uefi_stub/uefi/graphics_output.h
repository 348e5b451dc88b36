// The graphics output protocol.
#pragma once

#include "uefi_stub/uefi/base.h"

constexpr EFI_GUID EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID = {
    0x9042A9DE, 0x23DC, 0x4A38, {0x96, 0xFB, 0x7A, 0xDE, 0xD0, 0x80, 0x51, 0x6A}};

// Marks the handle of a device that the console is shown on.
constexpr EFI_GUID CONSOLE_OUT_DEVICE_GUID = {
    0xD3B36F2C, 0xD551, 0x11D4, {0x9A, 0x46, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};

enum EFI_GRAPHICS_PIXEL_FORMAT : int32_t {
    PixelRedGreenBlueReserved8BitPerColor = 0,
    PixelBlueGreenRedReserved8BitPerColor = 1,
    PixelBitMask = 2,
    PixelBltOnly = 3,
};

struct EFI_PIXEL_BITMASK {
    uint32_t RedMask;
    uint32_t GreenMask;
    uint32_t BlueMask;
    uint32_t ReservedMask;
};
ASSERT_UEFI_SIZE(EFI_PIXEL_BITMASK, 16);

struct EFI_GRAPHICS_OUTPUT_MODE_INFORMATION {
    uint32_t Version;
    uint32_t HorizontalResolution;
    uint32_t VerticalResolution;
    EFI_GRAPHICS_PIXEL_FORMAT PixelFormat;
    EFI_PIXEL_BITMASK PixelInformation;
    uint32_t PixelsPerScanLine;
};
ASSERT_UEFI_SIZE(EFI_GRAPHICS_OUTPUT_MODE_INFORMATION, 36);
ASSERT_UEFI_OFFSET(EFI_GRAPHICS_OUTPUT_MODE_INFORMATION, PixelInformation, 16);

struct EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE {
    uint32_t MaxMode;
    uint32_t Mode;
    EFI_GRAPHICS_OUTPUT_MODE_INFORMATION* Info;
    UINTN SizeOfInfo;
    EFI_PHYSICAL_ADDRESS FrameBufferBase;
    UINTN FrameBufferSize;
};
ASSERT_UEFI_SIZE(EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE, 32);
ASSERT_UEFI_OFFSET(EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE, FrameBufferBase, 16);

struct EFI_GRAPHICS_OUTPUT_PROTOCOL {
    service<EFI_STATUS(EFI_GRAPHICS_OUTPUT_PROTOCOL*, uint32_t ModeNumber, UINTN* SizeOfInfo,
                       EFI_GRAPHICS_OUTPUT_MODE_INFORMATION** Info)>
        QueryMode;
    service<EFI_STATUS(EFI_GRAPHICS_OUTPUT_PROTOCOL*, uint32_t ModeNumber)> SetMode;
    unused_service Blt;
    EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE* Mode;
};
ASSERT_UEFI_SIZE(EFI_GRAPHICS_OUTPUT_PROTOCOL, 16);
ASSERT_UEFI_OFFSET(EFI_GRAPHICS_OUTPUT_PROTOCOL, Mode, 12);
