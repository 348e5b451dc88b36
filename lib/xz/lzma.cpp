// The decoder's hot loop. `make bench` counts its instructions; two things keep them few.
//
// All models start out equal, so nothing depends on which one serves which context as long as each
// context keeps its own. That frees us to lay trees out as is cheapest, and to take position bits
// from the output's address instead of its offset.
//
// Everything under decode_symbols is inlined, so the range decoder never leaves its registers.

#include "lib/xz/lzma.h"

#include <string.h>

#include <algorithm>
#include <bit>
#include <utility>

namespace xz {
namespace {

constexpr uint32_t shortest_match = 2;
constexpr uint32_t first_near_slot = 4; // below it, the slot is the distance
constexpr uint32_t first_far_slot = 14; // from here on, all but the lowest bits have even odds
constexpr unsigned byte_bits = 8;

// A symbol is at most 22 modelled bits, each worth just over 6 bits of input, and 26 direct ones:
// 20 bytes. In a sound stream more than that follow the last symbol: the end of the chunks, an
// index and the footer.
constexpr size_t input_per_symbol = 21;

// A tree lies in the order of its values. The cursor stands at the least value that is still
// possible and finds its model at a constant distance, so a 0 costs nothing and a 1 one addition.
// The same step serves for a tree that is read lowest bit first.
[[gnu::always_inline]] inline void decode_tree_bit(range_decoder& rc, probability*& cursor,
                                                   unsigned weight)
{
    if (rc.bit(cursor[weight - 1]))
        cursor += weight;
}

enum class bit_order { highest_first, lowest_first };

// These two walk a whole tree and return the cursor. The rarer trees take the smaller loop.
template <unsigned Bits, bit_order Order = bit_order::highest_first>
[[gnu::always_inline]] inline probability* walk_unrolled(range_decoder& rc, probability* cursor)
{
#pragma GCC unroll 8
    for (unsigned i = 0; i < Bits; ++i)
        decode_tree_bit(rc, cursor, 1U << (Order == bit_order::lowest_first ? i : Bits - 1 - i));
    return cursor;
}

template <bit_order Order = bit_order::highest_first>
[[gnu::always_inline]] inline probability* walk_looping(range_decoder& rc, probability* cursor,
                                                        uint32_t values)
{
    if constexpr (Order == bit_order::lowest_first) {
        for (uint32_t weight = 1; weight != values; weight *= 2)
            decode_tree_bit(rc, cursor, weight);
    } else {
        for (uint32_t weight = values / 2; weight != 0; weight /= 2)
            decode_tree_bit(rc, cursor, weight);
    }
    return cursor;
}

[[gnu::always_inline]] inline uint32_t value_at(const probability* cursor, const probability* tree)
{
    return static_cast<uint32_t>(cursor - tree);
}

[[gnu::always_inline]] inline uint32_t address_bits(const uint8_t* out)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(out));
}

[[gnu::always_inline]] inline literal_model& choose_literal_model(lzma_decoder& lzma,
                                                                  const uint8_t* out,
                                                                  uint8_t previous)
{
    const uint32_t context = (address_bits(out) << 8 | previous) & lzma.literal_mask;
    return *reinterpret_cast<literal_model*>(reinterpret_cast<uint8_t*>(lzma.literals) +
                                             context * lzma.literal_stride);
}

// Decodes with the matched models while the bits are those of `predicted`, and leaves the cursor
// in the plain tree. Returns how many bits are still to come.
template <unsigned Bit>
[[gnu::always_inline]] inline unsigned follow_prediction(range_decoder& rc, probability* matched,
                                                         probability*& cursor, uint32_t predicted)
{
    constexpr unsigned weight = 1U << Bit;
    bool agrees = false;
    if ((predicted & weight) != 0) {
        matched += 2 * weight;
        agrees = rc.bit(matched[weight - 1]);
    } else {
        agrees = !rc.bit(matched[weight - 1]);
    }
    if (!agrees) {
        cursor += (predicted ^ weight) & -weight;
        return Bit;
    }
    if constexpr (Bit == 0) {
        cursor += predicted;
        return 0;
    } else {
        return follow_prediction<Bit - 1>(rc, matched, cursor, predicted);
    }
}

