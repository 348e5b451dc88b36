#include "tests/support/trees.h"

#include <libfdt.h>

#include <algorithm>

#include "tests/support/kernel_view.h"

namespace {

byte_vector compile_sample(const command_line& options = {}, const std::string& chosen = "chosen")
{
    return compile_tree("#address-cells = <1>; #size-cells = <1>; model = \"sample\";" + chosen +
                            " { bootargs = \"old\"; empty; };"
                            "memory { device_type = \"memory\"; reg = <" +
                            hex(sample_ram_start) +
                            " 0x1000000>; };"
                            "bus { device { empty; status = \"okay\"; }; };",
                        "/memreserve/ 0x1000 0x1000;", options);
}

// The strings, the structure, and last the reservations.
byte_vector with_blocks_reversed(const byte_vector& tree)
{
    byte_vector result(tree.begin(), tree.begin() + sizeof(fdt_header));
    const auto append = [&](uint32_t start, uint32_t end) {
        result.resize((result.size() + 7) & ~7U);
        const auto offset = static_cast<uint32_t>(result.size());
        result.insert(result.end(), tree.begin() + start, tree.begin() + end);
        return offset;
    };
    const void* const old = tree.data();
    const uint32_t strings = append(fdt_off_dt_strings(old), fdt_totalsize(old));
    const uint32_t structure = append(fdt_off_dt_struct(old), fdt_off_dt_strings(old));
    const uint32_t reservations = append(fdt_off_mem_rsvmap(old), fdt_off_dt_struct(old));
    fdt_set_off_dt_strings(result.data(), strings);
    fdt_set_off_dt_struct(result.data(), structure);
    fdt_set_off_mem_rsvmap(result.data(), reservations);
    fdt_set_totalsize(result.data(), result.size());
    return result;
}

byte_vector with_word(byte_vector tree, size_t offset, uint32_t value)
{
    fdt32_st(&tree.at(offset), value);
    return tree;
}

// Moves the block that this field of the header points to, and all behind it. Nothing is wrong
// with the result but its alignment.
byte_vector with_block_shifted(byte_vector tree, size_t block_field, uint32_t by)
{
    const auto word = [&](size_t field) {
        return fdt32_ld(reinterpret_cast<fdt32_t*>(&tree[field]));
    };
    const uint32_t start = word(block_field);
    tree.insert(tree.begin() + start, by, 0);
    for (const size_t field :
         {offsetof(fdt_header, totalsize), offsetof(fdt_header, off_dt_struct),
          offsetof(fdt_header, off_dt_strings), offsetof(fdt_header, off_mem_rsvmap)}) {
        if (word(field) >= start)
            fdt32_st(&tree[field], word(field) + by);
    }
    return tree;
}

byte_vector with_length(byte_vector tree, const char* path, const char* name, uint32_t length)
{
    fdt_get_property_w(tree.data(), fdt_path_offset(tree.data(), path), name, nullptr)->len =
        cpu_to_fdt32(length);
    return tree;
}

} // namespace

std::vector<sample_tree> sound_trees()
{
    const byte_vector plain = compile_sample();
    byte_vector with_nops = plain;
    fdt_nop_property(with_nops.data(), fdt_path_offset(with_nops.data(), "/chosen"), "bootargs");
    return {
        {"plain", plain},
        {"without /chosen", compile_sample({}, "other")},
        {"version 16", compile_sample({"--out-version", "16"})},
        {"padded", compile_sample({"--pad", "100"})},
        {"blocks reversed", with_blocks_reversed(plain)},
        {"with no-ops", with_nops},
    };
}

std::vector<sample_tree> damaged_trees()
{
    const byte_vector plain = compile_sample();
    const byte_vector old = compile_sample({"--out-version", "16"});
    const byte_vector reversed = with_blocks_reversed(plain);
    constexpr size_t map_field = offsetof(fdt_header, off_mem_rsvmap);
    constexpr uint32_t stands_still = 0xFFFFFFF4;
    return {
        {"reservations without an end", with_word(reversed, reversed.size() - 4, 1)},
        {"reservations at the tree's end", with_word(plain, map_field, plain.size() & ~7U)},
        {"reservations off by 1", with_block_shifted(plain, map_field, 1)},
        {"reservations off by 4", with_block_shifted(plain, map_field, 4)},
        {"structure off by 2", with_block_shifted(plain, offsetof(fdt_header, off_dt_struct), 2)},
        {"length -12 in the root", with_length(plain, "/", "#address-cells", stands_still)},
        {"length -12 in the memory node", with_length(plain, "/memory", "reg", stands_still)},
        {"length -12 in the last node", with_length(plain, "/bus/device", "status", stands_still)},
        {"length -12 in version 16", with_length(old, "/chosen", "bootargs", stands_still)},
        {"length -1, which takes no room", with_length(plain, "/chosen", "empty", 0xFFFFFFFF)},
        {"length 2^31", with_length(plain, "/bus/device", "status", 0x80000000)},
        {"no end tag", with_word(plain, fdt_off_dt_strings(plain.data()) - 4, FDT_NOP)},
    };
}

uint32_t declared_size(const byte_vector& blob)
{
    return std::max<uint32_t>(fdt_totalsize(blob.data()), sizeof(fdt_header));
}

sample_tree tree_spoiler::next()
{
    sample_tree tree = sound_[below(sound_.size())];
    for (uint32_t count = 1 + below(4); count != 0; --count) {
        const size_t reach = below(3) == 0 ? sizeof(fdt_header) : tree.blob.size();
        const size_t offset = below(reach / 4) * size_t{4};
        auto* const word = reinterpret_cast<fdt32_t*>(&tree.blob[offset]);
        *word = cpu_to_fdt32(wrong_word(fdt32_ld(word), tree.blob.size()));
        tree.name += ", " + hex(fdt32_ld(word)) + " at " + hex(offset);
    }
    return tree;
}

// Random words alone would nearly all fail the first bound that they meet.
uint32_t tree_spoiler::wrong_word(uint32_t right, size_t tree_size)
{
    const uint32_t candidates[] = {
        right ^ 1U << below(32),
        right + below(33) - 16,
        below(18), // tags and versions
        below(tree_size),
        ~below(16),
        INT32_MAX - below(tree_size),
        static_cast<uint32_t>(random_()),
    };
    const uint32_t word = candidates[below(std::size(candidates))];
    return word != right ? word : ~right;
}
