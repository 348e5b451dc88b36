// The random number generator protocol.
#pragma once

#include "uefi_stub/uefi/base.h"

constexpr EFI_GUID EFI_RNG_PROTOCOL_GUID = {
    0x3152BCA5, 0xEADE, 0x433D, {0x86, 0x2E, 0xC0, 0x1C, 0xDC, 0x29, 0x1F, 0x44}};
constexpr EFI_GUID EFI_RNG_ALGORITHM_RAW = {
    0xE43176D7, 0xB6E8, 0x4827, {0xB7, 0x84, 0x7F, 0xFD, 0xC4, 0xB6, 0x85, 0x61}};

struct EFI_RNG_PROTOCOL {
    unused_service GetInfo;
    service<EFI_STATUS(EFI_RNG_PROTOCOL*, const EFI_GUID* Algorithm, UINTN ValueLength,
                       uint8_t* Value)>
        GetRNG;
};
ASSERT_UEFI_SIZE(EFI_RNG_PROTOCOL, 8);
ASSERT_UEFI_OFFSET(EFI_RNG_PROTOCOL, GetRNG, 4);
