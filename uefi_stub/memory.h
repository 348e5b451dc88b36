// Pages, the memory map and configuration tables. All of it needs boot services; none of it prints.
#pragma once

#include "uefi_stub/uefi/system_table.h"

namespace stub {

inline constexpr uintptr_t no_address_limit = UINT32_MAX;

// A partial page counts whole. Adding before dividing would wrap for the largest sizes.
constexpr UINTN page_count(UINTN size)
{
    return size / EFI_PAGE_SIZE + (size % EFI_PAGE_SIZE != 0 ? 1 : 0);
}

// Both allocate loader data, and write the address only on success.
EFI_STATUS alloc_pages_below(UINTN size, uintptr_t* address, uintptr_t highest);

// Takes the first place that fits, in the memory map's own order.
EFI_STATUS alloc_lowest_above(UINTN size, UINTN alignment, uintptr_t* address, uintptr_t lowest);

// Does nothing for a size of 0.
void free_page_range(UINTN size, uintptr_t address);

// Owns its pages while its size is not 0.
struct page_range {
    uintptr_t address = 0;
    UINTN size = 0;

    page_range() = default;
    page_range(const page_range&) = delete;
    page_range& operator=(const page_range&) = delete;
    ~page_range() { free_page_range(size, address); }

    void release() { size = 0; }
};

// Where fetch_memory_map puts its results. The version and the key may be left out.
struct memory_map_request {
    EFI_MEMORY_DESCRIPTOR** map;
    UINTN* memory_map_size;
    UINTN* descriptor_size;
    uint32_t* descriptor_version;
    UINTN* key;
    UINTN* buffer_size;
};

// The map comes in a pool buffer, the caller's to free, with room for eight more descriptors.
// After a failure it reads null.
EFI_STATUS fetch_memory_map(const memory_map_request* request);

inline EFI_MEMORY_DESCRIPTOR& descriptor_at(EFI_MEMORY_DESCRIPTOR* map, UINTN byte_offset)
{
    return *reinterpret_cast<EFI_MEMORY_DESCRIPTOR*>(reinterpret_cast<uint8_t*>(map) + byte_offset);
}

// The first table under this GUID, or null.
[[nodiscard]] void* find_config_table(const EFI_GUID& guid);

} // namespace stub
