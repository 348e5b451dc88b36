// The C library's memory routines. None makes an unaligned access or touches a byte outside the
// ranges it is given, so they are safe with the MMU off.

#include <string.h>

#include "lib/bytes.h"

namespace {

constexpr size_t word_size = sizeof(raw_word);
constexpr size_t block_words = 8;

// Copied by assignment, this becomes load- and store-multiple instructions.
struct [[gnu::may_alias]] word_block {
    uint32_t words[block_words];
};

// Both copy as much of `size` as suits them to an aligned `to`, and say how much that was.
size_t copy_aligned(uint8_t* to, const uint8_t* from, size_t size)
{
    const auto* source = reinterpret_cast<const word_block*>(from);
    auto* target = reinterpret_cast<word_block*>(to);
    for (size_t blocks = size / sizeof(word_block); blocks != 0; --blocks)
        *target++ = *source++;
    return align_down(size, sizeof(word_block));
}

// Each word written is spliced from the two aligned words that the source straddles.
size_t copy_skewed(uint8_t* to, const uint8_t* from, size_t size)
{
    unsigned carried_bits = 0;
    uint32_t carry = 0;
    for (; !is_word_aligned(from); carried_bits += 8, --size)
        carry |= uint32_t{*from++} << carried_bits;

    const auto* source = reinterpret_cast<const word_block*>(from);
    auto* target = reinterpret_cast<word_block*>(to);
    for (size_t blocks = size / sizeof(word_block); blocks != 0; --blocks, ++source, ++target) {
#pragma GCC unroll 8
        for (size_t i = 0; i < block_words; ++i) {
            const uint32_t word = source->words[i];
            target->words[i] = carry | word << carried_bits;
            carry = word >> (32 - carried_bits);
        }
    }
    return align_down(size, sizeof(word_block));
}

// Lowest byte first, so the ranges may overlap with the target below the source.
void copy_upward(uint8_t* to, const uint8_t* from, size_t size)
{
    const uint8_t* const end = from + size;
    if (size >= sizeof(word_block)) {
        while (!is_word_aligned(to))
            *to++ = *from++;
        const auto rest = static_cast<size_t>(end - from);
        const size_t done =
            is_word_aligned(from) ? copy_aligned(to, from, rest) : copy_skewed(to, from, rest);
        to += done;
        from += done;
    }
    while (from != end)
        *to++ = *from++;
}

// Highest byte first. libfdt opens every gap in a tree this way, nearly always by whole words.
void copy_downward(uint8_t* to, const uint8_t* from, size_t size)
{
    while (size != 0 && !is_word_aligned(to + size)) {
        --size;
        to[size] = from[size];
    }
    if (is_word_aligned(from + size)) {
        while (size >= word_size) {
            size -= word_size;
            *reinterpret_cast<raw_word*>(to + size) =
                *reinterpret_cast<const raw_word*>(from + size);
        }
    }
    while (size-- != 0)
        to[size] = from[size];
}

} // namespace

void* memcpy(void* to, const void* from, size_t size)
{
    copy_upward(static_cast<uint8_t*>(to), static_cast<const uint8_t*>(from), size);
    return to;
}

void* memmove(void* to, const void* from, size_t size)
{
    const bool target_starts_in_source =
        reinterpret_cast<uintptr_t>(to) - reinterpret_cast<uintptr_t>(from) < size;
    if (target_starts_in_source)
        copy_downward(static_cast<uint8_t*>(to), static_cast<const uint8_t*>(from), size);
    else
        copy_upward(static_cast<uint8_t*>(to), static_cast<const uint8_t*>(from), size);
    return to;
}

void* memset(void* to, int value, size_t size)
{
    const auto byte = static_cast<uint8_t>(value);
    auto* next = static_cast<uint8_t*>(to);
    uint8_t* const end = next + size;
    if (size >= sizeof(word_block)) {
        while (!is_word_aligned(next))
            *next++ = byte;
        const uint32_t word = byte * 0x01010101U;
        for (size_t n = static_cast<size_t>(end - next) / sizeof(word_block); n != 0; --n) {
#pragma GCC unroll 8
            for (uint32_t& slot : reinterpret_cast<word_block*>(next)->words)
                slot = word;
            next += sizeof(word_block);
        }
        for (; static_cast<size_t>(end - next) >= word_size; next += word_size)
            *reinterpret_cast<raw_word*>(next) = word;
    }
    while (next != end)
        *next++ = byte;
    return to;
}

int memcmp(const void* left, const void* right, size_t size)
{
    const auto* a = static_cast<const uint8_t*>(left);
    const auto* b = static_cast<const uint8_t*>(right);
    for (size_t i = 0; i < size; ++i) {
        if (a[i] != b[i])
            return a[i] - b[i];
    }
    return 0;
}

void* memchr(const void* range, int value, size_t size)
{
    const auto* bytes = static_cast<const uint8_t*>(range);
    for (size_t i = 0; i < size; ++i) {
        if (bytes[i] == static_cast<uint8_t>(value))
            return const_cast<uint8_t*>(bytes + i);
    }
    return nullptr;
}
