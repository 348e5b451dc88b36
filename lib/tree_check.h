// What libfdt (1.6.1) takes on trust in a device tree, even after fdt_check_header. A tree from
// outside comes through here before libfdt may read it.
//
// The header's total size is believed: a caller that knows the real one compares the two first.
// Nothing here uses a global or makes an unaligned access.
#pragma once

// The header, the places of the blocks and the memory-reservation map. Of what is no tree at all,
// it reads no more than the first word.
[[nodiscard]] bool tree_layout_is_sound(const void* tree);

// For a walk that may stop early, from offset 0 of a tree with a sound layout. Checks the node's
// tags up to the next node, and gives that one's offset, or -FDT_ERR_NOTFOUND behind the last.
// After -FDT_ERR_BADSTRUCTURE the node must not be read.
[[nodiscard]] int check_tree_node(const void* tree, int node);

// The layout and every node.
[[nodiscard]] bool tree_is_sound(const void* tree);
