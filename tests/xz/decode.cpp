/*
 * Supplies the arena and CRC table functions from the host's own memory, and runs the decoder over
 * a whole stream in one XZ_SINGLE call.
 */
#include "tests/xz/decode.h"

#include <memory>

#include "lib/environment.h"

void* arena_alloc(int32_t size)
{
    return operator new(static_cast<size_t>(size));
}

void arena_release(void* block)
{
    operator delete(block);
}

uint32_t* locate_crc32_table()
{
    static uint32_t crc32_table[256];
    return crc32_table;
}

decoded decode(const byte_vector& stream, size_t room, size_t offset)
{
    // A copy, because the caller's vector may have spare capacity that would hide a read past the
    // end.
    const byte_vector input(stream.begin(), stream.end());
    const auto output = std::make_unique<uint8_t[]>(offset + room);
    xz_buf buffers = {input.data(), 0, input.size(), output.get(), offset, offset + room};

    xz_crc32_init();
    xz_dec* const decoder = xz_dec_init(XZ_SINGLE, 0);
    const xz_ret result = xz_dec_run(decoder, &buffers);
    xz_dec_end(decoder);
    return {result, buffers.in_pos, {output.get() + offset, output.get() + buffers.out_pos}};
}
