// The binary arithmetic decoder under LZMA. Nearly all of a boot is spent here, so every member is
// inlined: a range_decoder that is a local variable then lives in three registers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace xz {

// The chance that the next bit is 0, out of probability_one.
using probability = uint16_t;
inline constexpr unsigned probability_bits = 11;
inline constexpr uint32_t probability_one = 1U << probability_bits;

// Does not watch for the end of its input: the caller sees to that, many bits at a time.
class range_decoder {
public:
    // The coded data opens with a zero byte and the first four bytes of the code.
    static constexpr size_t opening_size = 5;

    explicit range_decoder(const uint8_t* opening) : next_(opening + opening_size)
    {
        for (size_t i = 1; i < opening_size; ++i)
            code_ = code_ << 8 | opening[i];
    }

    [[nodiscard]] const uint8_t* position() const { return next_; }

    // Whether the data ends as an encoder leaves it.
    [[nodiscard]] bool finish()
    {
        refill();
        return code_ == 0;
    }

    [[gnu::always_inline]] bool bit(probability& model)
    {
        refill();
        const uint32_t chance = model;
        const uint32_t bound = (range_ >> probability_bits) * chance;
        if (code_ < bound) {
            range_ = bound;
            model = static_cast<probability>(chance + ((probability_one - chance) >> adaptation));
            return false;
        }
        range_ -= bound;
        code_ -= bound;
        model = static_cast<probability>(chance - (chance >> adaptation));
        return true;
    }

    // A bit of even odds.
    [[gnu::always_inline]] bool direct_bit()
    {
        refill();
        range_ >>= 1;
        if (code_ < range_)
            return false;
        code_ -= range_;
        return true;
    }

private:
    static constexpr unsigned adaptation = 5;
    static constexpr uint32_t least_range = 1U << 24;

    [[gnu::always_inline]] void refill()
    {
        if (range_ < least_range) [[unlikely]] {
            range_ <<= 8;
            code_ = code_ << 8 | *next_++;
        }
    }

    uint32_t range_ = UINT32_MAX;
    uint32_t code_ = 0;
    const uint8_t* next_;
};

} // namespace xz
