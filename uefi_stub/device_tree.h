// The device tree that the kernel gets.
#pragma once

#include "uefi_stub/uefi/base.h"

namespace stub {

// The firmware's own tree and its size, or null when it has none or a bad one.
[[nodiscard]] void* fdt_from_config_table(UINTN* size);

struct tree_contents {
    const void* source;       // null for an empty tree
    UINTN source_size;        // 0 when it is not known
    const char* command_line; // may be null
    uint64_t initrd_addr;
    uint64_t initrd_size;
};

// Builds a packed tree in the buffer, with placeholders for the final memory map.
[[nodiscard]] bool build_kernel_tree(void* fdt, UINTN capacity, const tree_contents& contents);

// Fills the placeholders in. Moves nothing and calls no firmware, so the map stays final.
[[nodiscard]] bool record_memory_map(void* fdt, const void* map, UINTN map_size,
                                     UINTN descriptor_size, uint32_t descriptor_version);

} // namespace stub
