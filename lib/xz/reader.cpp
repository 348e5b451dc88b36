/*
 * All fields go through take, the one place that checks the end and moves next_; a failed take
 * leaves next_ where it was, so failed_ alone tells a real zero from a missing byte.
 */
#include "lib/xz/reader.h"

#include <algorithm>

#include "lib/bytes.h"

namespace xz {

bytes reader::take(size_t count)
{
    if (count > rest().size()) {
        failed_ = true;
        return {};
    }
    next_ += count;
    return {next_ - count, count};
}

uint8_t reader::byte()
{
    const bytes field = take(1);
    return field.empty() ? 0 : field[0];
}

uint32_t reader::be16()
{
    // Two statements, since the operands of | have no fixed order of evaluation.
    const uint32_t high = byte();
    return high << 8 | byte();
}

uint32_t reader::le32()
{
    const bytes field = take(sizeof(uint32_t));
    return field.empty() ? 0 : load_le32(field.data());
}

size_t reader::varint()
{
    constexpr unsigned more_follows = 0x80;
    uint64_t value = 0;
    for (unsigned shift = 0; shift < 63; shift += 7) {
        const uint8_t part = byte();
        // A last byte of zero adds nothing: 0x80 0x00 is a longer form of 0 and fails.
        if (part == 0 && shift != 0)
            break;
        value |= uint64_t{part % more_follows} << shift;
        if (part < more_follows)
            return static_cast<size_t>(std::min<uint64_t>(value, SIZE_MAX));
    }
    failed_ = true;
    return 0;
}

void reader::padding(const uint8_t* start)
{
    for (size_t size = since(start).size(); size % 4 != 0; ++size) {
        if (byte() != 0)
            failed_ = true;
    }
}

} // namespace xz
