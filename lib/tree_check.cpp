#include "lib/tree_check.h"

#include <libfdt.h>

namespace {

// fdt_open_into adds up the header and the three blocks in an int, and the blocks may overlap.
constexpr uint32_t largest_tree = INT32_MAX / 4;

} // namespace

bool tree_layout_is_sound(const void* tree)
{
    // libfdt reads both blocks by words, and copies the map by its count even if that is an error.
    return fdt_check_header(tree) == 0 && fdt_totalsize(tree) <= largest_tree &&
           fdt_off_dt_struct(tree) % sizeof(fdt32_t) == 0 &&
           fdt_off_mem_rsvmap(tree) % sizeof(fdt64_t) == 0 && fdt_num_mem_rsv(tree) >= 0;
}

int check_tree_node(const void* tree, int node)
{
    const char* const structure = static_cast<const char*>(tree) + fdt_off_dt_struct(tree);
    for (int offset = node, next = 0;; offset = next) {
        const uint32_t tag = fdt_next_tag(tree, offset, &next);
        if (next < 0)
            return -FDT_ERR_BADSTRUCTURE;
        if (tag == FDT_END)
            return -FDT_ERR_NOTFOUND;
        if (tag == FDT_BEGIN_NODE && offset != node)
            return offset;

        // A length just short of 2^32 wraps inside fdt_next_tag, which may then not even advance.
        const auto* property = reinterpret_cast<const struct fdt_property*>(structure + offset);
        if (tag == FDT_PROP && fdt32_to_cpu(property->len) > INT32_MAX)
            return -FDT_ERR_BADSTRUCTURE;
    }
}

bool tree_is_sound(const void* tree)
{
    if (!tree_layout_is_sound(tree))
        return false;
    int node = 0;
    while (node >= 0)
        node = check_tree_node(tree, node);
    return node == -FDT_ERR_NOTFOUND;
}
