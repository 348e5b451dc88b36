// Readying the LZMA decoder's model for a chunk.

#include <algorithm>

#include "lib/bytes.h"
#include "lib/xz/lzma.h"

namespace xz {
namespace {

// The states are named for the last symbols, oldest first. The seven below these all end in a
// literal, and each further literal leads towards state 0.
enum state_number : uint8_t {
    LITERAL_MATCH = 7,
    LITERAL_LONG_REPEAT = 8,
    LITERAL_SHORT_REPEAT = 9,
    NONLITERAL_MATCH = 10,
    NONLITERAL_REPEAT = 11,
};

constexpr uint8_t state_after_literal[state_count] = {0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 4, 5};

void link_states(symbol_state (&states)[state_count])
{
    for (unsigned number = 0; number < state_count; ++number) {
        symbol_state& state = states[number];
        const bool literal = number < LITERAL_MATCH;
        state.follows_literal = literal;
        state.after_literal = &states[state_after_literal[number]];
        state.after_match = &states[literal ? LITERAL_MATCH : NONLITERAL_MATCH];
        state.after_long_repeat = &states[literal ? LITERAL_LONG_REPEAT : NONLITERAL_REPEAT];
        state.after_short_repeat = &states[literal ? LITERAL_SHORT_REPEAT : NONLITERAL_REPEAT];
    }
}

} // namespace

bool lzma_set_properties(lzma_decoder& lzma, uint8_t properties)
{
    // The byte is (pb * 5 + lp) * 9 + lc. Subtraction takes it apart without a division.
    uint32_t lc = properties;
    uint32_t lp = 0;
    uint32_t pb = 0;
    for (; lc >= 5 * 9; lc -= 5 * 9)
        ++pb;
    for (; lc >= 9; lc -= 9)
        ++lp;

    // A literal's context is a window onto (position << 8 | previous byte): lp bits above the seam
    // and lc bits below it. The stride scales it, where it stands, to an offset into the models.
    lzma.literal_mask = (0x100U << lp) - (0x100U >> lc);
    lzma.literal_stride = sizeof(literal_model) >> (8 - lc);
    static_assert(sizeof(literal_model) % 0x100 == 0);
    lzma.position_mask = (1U << pb) - 1;
    return lc + lp <= max_literal_context_bits && pb <= max_position_bits;
}

void lzma_reset_state(lzma_decoder& lzma)
{
    // Even odds for every model, two at a time. The links between them are written afterwards.
    constexpr uint32_t even_odds = probability_one / 2;
    const auto* const end = reinterpret_cast<raw_word*>(std::end(lzma.literals));
    for (auto* pair = reinterpret_cast<raw_word*>(&lzma.distance); pair != end; ++pair)
        *pair = even_odds << 16 | even_odds;
    link_states(lzma.states);
    lzma.state = &lzma.states[0];
    std::ranges::fill(lzma.recent, 0);
}

} // namespace xz