[[gnu::always_inline]] inline uint8_t decode_literal(range_decoder& rc, lzma_decoder& lzma,
                                                     const symbol_state& state, const uint8_t* out)
{
    literal_model& model = choose_literal_model(lzma, out, out[-1]);
    probability* cursor = model.plain;
    const unsigned bits_left = state.follows_literal
                                   ? byte_bits
                                   : follow_prediction<byte_bits - 1>(rc, model.matched, cursor,
                                                                      *(out - lzma.recent[0] - 1));

    // Each way here knows its number, so the compiler turns the switch into direct jumps.
    // clang-format off
    switch (bits_left) {
    case 8: decode_tree_bit(rc, cursor, 0x80); [[fallthrough]];
    case 7: decode_tree_bit(rc, cursor, 0x40); [[fallthrough]];
    case 6: decode_tree_bit(rc, cursor, 0x20); [[fallthrough]];
    case 5: decode_tree_bit(rc, cursor, 0x10); [[fallthrough]];
    case 4: decode_tree_bit(rc, cursor, 0x08); [[fallthrough]];
    case 3: decode_tree_bit(rc, cursor, 0x04); [[fallthrough]];
    case 2: decode_tree_bit(rc, cursor, 0x02); [[fallthrough]];
    case 1: decode_tree_bit(rc, cursor, 0x01); [[fallthrough]];
    default: return static_cast<uint8_t>(value_at(cursor, model.plain));
    }
    // clang-format on
}

// Less shortest_match.
[[gnu::always_inline]] inline uint32_t decode_length(range_decoder& rc, length_model& model,
                                                     uint32_t position)
{
    probability* const low = model.low[position];
    probability* cursor = low;
    if (rc.bit(model.is_longer_than[0])) {
        if (rc.bit(model.is_longer_than[1]))
            return std::size(model.low[0]) +
                   value_at(walk_looping(rc, model.high, std::size(model.high)), model.high);
        cursor += std::size(model.low[0]) / 2;
    }
    return value_at(walk_unrolled<3>(rc, cursor), low);
}

// Less one. Its slot gives the distance's two highest bits and their place.
[[gnu::always_inline]] inline uint32_t decode_distance(range_decoder& rc, distance_model& model,
                                                       uint32_t length)
{
    probability* const slots = model.slot[std::min<size_t>(length, std::size(model.slot) - 1)];
    const uint32_t slot = value_at(walk_unrolled<slot_bits>(rc, slots), slots);
    if (slot < first_near_slot)
        return slot;

    const uint32_t slot_size = 1U << (slot / 2 - 1);
    uint32_t distance = (2 + slot % 2) * slot_size;
    if (slot < first_far_slot)
        return value_at(walk_looping<bit_order::lowest_first>(rc, &model.near[distance], slot_size),
                        model.near);

    for (uint32_t step = slot_size / 2 >> alignment_bits; step != 0; step /= 2) {
        if (rc.direct_bit())
            distance += step << alignment_bits;
    }
    return distance +
           value_at(walk_unrolled<alignment_bits, bit_order::lowest_first>(rc, model.alignment),
                    model.alignment);
}

// Brings the second, third or fourth most recent distance to the front.
[[gnu::always_inline]] inline void decode_older_distance(range_decoder& rc, symbol_state& state,
                                                         uint32_t (&recent)[4])
{
    uint32_t distance = recent[1];
    if (rc.bit(state.is_older_than[1])) {
        if (rc.bit(state.is_older_than[2]))
            distance = std::exchange(recent[3], recent[2]);
        else
            distance = recent[2];
        recent[2] = recent[1];
    }
    recent[1] = std::exchange(recent[0], distance);
}

// The source may run into the bytes being written, and then repeats.
[[gnu::noinline]] void copy_long_match(uint8_t* out, const uint8_t* from, size_t length)
{
    if (from + 1 == out) {
        memset(out, *from, length);
        return;
    }
    // Each copy doubles the stretch that the next may take without overlap.
    for (const uint8_t* const end = out + length; out != end;) {
        const auto size = static_cast<size_t>(std::min(out - from, end - out));
        memcpy(out, from, size);
        out += size;
    }
}

