#include "lib/xz/crc32.h"

#include "lib/bytes.h"
#include "lib/xz/xz.h"

void xz_crc32_init()
{
    constexpr uint32_t reflected_polynomial = 0xEDB88320;
    uint32_t* const table = locate_crc32_table();
    for (uint32_t byte = 0; byte < 256; ++byte) {
        uint32_t remainder = byte;
        for (int bit = 0; bit < 8; ++bit)
            remainder = remainder >> 1 ^ (remainder & 1) * reflected_polynomial;
        table[byte] = remainder;
    }
}

uint32_t xz::crc32(std::span<const uint8_t> data, uint32_t previous)
{
    crc32_sum sum(previous);
    const uint8_t* next = data.data();
    const uint8_t* const end = next + data.size();
    while (next != end && !is_word_aligned(next))
        sum.add_byte(*next++);
    for (size_t words = static_cast<size_t>(end - next) / sizeof(raw_word); words != 0; --words) {
        sum.add_word(*reinterpret_cast<const raw_word*>(next));
        next += sizeof(raw_word);
    }
    while (next != end)
        sum.add_byte(*next++);
    return sum.value();
}
