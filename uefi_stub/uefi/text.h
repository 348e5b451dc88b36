// The simple text input and output protocols, as far as we call them.
#pragma once

#include "uefi_stub/uefi/base.h"

struct EFI_INPUT_KEY {
    uint16_t ScanCode;
    char16_t UnicodeChar;
};
ASSERT_UEFI_SIZE(EFI_INPUT_KEY, 4);
ASSERT_UEFI_OFFSET(EFI_INPUT_KEY, UnicodeChar, 2);

struct EFI_SIMPLE_TEXT_INPUT_PROTOCOL {
    unused_service Reset;
    service<EFI_STATUS(EFI_SIMPLE_TEXT_INPUT_PROTOCOL*, EFI_INPUT_KEY*)> ReadKeyStroke;
    EFI_EVENT WaitForKey;
};
ASSERT_UEFI_SIZE(EFI_SIMPLE_TEXT_INPUT_PROTOCOL, 12);
ASSERT_UEFI_OFFSET(EFI_SIMPLE_TEXT_INPUT_PROTOCOL, WaitForKey, 8);

struct EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL {
    unused_service Reset;
    service<EFI_STATUS(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL*, const char16_t* String)> OutputString;
};
ASSERT_UEFI_SIZE(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL, 8);
ASSERT_UEFI_OFFSET(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL, OutputString, 4);
