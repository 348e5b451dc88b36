// The TCG EFI protocol and the event log of the TCG PC Client Platform Firmware Profile. The log's
// records are packed and lie at any address.
#pragma once

#include "uefi_stub/uefi/base.h"

constexpr EFI_GUID EFI_TCG2_PROTOCOL_GUID = {
    0x607F766C, 0x7455, 0x42BE, {0x93, 0x0B, 0xE4, 0xD7, 0x6D, 0xB2, 0x72, 0x0F}};

enum EFI_TCG2_EVENT_LOG_FORMAT : uint32_t {
    EFI_TCG2_EVENT_LOG_FORMAT_TCG_1_2 = 1,
    EFI_TCG2_EVENT_LOG_FORMAT_TCG_2 = 2,
};

struct EFI_TCG2_PROTOCOL {
    unused_service GetCapability;
    service<EFI_STATUS(EFI_TCG2_PROTOCOL*, EFI_TCG2_EVENT_LOG_FORMAT,
                       EFI_PHYSICAL_ADDRESS* Location, EFI_PHYSICAL_ADDRESS* LastEntry,
                       BOOLEAN* Truncated)>
        GetEventLog;
};
ASSERT_UEFI_SIZE(EFI_TCG2_PROTOCOL, 8);
ASSERT_UEFI_OFFSET(EFI_TCG2_PROTOCOL, GetEventLog, 4);

inline constexpr uint32_t EV_NO_ACTION = 3;

// EventSize bytes of data follow.
struct [[gnu::packed]] TCG_PCR_EVENT {
    uint32_t PCRIndex;
    uint32_t EventType;
    uint8_t Digest[20];
    uint32_t EventSize;
};
ASSERT_UEFI_SIZE(TCG_PCR_EVENT, 32);
ASSERT_UEFI_OFFSET(TCG_PCR_EVENT, EventSize, 28);

// Each digest follows behind its 16-bit algorithm, then a 32-bit EventSize and that much data.
struct [[gnu::packed]] TCG_PCR_EVENT2 {
    uint32_t PCRIndex;
    uint32_t EventType;
    uint32_t DigestCount;
};
ASSERT_UEFI_SIZE(TCG_PCR_EVENT2, 12);

struct [[gnu::packed]] TCG_EfiSpecIdEventAlgorithmSize {
    uint16_t algorithmId;
    uint16_t digestSize;
};
ASSERT_UEFI_SIZE(TCG_EfiSpecIdEventAlgorithmSize, 4);

// The data of a crypto-agile log's first entry. The sizes of the algorithms follow.
struct [[gnu::packed]] TCG_EfiSpecIDEventStruct {
    char signature[16];
    uint32_t platformClass;
    uint8_t specVersionMinor;
    uint8_t specVersionMajor;
    uint8_t specErrata;
    uint8_t uintnSize;
    uint32_t numberOfAlgorithms;
};
ASSERT_UEFI_SIZE(TCG_EfiSpecIDEventStruct, 28);
ASSERT_UEFI_OFFSET(TCG_EfiSpecIDEventStruct, numberOfAlgorithms, 24);

constexpr EFI_GUID EFI_TCG2_FINAL_EVENTS_TABLE_GUID = {
    0x1E2ED096, 0x30E2, 0x4254, {0xBD, 0x89, 0x86, 0x3B, 0xBE, 0xF8, 0x23, 0x25}};

// The events follow, as TCG_PCR_EVENT2.
struct [[gnu::packed]] EFI_TCG2_FINAL_EVENTS_TABLE {
    uint64_t Version;
    uint64_t NumberOfEvents;
};
ASSERT_UEFI_SIZE(EFI_TCG2_FINAL_EVENTS_TABLE, 16);
ASSERT_UEFI_OFFSET(EFI_TCG2_FINAL_EVENTS_TABLE, NumberOfEvents, 8);
