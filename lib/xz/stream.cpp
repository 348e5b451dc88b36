// The .xz container: stream header, blocks, index and stream footer.

#include <string.h>

#include <algorithm>
#include <optional>

#include "lib/bytes.h"
#include "lib/environment.h"
#include "lib/xz/arm_filter.h"
#include "lib/xz/crc32.h"
#include "lib/xz/lzma2.h"
#include "lib/xz/xz.h"

struct xz_dec {
    xz::lzma_decoder lzma;
};

// A section map may take the top of the arena, and must find the state out of its way.
static_assert(sizeof(xz_dec) <= 32 * KiB);

namespace xz {
namespace {

constexpr uint8_t header_magic[] = {0xFD, '7', 'z', 'X', 'Z', 0x00};
constexpr uint32_t footer_magic = 'Y' << 8 | 'Z';
constexpr uint8_t index_indicator = 0x00;

// Headers and the index come in units of this many bytes, and store their size less one unit.
constexpr size_t size_unit = 4;

// The two bytes of stream flags, as a big-endian number.
enum stream_flags : uint32_t { CHECK_NONE = 0x0000, CHECK_CRC32 = 0x0001 };

enum block_flags : uint8_t {
    BLOCK_TWO_FILTERS = 0x01,
    BLOCK_HAS_COMPRESSED_SIZE = 0x40,
    BLOCK_HAS_UNCOMPRESSED_SIZE = 0x80,
    BLOCK_SUPPORTED = BLOCK_TWO_FILTERS | BLOCK_HAS_COMPRESSED_SIZE | BLOCK_HAS_UNCOMPRESSED_SIZE,
};

enum filter_id : uint8_t { FILTER_ARM = 0x07, FILTER_LZMA2 = 0x21 };

struct block_header {
    std::optional<size_t> compressed_size;
    std::optional<size_t> uncompressed_size;
    bool arm_filter = false;
    uint32_t dictionary_size = 0;
};

// Stands for a list of blocks in constant space, so that the index can be held against them.
struct block_digest {
    size_t count = 0;
    size_t total_size = 0;
    uint32_t crc = 0;

    void add(size_t unpadded_size, size_t uncompressed_size)
    {
        const size_t record[] = {unpadded_size, uncompressed_size};
        ++count;
        total_size += unpadded_size + uncompressed_size;
        crc = crc32({reinterpret_cast<const uint8_t*>(record), sizeof(record)}, crc);
    }

