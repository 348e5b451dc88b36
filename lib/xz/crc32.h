// The CRC-32 of IEEE 802.3.
#pragma once

#include <cstdint>
#include <span>

#include "lib/environment.h"

namespace xz {

class crc32_sum {
public:
    // Goes on from the CRC of what came before.
    explicit crc32_sum(uint32_t previous = 0) : remainder_(~previous) {}

    [[nodiscard]] uint32_t value() const { return ~remainder_; }

    void add_byte(uint8_t byte)
    {
        remainder_ ^= byte;
        shift_out_byte();
    }

    [[gnu::always_inline]] void add_word(uint32_t word)
    {
        remainder_ ^= word;
        shift_out_byte();
        shift_out_byte();
        shift_out_byte();
        shift_out_byte();
    }

private:
    [[gnu::always_inline]] void shift_out_byte()
    {
        remainder_ = table_[remainder_ & 0xFF] ^ remainder_ >> 8;
    }

    const uint32_t* table_ = locate_crc32_table();
    uint32_t remainder_;
};

[[nodiscard]] uint32_t crc32(std::span<const uint8_t> data, uint32_t previous = 0);

} // namespace xz
