/*
 * Feeds the decoder streams that it must accept and streams that it must refuse. The good ones
 * come whole from liblzma or are assembled from blocks and chunks, and go mostly through
 * expect_decodes, which asks for the exact content and for all input to be consumed. The bad ones
 * differ from a good one in a part, a chunk, the length or the room for output, and the tests
 * compare the result code.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <set>

#include "tests/xz/decode.h"
#include "tests/xz/streams.h"

namespace {

void expect_decodes(const byte_vector& stream, const byte_vector& content, size_t offset = 0)
{
    // The room is exactly the content's size, so the decoder also has to finish with its output
    // full.
    const decoded d = decode(stream, content.size(), offset);
    EXPECT_EQ(d.result, XZ_STREAM_END);
    EXPECT_EQ(d.consumed, stream.size());
    EXPECT_TRUE(d.output == content);
}

// A stream that is liblzma's work from end to end.
byte_vector compress(const byte_vector& content, lzma_options_lzma settings, bool arm_filter,
                     lzma_check check)
{
    byte_vector stream(lzma_stream_buffer_bound(content.size()));
    size_t size = 0;
    EXPECT_EQ(lzma_stream_buffer_encode(filter_chain(settings, arm_filter).data(), check, nullptr,
                                        content.data(), content.size(), stream.data(), &size,
                                        stream.size()),
              LZMA_OK);
    stream.resize(size);
    return stream;
}

// The kinds of chunk in a block, by their control bytes.
std::set<int> chunk_kinds(const byte_vector& chunks)
{
    std::set<int> kinds;
    for (size_t at = 0; chunks[at] != 0;) {
        const int control = chunks[at];
        // A stored chunk has its size right behind the control byte, an LZMA chunk behind two
        // bytes of uncompressed size. Sizes are kept less one: E0 00 63 00 09 5D has size_at 3 and
        // 10 coded bytes, so the next chunk is at 3 + 2 + 1 + 10 = 16.
        const size_t size_at = at + (control < 0x80 ? 1 : 3);
        // The low five bits of an LZMA control byte belong to the uncompressed size, so 0xE1
        // counts as 0xE0.
        kinds.insert(control < 0x80 ? control : control & 0xE0);
        at = size_at + 2 + (control >= 0xC0 ? 1 : 0) +
             (chunks[size_at] << 8 | chunks[size_at + 1]) + 1;
    }
    return kinds;
}

TEST(decoder, every_lc_lp_and_pb)
{
    const byte_vector content = code_like(20'000);
    for (uint32_t lc = 0; lc <= 4; ++lc) {
        for (uint32_t lp = 0; lc + lp <= 4; ++lp) {
            for (uint32_t pb = 0; pb <= 4; ++pb) {
                SCOPED_TRACE(testing::Message() << "lc=" << lc << " lp=" << lp << " pb=" << pb);
                // pb also serves as the offset, so the output starts at different alignments.
                expect_decodes(compress(content, lzma_settings(lc, lp, pb), true, LZMA_CHECK_CRC32),
                               content, pb);
            }
        }
    }
}

TEST(decoder, kinds_of_content_with_each_filter_check_and_alignment)
{
    // The ARM filter works on words whose top byte is 0xEB: 1003 bytes leave three over, 1004
    // none. An LZMA2 chunk holds at most 2 MiB, so 2'200'000 zeros need a second. Noise does not
    // compress, but its second copy can be matched 70'001 bytes back.
    const std::pair<const char*, byte_vector> contents[] = {
        {"empty", {}},
        {"one byte", {7}},
        {"nothing but BL, and an odd end", byte_vector(1003, 0xEB)},
        {"nothing but BL, to the last byte", byte_vector(1004, 0xEB)},
        {"code, in several chunks", code_like(900'001)},
        {"zeros, in more than the largest chunk", byte_vector(2'200'000)},
        {"noise, twice", noise(70'001) + noise(70'001)},
    };
    for (const auto& [name, content] : contents) {
        for (const bool arm_filter : {false, true}) {
            for (const lzma_check check : {LZMA_CHECK_NONE, LZMA_CHECK_CRC32}) {
                SCOPED_TRACE(testing::Message()
                             << name << ", filter " << arm_filter << ", check " << check);
                const byte_vector stream = compress(content, lzma_settings(), arm_filter, check);
                expect_decodes(stream, content, 0);
                expect_decodes(stream, content, 1);
            }
        }
    }
}

TEST(decoder, every_kind_of_chunk_and_reset)
{
    const std::vector<byte_vector> first = {noise(3001), code_like(5003), code_like(5003),
                                            noise(3001, 2), code_like(999, 2)};
    const std::vector<byte_vector> second = {code_like(2001, 3), code_like(2001, 3)};
    byte_vector chunks = encode_chunks(first, lzma_settings());
    chunks.pop_back(); // the end marker: the second run goes on in the same block
    chunks = chunks + encode_chunks(second, lzma_settings(), false,
                                    [](lzma_options_lzma& s) { s.lc = 0, s.lp = 3, s.pb = 4; });
    // Guards the test's own reach: if the encoder chose other chunks, some kind would go untested
    // without notice.
    ASSERT_EQ(chunk_kinds(chunks), (std::set{0x01, 0x02, 0x80, 0xA0, 0xC0, 0xE0}));

    byte_vector content;
    for (const auto& pieces : {first, second}) {
        for (const byte_vector& piece : pieces)
            content = content + piece;
    }
    expect_decodes(assemble({{content, chunks}}, true), content);
}

TEST(decoder, several_blocks_and_nothing_behind_the_stream)
{
    std::vector<block_recipe> blocks;
    byte_vector content;
    for (const size_t size : {1001, 0, 4002, 3, 777}) {
        blocks.push_back(make_block(code_like(size, size), lzma_settings(), size % 3 != 0));
        blocks.back().with_sizes = size % 2 != 0;
        content = content + blocks.back().content;
    }
    blocks.back().dictionary_code = 40;
    const byte_vector stream = assemble(blocks, true);
    expect_decodes(stream, content);

    // There is room for both copies, so only the end of the first stream can stop the decoder.
    const decoded with_more = decode(stream + stream, 2 * content.size());
    EXPECT_EQ(with_more.consumed, stream.size());
    EXPECT_TRUE(with_more.output == content);
}

using edit = std::function<void(byte_vector&)>;

// A negative index counts from the end.
edit change(ptrdiff_t index, int by)
{
    // at() throws if the part is too short, so a defect cannot quietly miss. Adding 25 to
    // dictionary code 16 gives the invalid 41.
    return [=](byte_vector& b) { b.at(index < 0 ? std::ssize(b) + index : index) += by; };
}

edit replace(const byte_vector& content)
{
    return [=](byte_vector& b) { b = content; };
}

TEST(decoder, one_defect_each)
{
    // One LZMA chunk; the sizes leave padding in all three places.
    block_recipe block = make_block(code_like(301) + byte_vector(40), lzma_settings(), true);
    block.with_sizes = true;
    block_recipe plain = make_block(to_bytes("ab"));
    const byte_vector lzma2 = {LZMA_FILTER_LZMA2, 1, 16};

    // The first row shows that the stream is good without an edit. Rows that name no result expect
    // XZ_DATA_ERROR. In the LZMA chunk, bytes 1 and 2 are the uncompressed size, 3 and 4 the
    // compressed size, and 5 the properties, (pb * 5 + lp) * 9 + lc. From lc 3, lp 0, pb 2, adding
    // 2 gives lc 5 and adding 3 * 45 gives pb 5.
    const struct {
        const char* name;
        part where;
        edit how;
        xz_ret expected = XZ_DATA_ERROR;
    } defects[] = {
        {"none", part::chunks, change(0, 0), XZ_STREAM_END},
        {"first magic byte", part::header_magic, change(0, 1), XZ_FORMAT_ERROR},
        {"last magic byte", part::header_magic, change(-1, 1), XZ_FORMAT_ERROR},
        {"CRC64", part::header_flags, replace({0, LZMA_CHECK_CRC64}), XZ_OPTIONS_ERROR},
        {"reserved stream flag", part::header_flags, change(0, 1), XZ_OPTIONS_ERROR},
        {"header CRC", part::header_crc, change(0, 1)},
        {"reserved block flag", part::block_flags, change(0, 0x04), XZ_OPTIONS_ERROR},
        {"three filters", part::block_flags, change(0, 1), XZ_OPTIONS_ERROR},
        {"compressed size", part::block_sizes, change(0, 1)},
        {"uncompressed size", part::block_sizes, change(-1, 1)},
        {"size not in its shortest form", part::block_sizes,
         [](byte_vector& b) { b.back() |= 0x80, b.push_back(0); }},
        {"size of more than 63 bits", part::block_sizes,
         replace(byte_vector(9, 0x81) + byte_vector{1, 1})},
        {"Thumb filter", part::block_filters, change(0, 1), XZ_OPTIONS_ERROR},
        {"start offset", part::block_filters,
         replace(byte_vector{LZMA_FILTER_ARM, 4, 4, 0, 0, 0} + lzma2), XZ_OPTIONS_ERROR},
        {"last filter not LZMA2", part::block_filters, change(2, 1), XZ_OPTIONS_ERROR},
        {"dictionary code 41", part::block_filters, change(-1, 25), XZ_OPTIONS_ERROR},
        {"filters run out of the header", part::block_filters, replace({LZMA_FILTER_ARM, 0})},
        {"block header padding", part::block_header_padding, change(-1, 1), XZ_OPTIONS_ERROR},
        {"block header CRC", part::block_header_crc, change(3, 1)},
        {"first chunk keeps a dictionary", part::chunks, change(0, -0x20)},
        {"chunk claims more output", part::chunks, change(2, 1)},
        {"chunk claims less input", part::chunks, change(4, -1)},
        {"chunk has input to spare", part::chunks, [](byte_vector& b) { ++b[4], b.push_back(0); }},
        {"lc + lp of 5", part::chunks, change(5, 2)},
        {"pb of 5", part::chunks, change(5, 3 * 45)},
        {"range coder's first byte", part::chunks, change(6, 1)},
        {"range coder's end state", part::chunks, change(-2, 1)},
        {"block padding", part::block_padding, change(-1, 1)},
        {"check", part::check, change(1, 1)},
        {"index count", part::index_count, change(0, 1)},
        {"index's unpadded size", part::index_records, change(0, 1)},
        {"index's uncompressed size", part::index_records, change(-1, 1)},
        {"index's records swapped", part::index_records,
         [](byte_vector& b) { std::rotate(b.begin(), b.begin() + 2, b.end()); }},
        {"index padding", part::index_padding, change(-1, 1)},
        {"index CRC", part::index_crc, change(2, 1)},
        {"footer CRC", part::footer_crc, change(0, 1)},
        {"footer's index size", part::footer_index_size, change(0, 1)},
        {"footer's flags", part::footer_flags, change(1, -1)},
        {"footer magic", part::footer_magic, change(1, 1)},
    };
    for (const auto& defect : defects) {
        // Only the last block is spoilt, which also shows that every block is checked.
        const bool per_block = defect.where >= part::block_flags && defect.where <= part::check;
        // Counts the calls for that part: from 2 it passes over both plain blocks and hits the
        // third, from 0 it hits the first. Below zero it does not match again.
        int blocks_to_spare = per_block ? 2 : 0;
        const byte_vector stream =
            assemble({plain, plain, block}, true, [&](part which, byte_vector& b) {
                if (which == defect.where && blocks_to_spare-- == 0)
                    defect.how(b);
            });
        // The content is 345 bytes, so room is not what is lacking.
        EXPECT_EQ(decode(stream, 1000).result, defect.expected) << defect.name;
    }
}

// Sizes, index and check agree with what a lenient decoder would make of these.
TEST(decoder, chunks_must_follow_the_rules_for_resets)
{
    // Without contexts, the same coded data serves anywhere in a block.
    const byte_vector text(100, 'x');
    const byte_vector whole = encode_chunks({text}, lzma_settings(0, 0, 0));
    // Reuses the one coded chunk under another control byte. The end marker goes, and below 0xC0
    // the properties byte too, which such a chunk does not have.
    const auto coded = [&](uint8_t control) {
        byte_vector chunk(whole.begin(), whole.end() - 1);
        chunk[0] = control;
        if (control < 0xC0)
            chunk.erase(chunk.begin() + 5); // the properties
        return chunk;
    };
    const auto stored = [&](uint8_t control) { return byte_vector{control, 0, 99} + text; };

    // A block must open with a dictionary reset, which stored(2) does not make. After stored(1),
    // which does, the next LZMA chunk must bring properties: 0xC0 does and 0xA0 does not, though
    // properties were given before. 3 is not a valid control byte.
    const std::pair<byte_vector, xz_ret> cases[] = {
        {coded(0xE0) + stored(2) + coded(0xA0), XZ_STREAM_END},
        {coded(0xE0) + stored(1) + coded(0xC0), XZ_STREAM_END},
        {coded(0xE0) + stored(1) + coded(0xA0), XZ_DATA_ERROR},
        {coded(0xE0) + stored(3) + coded(0xE0), XZ_DATA_ERROR},
        {stored(2) + coded(0xE0) + coded(0xE0), XZ_DATA_ERROR},
    };
    for (const auto& c : cases) {
        const byte_vector stream = assemble({{text + text + text, c.first + byte_vector{0}}}, true);
        EXPECT_EQ(decode(stream, 300).result, c.second) << &c - cases;
    }
}

// Range-codes up to 30 bits, each under a model that is still at even odds.
byte_vector code_at_even_odds(std::string_view bits)
{
    // low is the whole code as one number, so carries need no care. It starts as 5 bytes, the
    // first of them 0, and each shift adds one; 30 bits cause at most three shifts, which fill the
    // 8 bytes.
    uint64_t low = 0;
    uint32_t range = UINT32_MAX;
    size_t size = 5;
    for (const char bit : bits) {
        // A model at even odds stands at 1024 of 2048, so a 0 keeps the lower half of the range
        // and a 1 the upper.
        const uint32_t bound = (range >> 11) * 1024;
        low += bit == '1' ? bound : 0;
        range = bit == '1' ? range - bound : bound;
        if (range < 1U << 24) {
            range <<= 8;
            low <<= 8;
            ++size;
        }
    }
    const byte_vector big_endian = packed(__builtin_bswap64(low));
    return {big_endian.end() - size, big_endian.end()};
}

// No encoder repeats an older distance before it has used one, so these chunks are made by hand.
TEST(decoder, reset_forgets_all_four_distances)
{
    // A 0 for a literal, then the eight bits of 'x', 0x78.
    const std::string literal_x = "001111000";
    // A 0 for the short lengths, then 000 for the first of them, 2.
    const std::string length_2 = "0000";
    const block_recipe first = make_block(code_like(2000));
    // Repeats the second, third or fourth latest distance. After the reset all four mean the byte
    // just written, so the x is copied twice to give "xxx"; a distance left from the first block
    // would reach elsewhere.
    for (const char* const older_repeat : {"1110", "11110", "11111"}) {
        SCOPED_TRACE(older_repeat);
        const byte_vector data = code_at_even_odds(literal_x + older_repeat + length_2);
        const byte_vector header = {0xE0, 0, 2, 0, static_cast<uint8_t>(data.size() - 1), 0x5D};
        const block_recipe second = {to_bytes("xxx"), header + data + byte_vector{0}};
        expect_decodes(assemble({first, second}, true), first.content + second.content);
    }
}

TEST(decoder, match_stops_at_the_end_of_its_chunk)
{
    block_recipe block = make_block(byte_vector(100, 'x'));
    // Byte 2 is the low byte of the uncompressed size less one: 99 becomes 98, and the coded match
    // runs one byte past it. The content shrinks along, so that the index and the room agree with
    // the claim.
    --block.chunks[2];
    block.content.pop_back();
    EXPECT_EQ(decode(assemble({block}, true), block.content.size()).result, XZ_DATA_ERROR);
}

// No check is on these streams, so only the decoder's own tests can refuse them.
TEST(decoder, distances_stay_within_the_dictionary)
{
    // The block in front puts 99 bytes into the output, so a distance that leaves the second block
    // would still find bytes to copy.
    const auto result_of = [](const block_recipe& block) {
        return decode(assemble({make_block(noise(99)), block}, false), 10'000).result;
    };

    for (const size_t distance : {4096, 4097}) {
        const byte_vector start = noise(64);
        // The second copy of start lies exactly distance bytes behind the first. 4096 is the
        // farthest that a 4 KiB dictionary allows.
        block_recipe block = make_block(start + byte_vector(distance - start.size()) + start);
        block.dictionary_code = 0; // 4 KiB
        EXPECT_EQ(result_of(block), distance <= 4096 ? XZ_STREAM_END : XZ_DATA_ERROR) << distance;
    }

    // The encoder is told of bytes before the block, which the decoder must not reach for.
    const std::string tail(200, '-');
    // Both texts invite a match that begins one byte before the block, at the # that ends the
    // preset: the first after eight bytes, the second at its very start.
    for (const std::string_view text : {"abcdefgh#abcdefgh", "########"}) {
        const byte_vector before = to_bytes("0123456#");
        lzma_options_lzma settings = lzma_settings(0, 0, 0);
        settings.preset_dict = before.data();
        settings.preset_dict_size = before.size();
        block_recipe block = make_block(to_bytes(std::string(text) + tail), settings);
        // With a preset dictionary the first chunk makes no dictionary reset. It gets one here, as
        // a block may not start without it.
        ASSERT_EQ(block.chunks[0], 0xC0);
        block.chunks[0] = 0xE0;
        EXPECT_EQ(result_of(block), XZ_DATA_ERROR) << text;
    }
}

TEST(decoder, every_truncation_and_every_lack_of_room)
{
    const std::vector blocks = {make_block(noise(50)),
                                make_block(code_like(700), lzma_settings(), true)};
    const byte_vector stream = assemble(blocks, true);
    // The two blocks hold 750 bytes. With that much room every cut is damage, even down to no
    // input at all; with the whole input, every smaller room is a lack of room.
    for (auto end = stream.begin(); end != stream.end(); ++end)
        ASSERT_EQ(decode({stream.begin(), end}, 750).result, XZ_DATA_ERROR) << end - stream.begin();
    for (size_t room = 0; room < 750; ++room)
        ASSERT_EQ(decode(stream, room).result, XZ_BUF_ERROR) << room;
}

// The chunk claims far more output than its input holds, and the input ends right behind it.
TEST(decoder, starved_chunk_reads_nothing_behind_the_input)
{
    const byte_vector stream = assemble({make_block(noise(400, 1) + byte_vector(400))}, false,
                                        [](part which, byte_vector& b) {
                                            // The low five bits of the control byte are bits 16 to
                                            // 20 of the uncompressed size: 0x0F claims up to
                                            // 983'040 bytes more, which still fit into the 1 << 20
                                            // of room, so the input is what runs out.
                                            if (which == part::chunks)
                                                b[0] |= 0x0F;
                                        });
    // Moves the end of the input back over the footer and the index toward the chunk.
    for (size_t cut = 0; cut < 30; ++cut)
        EXPECT_EQ(decode({stream.begin(), stream.end() - cut}, 1 << 20).result, XZ_DATA_ERROR);
}

} // namespace