    bool operator==(const block_digest&) const = default;
};

struct stream {
    reader input;
    std::span<uint8_t> room; // the output not yet written
    uint32_t flags = 0;
    block_digest blocks{};
};

// Reads a CRC32 and holds it against everything from `start` up to it.
bool crc_follows(reader& input, const uint8_t* start)
{
    const uint32_t actual = crc32(input.since(start));
    return input.le32() == actual && !input.failed();
}

xz_ret read_stream_header(stream& s)
{
    const bytes magic = s.input.take(std::min(sizeof(header_magic), s.input.rest().size()));
    if (!magic.empty() && memcmp(magic.data(), header_magic, magic.size()) != 0)
        return XZ_FORMAT_ERROR;

    const uint8_t* const flags = s.input.position();
    s.flags = s.input.be16();
    if (!crc_follows(s.input, flags))
        return XZ_DATA_ERROR;
    return s.flags == CHECK_NONE || s.flags == CHECK_CRC32 ? XZ_OK : XZ_OPTIONS_ERROR;
}

bool filter_follows(reader& fields, filter_id id, size_t properties_size)
{
    return fields.varint() == id && fields.varint() == properties_size;
}

// False for anything that we do not support, a filter's start offset included.
bool read_block_fields(reader& fields, block_header& header)
{
    const uint8_t flags = fields.byte();
    if ((flags & ~BLOCK_SUPPORTED) != 0)
        return false;
    if ((flags & BLOCK_HAS_COMPRESSED_SIZE) != 0)
        header.compressed_size = fields.varint();
    if ((flags & BLOCK_HAS_UNCOMPRESSED_SIZE) != 0)
        header.uncompressed_size = fields.varint();

    header.arm_filter = (flags & BLOCK_TWO_FILTERS) != 0;
    if (header.arm_filter && !filter_follows(fields, FILTER_ARM, 0))
        return false;
    if (!filter_follows(fields, FILTER_LZMA2, 1))
        return false;
    header.dictionary_size = lzma2_dictionary_size(fields.byte());

    // Behind a good CRC, padding that is not zero is a field of some later version of the format.
    while (!fields.rest().empty()) {
        if (fields.byte() != 0)
            return false;
    }
    return header.dictionary_size != 0;
}

xz_ret read_block_header(reader& input, block_header& header)
{
    const uint8_t* const start = input.position();
    reader fields(input.take(input.byte() * size_unit - 1));
    if (!crc_follows(input, start))
        return XZ_DATA_ERROR;
    const bool supported = read_block_fields(fields, header);
    if (fields.failed())
        return XZ_DATA_ERROR;
    return supported ? XZ_OK : XZ_OPTIONS_ERROR;
}

xz_ret decode_block(stream& s, lzma_decoder& lzma)
{
    const uint8_t* const start = s.input.position();
    block_header header;
    if (const xz_ret result = read_block_header(s.input, header); result != XZ_OK)
        return result;

    const uint8_t* const data = s.input.position();
    std::span<uint8_t> output = s.room;
    if (const xz_ret result = decode_lzma2(lzma, header.dictionary_size, s.input, output);
        result != XZ_OK)
        return result;
    s.room = s.room.subspan(output.size());

    const size_t compressed_size = s.input.since(data).size();
    if (header.compressed_size.value_or(compressed_size) != compressed_size ||
        header.uncompressed_size.value_or(output.size()) != output.size())
        return XZ_DATA_ERROR;

    const size_t check_size = s.flags == CHECK_CRC32 ? sizeof(uint32_t) : 0;
    s.blocks.add(s.input.since(start).size() + check_size, output.size());
    s.input.padding(start);

    if (s.flags == CHECK_CRC32) {
        const uint32_t crc = header.arm_filter ? unfilter_arm_with_crc32(output) : crc32(output);
        if (s.input.le32() != crc)
            return XZ_DATA_ERROR;
    } else if (header.arm_filter) {
        unfilter_arm(output);
    }
    return s.input.failed() ? XZ_DATA_ERROR : XZ_OK;
}

bool index_matches(reader& input, const block_digest& blocks)
{
    const uint8_t* const start = input.position();
    if (input.byte() != index_indicator || input.varint() != blocks.count)
        return false;
    block_digest records;
    while (records.count != blocks.count) {
        const size_t unpadded_size = input.varint();
        records.add(unpadded_size, input.varint());
    }
    input.padding(start);
    return records == blocks && crc_follows(input, start);
}

bool footer_matches(reader& input, size_t index_size, uint32_t flags)
{
    const uint32_t crc = input.le32();
    const uint8_t* const start = input.position();
    return input.le32() == index_size / size_unit - 1 && input.be16() == flags &&
           crc32(input.since(start)) == crc && input.be16() == footer_magic;
}

xz_ret decode_stream(stream& s, lzma_decoder& lzma)
{
    if (const xz_ret result = read_stream_header(s); result != XZ_OK)
        return result;
    while (!s.input.rest().empty() && s.input.rest().front() != index_indicator) {
        if (const xz_ret result = decode_block(s, lzma); result != XZ_OK)
            return result;
    }
    const uint8_t* const index = s.input.position();
    if (!index_matches(s.input, s.blocks))
        return XZ_DATA_ERROR;
    if (!footer_matches(s.input, s.input.since(index).size(), s.flags) || s.input.failed())
        return XZ_DATA_ERROR;
    return XZ_STREAM_END;
}

} // namespace
} // namespace xz

xz_dec* xz_dec_init(xz_mode /*mode*/, uint32_t /*dictionary_limit*/)
{
    // Nothing to initialise: every block starts by resetting the LZMA decoder.
    return static_cast<xz_dec*>(arena_alloc(sizeof(xz_dec)));
}

xz_ret xz_dec_run(xz_dec* decoder, xz_buf* buffers)
{
    xz::stream s = {
        .input = xz::reader({buffers->in + buffers->in_pos, buffers->in_size - buffers->in_pos}),
        .room = {buffers->out + buffers->out_pos, buffers->out_size - buffers->out_pos},
    };
    const xz_ret result = xz::decode_stream(s, decoder->lzma);
    if (result == XZ_STREAM_END) {
        buffers->in_pos = buffers->in_size - s.input.rest().size();
        buffers->out_pos = buffers->out_size - s.room.size();
    }
    return result;
}

void xz_dec_end(xz_dec* decoder)
{
    if (decoder != nullptr)
        arena_release(decoder);
}
