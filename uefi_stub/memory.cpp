#include "uefi_stub/memory.h"

#include <string.h>

#include <algorithm>
#include <span>

#include "lib/bytes.h"
#include "uefi_stub/owner.h"

namespace stub {
namespace {

constexpr UINTN first_guess_descriptors = 32;

// The map may grow before it is read again into the same buffer, when allocating is forbidden.
constexpr UINTN spare_descriptors = 8;

bool is_free_for_good(const EFI_MEMORY_DESCRIPTOR& region)
{
    return region.Type == EfiConventionalMemory &&
           (region.Attribute & EFI_MEMORY_HOT_PLUGGABLE) == 0;
}

} // namespace

EFI_STATUS fetch_memory_map(const memory_map_request* request)
{
    UINTN& map_size = *request->memory_map_size;
    UINTN& descriptor_size = *request->descriptor_size;
    UINTN& buffer_size = *request->buffer_size;

    *request->map = nullptr;
    descriptor_size = sizeof(EFI_MEMORY_DESCRIPTOR);
    for (map_size = first_guess_descriptors * descriptor_size;;
         map_size += spare_descriptors * descriptor_size) {
        buffer_size = map_size;
        pool_buffer<EFI_MEMORY_DESCRIPTOR> map;
        if (const EFI_STATUS status = allocate(map, buffer_size); status != EFI_SUCCESS)
            return status;

        UINTN key = 0;
        uint32_t version = 0;
        descriptor_size = 0;
        const EFI_STATUS status =
            boot_services().GetMemoryMap(&map_size, map.get(), &key, &descriptor_size, &version);
        if (status == EFI_BUFFER_TOO_SMALL)
            continue;
        if (status != EFI_SUCCESS)
            return status;
        if ((buffer_size - map_size) / descriptor_size < spare_descriptors)
            continue;

        if (request->key != nullptr)
            *request->key = key;
        if (request->descriptor_version != nullptr)
            *request->descriptor_version = version;
        *request->map = map.release();
        return EFI_SUCCESS;
    }
}

EFI_STATUS alloc_pages_below(UINTN size, uintptr_t* address, uintptr_t highest)
{
    const uint64_t end = align_down(uint64_t{highest} + 1, EFI_PAGE_SIZE);
    if (end == 0)
        return EFI_OUT_OF_RESOURCES;

    EFI_PHYSICAL_ADDRESS place = end - 1;
    const EFI_STATUS status =
        boot_services().AllocatePages(AllocateMaxAddress, EfiLoaderData, page_count(size), &place);
    if (status == EFI_SUCCESS)
        *address = narrow_address(place);
    return status;
}

EFI_STATUS alloc_lowest_above(UINTN size, UINTN alignment, uintptr_t* address, uintptr_t lowest)
{
    EFI_MEMORY_DESCRIPTOR* descriptors = nullptr;
    UINTN map_size = 0;
    UINTN descriptor_size = 0;
    UINTN buffer_size = 0;
    const memory_map_request request = {&descriptors, &map_size, &descriptor_size,
                                        nullptr,      nullptr,   &buffer_size};
    if (const EFI_STATUS status = fetch_memory_map(&request); status != EFI_SUCCESS)
        return status;
    const pool_buffer<EFI_MEMORY_DESCRIPTOR> map(descriptors);

    const UINTN pages = page_count(size);
    for (UINTN offset = 0; map_size - offset >= descriptor_size; offset += descriptor_size) {
        const EFI_MEMORY_DESCRIPTOR& region = descriptor_at(map.get(), offset);
        if (!is_free_for_good(region) || region.PhysicalStart >= address_space_end)
            continue;

        EFI_PHYSICAL_ADDRESS start = align_up(std::max<uint64_t>(region.PhysicalStart, lowest),
                                              std::max<UINTN>(alignment, EFI_PAGE_SIZE));
        const uint64_t end = start + uint64_t{pages} * EFI_PAGE_SIZE;
        if (end > address_space_end ||
            end > region.PhysicalStart + region.NumberOfPages * EFI_PAGE_SIZE)
            continue;
        if (boot_services().AllocatePages(AllocateAddress, EfiLoaderData, pages, &start) ==
            EFI_SUCCESS) {
            *address = narrow_address(start);
            return EFI_SUCCESS;
        }
    }
    return EFI_NOT_FOUND;
}

void free_page_range(UINTN size, uintptr_t address)
{
    if (size != 0)
        (void)boot_services().FreePages(address, page_count(size));
}

void* find_config_table(const EFI_GUID& guid)
{
    for (const EFI_CONFIGURATION_TABLE& entry :
         std::span(system_table->ConfigurationTable, system_table->NumberOfTableEntries)) {
        if (memcmp(&entry.VendorGuid, &guid, sizeof(guid)) == 0)
            return entry.VendorTable;
    }
    return nullptr;
}

} // namespace stub
