// What the stub and the kernel agree on: our own GUIDs, and the configuration tables under them.
#pragma once

#include "uefi_stub/uefi/base.h"

constexpr EFI_GUID QUELT_EFI_INITRD_MEDIA_GUID = {
    0x5568E427, 0x68FC, 0x4F3D, {0xAC, 0x74, 0xCA, 0x55, 0x52, 0x31, 0xCC, 0x68}};

constexpr EFI_GUID QUELT_EFI_CPU_STATE_TABLE_GUID = {
    0xEF79E4AA, 0x3C3D, 0x4989, {0xB9, 0x02, 0x07, 0xA9, 0x43, 0xE5, 0x50, 0xD2}};

// At the stub's entry and after boot services. In HYP mode the control register is HSCTLR.
struct cpu_state_record {
    uint32_t entry_cpsr;
    uint32_t entry_sctlr;
    uint32_t exit_cpsr;
    uint32_t exit_sctlr;
};
static_assert(sizeof(cpu_state_record) == 16);

constexpr EFI_GUID QUELT_EFI_MEMRESERVE_CONFIG_GUID = {
    0x888EB0C6, 0x8EDE, 0x4FF5, {0xA8, 0xF0, 0x9A, 0xEE, 0x5C, 0xB9, 0x77, 0xC2}};

// The head of a list that the kernel keeps. All zero is the empty list.
struct memreserve_header {
    uint32_t words[2];
    uint64_t long_word;
};
static_assert(sizeof(memreserve_header) == 16);

constexpr EFI_GUID QUELT_EFI_RNG_SEED_TABLE_GUID = {
    0x1CE1E5BC, 0x7CEB, 0x42F2, {0x81, 0xE5, 0x8A, 0xAD, 0xF1, 0x80, 0xF5, 0x7B}};

struct boot_seed_table {
    uint32_t seed_length;
    uint8_t seed_bytes[];
};
static_assert(sizeof(boot_seed_table) == 4);

constexpr EFI_GUID QUELT_EFI_EVENT_LOG_TABLE_GUID = {
    0xB7799CB0, 0xECA2, 0x4943, {0x96, 0x67, 0x1F, 0xAE, 0x07, 0xB7, 0x47, 0xFA}};

struct tpm_log_table {
    uint32_t log_length;
    uint32_t final_events_length; // how much of the firmware's final events the log holds too
    uint8_t log_format;
    uint8_t log_bytes[];
};
static_assert(sizeof(tpm_log_table) == 12 && offsetof(tpm_log_table, log_bytes) == 9);

constexpr EFI_GUID QUELT_EFI_FRAMEBUFFER_INFO_GUID = {
    0xE03FC20A, 0x85DC, 0x406E, {0xB9, 0x0E, 0x4A, 0xB5, 0x02, 0x37, 0x1D, 0x95}};

inline constexpr uint8_t DISPLAY_TYPE_UEFI = 0x70;
inline constexpr uint32_t FRAMEBUFFER_FROM_FIRMWARE = 1U << 0;
inline constexpr uint32_t FRAMEBUFFER_HAS_BASE_HIGH = 1U << 1;

struct [[gnu::packed, gnu::aligned(4)]] framebuffer_info
{
    uint8_t unused_00[15];
    uint8_t display_type;
    uint8_t unused_10[2];
    uint16_t width;
    uint16_t height;
    uint16_t depth;
    uint32_t base;
    uint32_t size;
    uint8_t unused_20[4];
    uint16_t line_length;
    uint8_t red_size;
    uint8_t red_pos;
    uint8_t green_size;
    uint8_t green_pos;
    uint8_t blue_size;
    uint8_t blue_pos;
    uint8_t reserved_size;
    uint8_t reserved_pos;
    uint8_t unused_2e[4];
    uint16_t buffer_count;
    uint8_t unused_34[2];
    uint32_t capabilities;
    uint32_t base_high;
    uint8_t unused_3e[2];
};
static_assert(sizeof(framebuffer_info) == 64);
static_assert(offsetof(framebuffer_info, width) == 0x12);
static_assert(offsetof(framebuffer_info, line_length) == 0x24);
static_assert(offsetof(framebuffer_info, capabilities) == 0x36);
static_assert(offsetof(framebuffer_info, base_high) == 0x3A);
