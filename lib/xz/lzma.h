// LZMA, as LZMA2 uses it: chunks of known size, without an end marker.
#pragma once

#include <cstdint>
#include <span>

#include "lib/xz/range_decoder.h"

namespace xz {

inline constexpr unsigned state_count = 12;
inline constexpr unsigned max_position_bits = 4;        // pb
inline constexpr unsigned max_literal_context_bits = 4; // lc + lp
inline constexpr unsigned slot_bits = 6;
inline constexpr unsigned alignment_bits = 4;
inline constexpr unsigned position_count = 1U << max_position_bits;

// The models that decode a number of this many bits, each bit in the context of those before it.
template <unsigned Bits>
using bit_tree = probability[1U << Bits];

// One of the states that sum up the last few symbols: what they predict, and which state is next.
struct symbol_state {
    probability is_match[position_count];
    probability is_long_repeat[position_count];
    probability is_repeat;
    probability is_older_than[3];

    symbol_state* after_literal;
    symbol_state* after_match;
    symbol_state* after_long_repeat;
    symbol_state* after_short_repeat;
    bool follows_literal;
};

struct length_model {
    probability is_longer_than[2];
    bit_tree<4> low[position_count]; // two trees of three bits, for 0 to 7 and for 8 to 15
    bit_tree<8> high;
};

struct distance_model {
    bit_tree<alignment_bits> alignment;
    bit_tree<7> near;            // a tree for each of the near slots, side by side
    bit_tree<slot_bits> slot[4]; // by the match's length
};

struct literal_model {
    bit_tree<8> plain;
    bit_tree<9> matched; // a bit's context also holds the bit that the last match predicts
};

// Usable after lzma_set_properties and lzma_reset_state.
struct lzma_decoder {
    uint32_t recent[4]; // the last distances, each less one, newest first
    symbol_state* state;

    // lc, lp and pb, in the form that costs least to apply.
    uint32_t position_mask;
    uint32_t literal_mask;
    uint32_t literal_stride;

    distance_model distance;
    length_model match_length;
    length_model repeat_length;
    symbol_state states[state_count];
    literal_model literals[1U << max_literal_context_bits];
};

// The output that matches may reach back into.
struct dictionary {
    const uint8_t* start;
    uint32_t size;
};

// False when the byte stands for no lc, lp and pb that LZMA2 allows.
[[nodiscard]] bool lzma_set_properties(lzma_decoder& lzma, uint8_t properties);

void lzma_reset_state(lzma_decoder& lzma);

// Fills `output`, which continues the dictionary, from exactly `compressed_size` bytes of `input`.
// The input goes on to the end of the stream, which lets the decoder test its bound only rarely.
// False when the data is damaged.
[[nodiscard]] bool lzma_decode(lzma_decoder& lzma, std::span<const uint8_t> input,
                               size_t compressed_size, dictionary window,
                               std::span<uint8_t> output);

} // namespace xz
