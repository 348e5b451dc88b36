/*
 * Compresses pieces with liblzma's raw encoder and writes the .xz container around the resulting
 * chunks by hand. encode_chunks and make_block supply the recipes, and assemble lays out stream
 * header, blocks, index and footer from them. Each named part goes through offer before the sizes
 * and CRCs that cover it are worked out, so a changed part still sits in a container that agrees
 * with it.
 */
#include "tests/xz/streams.h"

#include <stdexcept>

namespace {

// Seven bits to a byte, lowest first, with the top bit set on all but the last: 300 becomes 0xAC
// 0x02. Zero still takes one byte.
byte_vector varint(uint64_t value)
{
    byte_vector result;
    for (; value >= 0x80; value >>= 7)
        result.push_back(static_cast<uint8_t>(value | 0x80));
    result.push_back(static_cast<uint8_t>(value));
    return result;
}

byte_vector crc_of(const byte_vector& data)
{
    return packed(lzma_crc32(data.data(), data.size(), 0));
}

// Zero bytes up to the next multiple of four. The unsigned negation wraps, so a size of 13 gives 3
// and a size of 12 gives none.
byte_vector padding_for(size_t size)
{
    return byte_vector(-size % 4);
}

struct assembler {
    const tamperer& tamper;

    // The content comes by value, so a tamperer changes only this copy, and callers must go on
    // with the result instead of what they passed in. It may also grow, as nothing here fixes its
    // length.
    [[nodiscard]] byte_vector offer(part which, byte_vector content) const
    {
        if (tamper)
            tamper(which, content);
        return content;
    }

    [[nodiscard]] byte_vector block_header(const block_recipe& block, size_t compressed_size) const
    {
        // The two top bits announce the compressed and the uncompressed size. The low bits hold
        // the number of filters less one, so the ARM filter makes them 1.
        const auto flags =
            static_cast<uint8_t>((block.with_sizes ? 0xC0 : 0) | (block.arm_filter ? 1 : 0));
        const byte_vector sizes = block.with_sizes
                                      ? varint(compressed_size) + varint(block.content.size())
                                      : byte_vector{};
        const byte_vector arm = block.arm_filter ? byte_vector{LZMA_FILTER_ARM, 0} : byte_vector{};

        byte_vector header = byte_vector{0} + offer(part::block_flags, {flags}) +
                             offer(part::block_sizes, sizes) +
                             offer(part::block_filters,
                                   arm + byte_vector{LZMA_FILTER_LZMA2, 1, block.dictionary_code});
        // The size byte is still 0 here but already counts towards the padding. Without sizes and
        // ARM filter the header has 1 + 1 + 3 = 5 bytes and gets 3 more.
        header = header + offer(part::block_header_padding, padding_for(header.size()));
        // The format stores the full header size in units of four, less one. Leaving out the four
        // CRC bytes, which are not there yet, does that subtraction: 8 bytes give 2, for a header
        // of 12. It must be set before the CRC is taken.
        header[0] = static_cast<uint8_t>(header.size() / 4);
        return header + offer(part::block_header_crc, crc_of(header));
    }
};

// A finished flush or a finished stream is reported as LZMA_STREAM_END, so that counts as success
// too.
void expect_ok(lzma_ret result)
{
    if (result != LZMA_OK && result != LZMA_STREAM_END)
        throw std::runtime_error("liblzma fails with " + std::to_string(result));
}

} // namespace

