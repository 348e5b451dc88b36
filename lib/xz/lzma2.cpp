/*
 * Turns a run of chunks into output bytes. decode_lzma2 holds one block for the whole run; for
 * each control byte decode_chunk applies the resets, reads the size and passes the chunk on, then
 * cuts what was written off the front of room. window.start stays behind at the last dictionary
 * reset, so matches can reach back over earlier chunks.
 */
#include "lib/xz/lzma2.h"

#include <string.h>

namespace xz {
namespace {

// A chunk's first byte. From LZMA up, each kind also resets what the kind before it does, and the
// low five bits are the top of the uncompressed size.
enum control_byte : uint8_t {
    END_OF_CHUNKS = 0x00,
    STORED_NEW_DICTIONARY = 0x01,
    STORED = 0x02,
    LZMA = 0x80,
    LZMA_NEW_STATE = 0xA0,
    LZMA_NEW_PROPERTIES = 0xC0,
    LZMA_NEW_DICTIONARY = 0xE0,
    LZMA_SIZE_BITS = 0x1F,
};

struct block {
    lzma_decoder& lzma;
    reader& input;
    std::span<uint8_t> room;
    dictionary window;
    bool has_dictionary = false;
    bool has_properties = false;
};

xz_ret copy_stored_chunk(block& b, size_t size)
{
    const bytes data = b.input.take(size);
    if (b.input.failed())
        return XZ_DATA_ERROR;
    if (size > b.room.size())
        return XZ_BUF_ERROR;
    memcpy(b.room.data(), data.data(), size);
    return XZ_OK;
}

xz_ret decode_lzma_chunk(block& b, uint8_t control, size_t size)
{
    const size_t compressed_size = b.input.be16() + 1;
    if (control >= LZMA_NEW_PROPERTIES)
        b.has_properties = lzma_set_properties(b.lzma, b.input.byte());
    // Taken before the chunk is, so that readable starts at the coded bytes; it runs on past
    // compressed_size to the end of the input.
    const bytes readable = b.input.rest();
    b.input.take(compressed_size);
    if (b.input.failed() || !b.has_properties)
        return XZ_DATA_ERROR;
    if (size > b.room.size())
        return XZ_BUF_ERROR;

    if (control >= LZMA_NEW_STATE)
        lzma_reset_state(b.lzma);
    const bool sound = lzma_decode(b.lzma, readable, compressed_size, b.window, b.room.first(size));
    return sound ? XZ_OK : XZ_DATA_ERROR;
}

xz_ret decode_chunk(block& b, uint8_t control)
{
    // Old properties lapse with the old dictionary: after 0x01, a chunk of 0x80 or 0xA0 is refused
    // until one of 0xC0 or more sets them again.
    if (control == STORED_NEW_DICTIONARY || control >= LZMA_NEW_DICTIONARY) {
        b.window.start = b.room.data();
        b.has_dictionary = true;
        b.has_properties = false;
    }
    if (!b.has_dictionary || (control > STORED && control < LZMA))
        return XZ_DATA_ERROR;

    const bool is_stored = control < LZMA;
    const size_t size_top = is_stored ? 0 : control & LZMA_SIZE_BITS;
    // Sizes are stored less one: control 0xE1 with 0x0000 gives 0x10000 + 1, or 65537 bytes.
    const size_t size = (size_top << 16 | b.input.be16()) + 1;
    const xz_ret result =
        is_stored ? copy_stored_chunk(b, size) : decode_lzma_chunk(b, control, size);
    if (result == XZ_OK)
        b.room = b.room.subspan(size);
    return result;
}

} // namespace

uint32_t lzma2_dictionary_size(uint8_t properties)
{
    // 4 KiB, 6 KiB, 8 KiB, 12 KiB and so on, up to 4 GiB less one.
    constexpr uint8_t largest = 40;
    if (properties >= largest)
        return properties == largest ? UINT32_MAX : 0;
    // Odd values give 3 and even ones 2 before the shift: 1 makes 3 << 11, or 6 KiB, and 39 makes
    // 3 << 30.
    return (2U + properties % 2) << (properties / 2 + 11);
}

xz_ret decode_lzma2(lzma_decoder& lzma, uint32_t dictionary_size, reader& input,
                    std::span<uint8_t>& output)
{
    block b = {.lzma = lzma,
               .input = input,
               .room = output,
               .window = {.start = output.data(), .size = dictionary_size}};
    // A reader that has run out gives 0, which is END_OF_CHUNKS, so the loop ends and failed()
    // decides below.
    for (uint8_t control = input.byte(); control != END_OF_CHUNKS; control = input.byte()) {
        if (const xz_ret result = decode_chunk(b, control); result != XZ_OK)
            return result;
    }
    output = output.first(output.size() - b.room.size());
    return input.failed() ? XZ_DATA_ERROR : XZ_OK;
}

} // namespace xz
