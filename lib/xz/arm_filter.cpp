#include "lib/xz/arm_filter.h"

#include "lib/bytes.h"
#include "lib/xz/crc32.h"

namespace xz {
namespace {

constexpr size_t instruction_size = 4;
constexpr uint32_t bl_opcode = 0xEB;
constexpr unsigned bl_opcode_shift = 24;
constexpr size_t pc_read_ahead = 2; // instructions

// The BL that is the block's instruction of this number, with its target relative again.
uint32_t make_relative(uint32_t bl, size_t number)
{
    const auto pc = static_cast<uint32_t>(number + pc_read_ahead);
    return bl_opcode << bl_opcode_shift | (bl - pc) % (1U << bl_opcode_shift);
}

// A byte at a time, for any alignment.
void unfilter_from(std::span<uint8_t> block, size_t position)
{
    for (; block.size() - position >= instruction_size; position += instruction_size) {
        uint8_t* const instruction = &block[position];
        if (instruction[bl_opcode_shift / 8] != bl_opcode)
            continue;
        const uint32_t bl = make_relative(load_le32(instruction), position / instruction_size);
        for (unsigned shift = 0; shift < bl_opcode_shift; shift += 8)
            instruction[shift / 8] = static_cast<uint8_t>(bl >> shift);
    }
}

} // namespace

void unfilter_arm(std::span<uint8_t> block)
{
    unfilter_from(block, 0);
}

uint32_t unfilter_arm_with_crc32(std::span<uint8_t> block)
{
    constexpr size_t step = 8 * instruction_size;
    const size_t by_words = is_word_aligned(block.data()) ? align_down(block.size(), step) : 0;
    crc32_sum sum;
    for (size_t position = 0; position != by_words; position += step) {
        auto* const words = reinterpret_cast<raw_word*>(&block[position]);
#pragma GCC unroll 8
        for (size_t i = 0; i < step / instruction_size; ++i) {
            if (words[i] >> bl_opcode_shift == bl_opcode) [[unlikely]]
                words[i] = make_relative(words[i], position / instruction_size + i);
            sum.add_word(words[i]);
        }
    }
    unfilter_from(block, by_words);
    return crc32(block.subspan(by_words), sum.value());
}

} // namespace xz