byte_vector assemble(const std::vector<block_recipe>& blocks, bool with_crc32,
                     const tamperer& tamper)
{
    const assembler a = {tamper};
    // Offered once and used again for the footer, so a change to header_flags shows up in both
    // places, while one to footer_flags makes the footer differ from the header.
    const byte_vector flags = a.offer(
        part::header_flags, {0, with_crc32 ? uint8_t{LZMA_CHECK_CRC32} : uint8_t{LZMA_CHECK_NONE}});
    byte_vector stream = a.offer(part::header_magic, {0xFD, '7', 'z', 'X', 'Z', 0}) + flags +
                         a.offer(part::header_crc, crc_of(flags));

    byte_vector records;
    for (const block_recipe& block : blocks) {
        // The compressed size in the block header and the index follows the chunks as changed. The
        // uncompressed size and the check come from the recipe's content.
        const byte_vector chunks = a.offer(part::chunks, block.chunks);
        const byte_vector body = a.block_header(block, chunks.size()) + chunks;
        const byte_vector check =
            a.offer(part::check, with_crc32 ? crc_of(block.content) : byte_vector{});
        stream = stream + body + a.offer(part::block_padding, padding_for(body.size())) + check;
        // The index wants the block's size without its padding, so body and check are added up
        // instead of measuring what went into the stream.
        records = records + varint(body.size() + check.size()) + varint(block.content.size());
    }

    byte_vector index = byte_vector{0} + a.offer(part::index_count, varint(blocks.size())) +
                        a.offer(part::index_records, records);
    index = index + a.offer(part::index_padding, padding_for(index.size()));
    // As in the block header, the index size is stored in units of four less one, and leaving out
    // the index CRC accounts for that one. The footer's CRC stands before the fields it covers, so
    // they are built first.
    const byte_vector footer =
        a.offer(part::footer_index_size, packed(static_cast<uint32_t>(index.size() / 4))) +
        a.offer(part::footer_flags, flags);
    return stream + index + a.offer(part::index_crc, crc_of(index)) +
           a.offer(part::footer_crc, crc_of(footer)) + footer +
           a.offer(part::footer_magic, {'Y', 'Z'});
}

lzma_options_lzma lzma_settings(uint32_t lc, uint32_t lp, uint32_t pb)
{
    lzma_options_lzma settings;
    lzma_lzma_preset(&settings, 6);
    settings.dict_size = 1 << 20;
    settings.lc = lc;
    settings.lp = lp;
    settings.pb = pb;
    return settings;
}

std::vector<lzma_filter> filter_chain(lzma_options_lzma& settings, bool arm_filter)
{
    // The chain keeps a pointer to the settings, which must outlive it. LZMA2 has to be the last
    // filter, and the entry with LZMA_VLI_UNKNOWN ends the list.
    std::vector<lzma_filter> chain = {{LZMA_FILTER_LZMA2, &settings}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (arm_filter)
        chain.insert(chain.begin(), {LZMA_FILTER_ARM, nullptr});
    return chain;
}

byte_vector encode_chunks(const std::vector<byte_vector>& pieces, lzma_options_lzma settings,
                          bool arm_filter, const std::function<void(lzma_options_lzma&)>& between)
{
    // The chain points at this function's own copy of the settings. What `between` changes there
    // reaches the encoder through the same chain at lzma_filters_update, and the caller's settings
    // stay as they are.
    const std::vector<lzma_filter> chain = filter_chain(settings, arm_filter);
    lzma_stream encoder = LZMA_STREAM_INIT;
    expect_ok(lzma_raw_encoder(&encoder, chain.data()));

    byte_vector chunks;
    for (const byte_vector& piece : pieces) {
        // Found by address, since a piece with equal content may occur earlier.
        const bool last = &piece == &pieces.back();
        // Sized for the worst case, so that a single lzma_code call can take in the whole piece
        // and finish the flush.
        byte_vector buffer(lzma_block_buffer_bound(piece.size()));
        encoder.next_in = piece.data();
        encoder.avail_in = piece.size();
        encoder.next_out = buffer.data();
        encoder.avail_out = buffer.size();
        expect_ok(lzma_code(&encoder, last ? LZMA_FINISH : LZMA_SYNC_FLUSH));
        chunks.insert(chunks.end(), buffer.data(), encoder.next_out);
        if (!last && between) {
            between(settings);
            expect_ok(lzma_filters_update(&encoder, chain.data()));
        }
    }
    lzma_end(&encoder);
    return chunks;
}

block_recipe make_block(const byte_vector& content, const lzma_options_lzma& settings,
                        bool arm_filter)
{
    return {content, encode_chunks({content}, settings, arm_filter), arm_filter};
}
