// The basic types of the UEFI Specification, under its names.
#pragma once

#include <cstddef>
#include <cstdint>

// Layouts are those of the 32-bit ARM binding. The host's tests compile these headers too, with
// wider pointers, and are exempt.
#define ASSERT_UEFI_SIZE(type, size) static_assert(sizeof(void*) != 4 || sizeof(type) == (size))
#define ASSERT_UEFI_OFFSET(type, member, offset)                                                   \
    static_assert(sizeof(void*) != 4 || offsetof(type, member) == (offset))

using UINTN = size_t;
using BOOLEAN = uint8_t;
using EFI_HANDLE = void*;
using EFI_EVENT = void*;
using EFI_PHYSICAL_ADDRESS = uint64_t;

// A slot in a table of services, and one that we never call.
template <typename Signature>
using service = Signature*;
using unused_service = service<void()>;

enum [[nodiscard]] EFI_STATUS : uint32_t{
    EFI_SUCCESS = 0,
    EFI_LOAD_ERROR = 0x80000001,
    EFI_INVALID_PARAMETER = 0x80000002,
    EFI_UNSUPPORTED = 0x80000003,
    EFI_BUFFER_TOO_SMALL = 0x80000005,
    EFI_OUT_OF_RESOURCES = 0x80000009,
    EFI_NOT_FOUND = 0x8000000E,
    EFI_TIMEOUT = 0x80000012,
};

// Constants of this type are not `inline`: GCC would reach such an object through the GOT.
struct EFI_GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
ASSERT_UEFI_SIZE(EFI_GUID, 16);
ASSERT_UEFI_OFFSET(EFI_GUID, Data4, 8);

struct EFI_DEVICE_PATH_PROTOCOL {
    uint8_t Type;
    uint8_t SubType;
    uint8_t Length[2];
};
ASSERT_UEFI_SIZE(EFI_DEVICE_PATH_PROTOCOL, 4);
ASSERT_UEFI_OFFSET(EFI_DEVICE_PATH_PROTOCOL, Length, 2);

inline constexpr uint8_t MEDIA_DEVICE_PATH = 0x04;
inline constexpr uint8_t MEDIA_VENDOR_DP = 0x03;
inline constexpr uint8_t END_DEVICE_PATH_TYPE = 0x7F;
inline constexpr uint8_t END_ENTIRE_DEVICE_PATH_SUBTYPE = 0xFF;

struct VENDOR_DEVICE_PATH {
    EFI_DEVICE_PATH_PROTOCOL Header;
    EFI_GUID Guid;
};
ASSERT_UEFI_SIZE(VENDOR_DEVICE_PATH, 20);
ASSERT_UEFI_OFFSET(VENDOR_DEVICE_PATH, Guid, 4);