[[gnu::always_inline]] inline uint8_t* copy_match(uint8_t* out, uint32_t distance, uint32_t length)
{
    constexpr uint32_t worth_a_call = 48;
    const uint8_t* from = out - distance - 1;
    uint8_t* const end = out + length;
    if (length >= worth_a_call) [[unlikely]] {
        copy_long_match(out, from, length);
        return end;
    }
    // Two bytes a step: no match is shorter.
    if (length % 2 != 0)
        *out++ = *from++;
    do {
        *out++ = *from++;
        *out++ = *from++;
    } while (out != end);
    return out;
}

struct chunk {
    range_decoder rc;
    dictionary window;
    uint8_t* out;
    uint8_t* end;
};

// Decodes symbols until the output reaches `pause`. False when a match is out of bounds.
// A repeated distance needs no test: it was tested when it was new, or is the initial 0.
[[gnu::noinline]] bool decode_symbols(lzma_decoder& lzma, chunk& c, const uint8_t* pause)
{
    range_decoder rc = c.rc;
    symbol_state* state = lzma.state;
    uint8_t* out = c.out;
    do {
        const uint32_t position = address_bits(out) & lzma.position_mask;
        if (!rc.bit(state->is_match[position])) {
            *out = decode_literal(rc, lzma, *state, out);
            ++out;
            state = state->after_literal;
            continue;
        }

        uint32_t length = 0;
        if (!rc.bit(state->is_repeat)) {
            state = state->after_match;
            length = decode_length(rc, lzma.match_length, position);
            const uint32_t distance = decode_distance(rc, lzma.distance, length);
            if (distance >= static_cast<size_t>(out - c.window.start) || distance >= c.window.size)
                return false;
            lzma.recent[3] = lzma.recent[2];
            lzma.recent[2] = lzma.recent[1];
            lzma.recent[1] = lzma.recent[0];
            lzma.recent[0] = distance;
        } else {
            if (rc.bit(state->is_older_than[0])) {
                decode_older_distance(rc, *state, lzma.recent);
            } else if (!rc.bit(state->is_long_repeat[position])) {
                state = state->after_short_repeat;
                *out = *(out - lzma.recent[0] - 1);
                ++out;
                continue;
            }
            state = state->after_long_repeat;
            length = decode_length(rc, lzma.repeat_length, position);
        }
        length += shortest_match;
        if (length > static_cast<size_t>(c.end - out))
            return false;
        out = copy_match(out, lzma.recent[0], length);
    } while (out < pause);

    c.rc = rc;
    c.out = out;
    lzma.state = state;
    return true;
}

// With nothing before it, a dictionary's first symbol can only be a literal that follows a zero.
// Taking it here spares decode_symbols from ever looking out for that.
[[gnu::cold]] bool decode_first_symbol(lzma_decoder& lzma, chunk& c)
{
    if (c.rc.bit(lzma.state->is_match[address_bits(c.out) & lzma.position_mask]))
        return false;
    probability* const tree = choose_literal_model(lzma, c.out, 0).plain;
    *c.out++ = static_cast<uint8_t>(value_at(walk_looping(c.rc, tree, 1U << byte_bits), tree));
    return true;
}

} // namespace

bool lzma_decode(lzma_decoder& lzma, std::span<const uint8_t> input, size_t compressed_size,
                 dictionary window, std::span<uint8_t> output)
{
    if (input.size() < range_decoder::opening_size + input_per_symbol || input[0] != 0)
        return false;
    chunk c = {range_decoder(input.data()), window, output.data(), output.data() + output.size()};
    if (c.out == window.start && !decode_first_symbol(lzma, c))
        return false;

    // Each symbol yields at least a byte, so watching the output also keeps the input in bounds.
    for (;;) {
        const size_t input_left =
            input.size() - static_cast<size_t>(c.rc.position() - input.data());
        if (input_left < input_per_symbol)
            return false;
        if (c.out == c.end)
            return c.rc.finish() && c.rc.position() == input.data() + compressed_size;
        const size_t safe_symbols =
            std::max<size_t>(input_left / std::bit_ceil(input_per_symbol), 1);
        const auto output_left = static_cast<size_t>(c.end - c.out);
        if (!decode_symbols(lzma, c, c.out + std::min(safe_symbols, output_left)))
            return false;
    }
}

} // namespace xz
