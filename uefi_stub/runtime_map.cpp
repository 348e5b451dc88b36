/*
 * Lays out the firmware's runtime regions in virtual memory, upwards from runtime_map_base in map
 * order. The addresses are written into the caller's map, and the finished descriptors are copied
 * without gaps into a second array.
 */
#include "uefi_stub/runtime_map.h"

#include <string.h>

#include "lib/bytes.h"
#include "uefi_stub/memory.h"
#include "uefi_stub/settings.h"

namespace stub {
namespace {

// A region keeps its offset within the largest page that the kernel might map it with.
constexpr uint32_t frame_size = 64 * KiB;
constexpr uint32_t block_size = 2 * MiB;

bool is_runtime(const EFI_MEMORY_DESCRIPTOR& region)
{
    return (region.Attribute & EFI_MEMORY_RUNTIME) != 0;
}

// Places the region at or above `base`, and moves that past it.
uint64_t next_virtual_address(const EFI_MEMORY_DESCRIPTOR& region, uint64_t& base)
{
    // With base 0x20000000, three pages at 0x7F812000 have offset 0x2000 and span 0x5000: they go
    // to 0x20002000, and base becomes 0x20005000. If 2 MiB at 0x7FA00000 follow, they fill a
    // block, so they go to 0x20200000.
    const uint64_t offset = region.PhysicalStart % frame_size;
    const uint64_t span = offset + region.NumberOfPages * EFI_PAGE_SIZE;
    const bool fills_a_block = region.PhysicalStart % block_size == 0 && span >= block_size;
    const uint64_t frame = align_up(base, fills_a_block ? block_size : frame_size);
    base = frame + span;
    return frame + offset;
}

} // namespace

bool build_runtime_map(EFI_MEMORY_DESCRIPTOR* map, UINTN map_size, UINTN descriptor_size,
                       EFI_MEMORY_DESCRIPTOR* runtime_map, UINTN runtime_capacity,
                       UINTN* runtime_count)
{
    uint64_t base = runtime_map_base;
    *runtime_count = 0;
    // The step is the firmware's descriptor size, which may exceed sizeof(EFI_MEMORY_DESCRIPTOR).
    for (UINTN offset = 0; offset < map_size; offset += descriptor_size) {
        EFI_MEMORY_DESCRIPTOR& region = descriptor_at(map, offset);
        if (!is_runtime(region))
            continue;
        // The physical address stands when opt_novamap or flat_runtime_map is set.
        region.VirtualStart = region.PhysicalStart;
        if (opt_novamap)
            continue;
        if (!flat_runtime_map)
            region.VirtualStart = next_virtual_address(region, base);

        // Each earlier copy passed the check below, so `used` is within the capacity and the
        // subtraction cannot wrap. On failure the map keeps the addresses given so far.
        const UINTN used = *runtime_count * descriptor_size;
        if (runtime_capacity - used < descriptor_size)
            return false;
        memcpy(&descriptor_at(runtime_map, used), &region, descriptor_size);
        ++*runtime_count;
    }
    return true;
}

void clear_virtual_addresses(EFI_MEMORY_DESCRIPTOR* map, UINTN map_size, UINTN descriptor_size)
{
    for (UINTN offset = 0; offset < map_size; offset += descriptor_size) {
        if (EFI_MEMORY_DESCRIPTOR& region = descriptor_at(map, offset); is_runtime(region))
            region.VirtualStart = 0;
    }
}

} // namespace stub
