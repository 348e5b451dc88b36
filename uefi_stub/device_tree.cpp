#include "uefi_stub/device_tree.h"

#include <libfdt.h>

#include "lib/tree_check.h"
#include "uefi_stub/console.h"
#include "uefi_stub/firmware.h"
#include "uefi_stub/memory.h"

namespace stub {
namespace {

constexpr int root_node = 0;

constexpr char mmap_start[] = "quelt,uefi-mmap-start";
constexpr char mmap_size[] = "quelt,uefi-mmap-size";
constexpr char mmap_desc_size[] = "quelt,uefi-mmap-desc-size";
constexpr char mmap_desc_ver[] = "quelt,uefi-mmap-desc-ver";

enum number_size { one_cell = sizeof(fdt32_t), two_cells = sizeof(fdt64_t) };

// One routine for both sizes: libfdt's own are inline, and large.
bool set_number(void* fdt, int node, const char* name, uint64_t value, number_size size)
{
    const fdt32_t cells[] = {__builtin_bswap32(static_cast<uint32_t>(value >> 32)),
                             __builtin_bswap32(static_cast<uint32_t>(value))};
    const fdt32_t* const first = size == two_cells ? &cells[0] : &cells[1];
    return fdt_setprop(fdt, node, name, first, size) == 0;
}

bool copy_source(void* fdt, int capacity, const void* source, UINTN source_size)
{
    if (fdt_check_header(source) != 0) {
        log_printf(LOG_ERROR "ERROR: Device Tree header not valid!\n");
        return false;
    }
    if (source_size != 0 && source_size < fdt_totalsize(source)) {
        log_printf(LOG_ERROR "ERROR: Truncated device tree! foo!\n");
        return false;
    }
    return tree_is_sound(source) && fdt_open_into(source, fdt, capacity) == 0;
}

bool create_empty(void* fdt, int capacity)
{
    if (fdt_create_empty_tree(fdt, capacity) != 0)
        return false;
    const int root = fdt_path_offset(fdt, "/");
    set_number(fdt, root, "#address-cells", 2, one_cell);
    set_number(fdt, root, "#size-cells", 2, one_cell);
    return true;
}

// Under UEFI it is the memory map that says what is reserved.
void drop_reservations(void* fdt)
{
    for (int entry = fdt_num_mem_rsv(fdt) - 1; entry >= 0; --entry)
        fdt_del_mem_rsv(fdt, entry);
}

// Setting a node's properties never moves the node itself, so its offset serves for all of them.
bool write_chosen(void* fdt, const tree_contents& contents)
{
    int chosen = fdt_subnode_offset(fdt, root_node, "chosen");
    if (chosen < 0)
        chosen = fdt_add_subnode(fdt, root_node, "chosen");
    if (chosen < 0)
        return false;

    const char* const line = contents.command_line;
    if (line != nullptr && *line != '\0' &&
        fdt_setprop(fdt, chosen, "bootargs", line, static_cast<int>(strlen(line) + 1)) != 0)
        return false;

    const uint64_t initrd_end = contents.initrd_addr + contents.initrd_size;
    if (contents.initrd_size != 0 &&
        (!set_number(fdt, chosen, "quelt,initrd-start", contents.initrd_addr, two_cells) ||
         !set_number(fdt, chosen, "quelt,initrd-end", initrd_end, two_cells)))
        return false;

    const auto table = reinterpret_cast<uintptr_t>(system_table);
    return set_number(fdt, chosen, "quelt,uefi-system-table", table, two_cells) &&
           set_number(fdt, chosen, mmap_start, UINT64_MAX, two_cells) &&
           set_number(fdt, chosen, mmap_size, UINT32_MAX, one_cell) &&
           set_number(fdt, chosen, mmap_desc_size, UINT32_MAX, one_cell) &&
           set_number(fdt, chosen, mmap_desc_ver, UINT32_MAX, one_cell);
}

} // namespace

void* fdt_from_config_table(UINTN* size)
{
    void* const fdt = find_config_table(EFI_DTB_TABLE_GUID);
    if (fdt == nullptr)
        return nullptr;
    if (fdt_check_header(fdt) != 0) {
        log_printf(LOG_ERROR "ERROR: Invalid header detected on UEFI supplied FDT, ignoring ...\n");
        return nullptr;
    }
    *size = fdt_totalsize(fdt);
    return fdt;
}

bool build_kernel_tree(void* fdt, UINTN capacity, const tree_contents& contents)
{
    const auto room = static_cast<int>(capacity);
    const bool opened = contents.source != nullptr
                            ? copy_source(fdt, room, contents.source, contents.source_size)
                            : create_empty(fdt, room);
    if (!opened)
        return false;
    drop_reservations(fdt);
    if (!write_chosen(fdt, contents))
        return false;
    fdt_pack(fdt);
    return true;
}

bool record_memory_map(void* fdt, const void* map, UINTN map_size, UINTN descriptor_size,
                       uint32_t descriptor_version)
{
    const int chosen = fdt_path_offset(fdt, "/chosen");
    return chosen >= 0 &&
           fdt_setprop_inplace_u64(fdt, chosen, mmap_start, reinterpret_cast<uintptr_t>(map)) ==
               0 &&
           fdt_setprop_inplace_u32(fdt, chosen, mmap_size, map_size) == 0 &&
           fdt_setprop_inplace_u32(fdt, chosen, mmap_desc_size, descriptor_size) == 0 &&
           fdt_setprop_inplace_u32(fdt, chosen, mmap_desc_ver, descriptor_version) == 0;
}

} // namespace stub
