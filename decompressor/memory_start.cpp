// Finds the start of RAM in the boot loader's device tree. This runs with the MMU off and before
// the GOT is fixed up: no globals, and no unaligned access.

#include <libfdt.h>

#include <algorithm>
#include <span>

#include "lib/bytes.h"
#include "lib/tree_check.h"

namespace {

using cells = std::span<const fdt32_t>;

constexpr uint32_t ram_start_alignment = 2 * MiB;
constexpr uint32_t highest_ram_start = align_down(UINT32_MAX, ram_start_alignment);
constexpr int root_node = 0;

// The property's whole cells. A missing property has null data, unlike one that is merely short.
cells property_cells(const void* blob, int node, const char* name)
{
    int length = 0;
    const auto* value = static_cast<const fdt32_t*>(fdt_getprop(blob, node, name, &length));
    return value != nullptr ? cells(value, static_cast<size_t>(length) / sizeof(fdt32_t)) : cells();
}

uint32_t root_cell_count(const void* blob, const char* name)
{
    const cells value = property_cells(blob, root_node, name);
    return value.empty() ? 1 : fdt32_to_cpu(value[0]);
}

bool is_usable_cell_count(uint32_t count)
{
    return count == 1 || count == 2;
}

// The address and size entries of a memory node; none for any other node.
cells memory_entries(const void* blob, int node)
{
    const auto* type = static_cast<const char*>(fdt_getprop(blob, node, "device_type", nullptr));
    if (type == nullptr || strcmp(type, "memory") != 0)
        return {};
    const cells usable = property_cells(blob, node, "quelt,usable-memory");
    return usable.data() != nullptr ? usable : property_cells(blob, node, "reg");
}

uint64_t take_number(cells& entries, size_t count)
{
    uint64_t number = 0;
    for (const fdt32_t cell : entries.first(count))
        number = number << 32 | fdt32_to_cpu(cell);
    entries = entries.subspan(count);
    return number;
}

} // namespace

// Called by the head. The guess stands if it lies in RAM, or if the boot data knows no better.
// Damage leaves the guess too, so each node is checked only when the walk gets to it.
extern "C" uint32_t resolve_memory_start(uint32_t guess, const void* boot_data)
{
    if (boot_data == nullptr || !tree_layout_is_sound(boot_data))
        return guess;
    const int after_root = check_tree_node(boot_data, root_node);
    if (after_root == -FDT_ERR_BADSTRUCTURE)
        return guess;
    const uint32_t address_cells = root_cell_count(boot_data, "#address-cells");
    const uint32_t size_cells = root_cell_count(boot_data, "#size-cells");
    if (!is_usable_cell_count(address_cells) || !is_usable_cell_count(size_cells))
        return guess;

    uint64_t lowest_base = UINT64_MAX;
    for (int node = root_node, next = 0; node >= 0; node = next) {
        next = node == root_node ? after_root : check_tree_node(boot_data, node);
        if (next == -FDT_ERR_BADSTRUCTURE)
            return guess;
        cells entries = memory_entries(boot_data, node);
        while (entries.size() >= address_cells + size_cells) {
            const uint64_t base = take_number(entries, address_cells);
            const uint64_t size = take_number(entries, size_cells);
            if (size == 0)
                continue;
            if (guess >= base && guess - base < size)
                return guess;
            lowest_base = std::min(lowest_base, base);
        }
    }

    if (lowest_base > highest_ram_start)
        return guess;
    return align_up(static_cast<uint32_t>(lowest_base), ram_start_alignment);
}
