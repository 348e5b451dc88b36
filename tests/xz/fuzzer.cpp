// Holds our decoder against liblzma. The input is a recipe, not a stream: the container is built
// around whatever the chunks turn out to decode to, so CRCs and sizes let mutations through.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>

#include "tests/xz/decode.h"
#include "tests/xz/streams.h"

namespace {

constexpr size_t ample_room = 1 << 16;

void require(bool holds)
{
    if (!holds)
        std::abort();
}

void mutate(byte_vector& content, FuzzedDataProvider& input)
{
    const auto at = input.ConsumeIntegralInRange<size_t>(0, content.size());
    const auto byte = input.ConsumeIntegral<uint8_t>();
    if (at == content.size() || input.ConsumeBool())
        content.insert(content.begin() + static_cast<ptrdiff_t>(at), byte);
    else
        content[at] ^= byte;
}

// Bytes of the input, with repeats that the fuzzer would take long to hit upon.
byte_vector make_piece(FuzzedDataProvider& input)
{
    byte_vector piece;
    for (int runs = input.ConsumeIntegralInRange(1, 24); runs != 0; --runs) {
        piece = piece + input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange(0, 24));
        piece.push_back(input.ConsumeIntegral<uint8_t>());
        const auto distance = input.ConsumeIntegralInRange<size_t>(1, piece.size());
        for (int length = input.ConsumeIntegral<uint8_t>(); length != 0; --length)
            piece.push_back(piece[piece.size() - distance]);
    }
    return piece;
}

void choose_contexts(lzma_options_lzma& settings, FuzzedDataProvider& input)
{
    settings.lc = input.ConsumeIntegralInRange(0U, 4U);
    settings.lp = input.ConsumeIntegralInRange(0U, 4 - settings.lc);
    settings.pb = input.ConsumeIntegralInRange(0U, 4U);
}

// Damaged chunks get a container that agrees with them too, so that only the damage can be refused.
byte_vector decode_as_far_as_possible(const block_recipe& block, lzma_options_lzma settings)
{
    static uint8_t output[ample_room];
    lzma_stream decoder = LZMA_STREAM_INIT;
    require(lzma_raw_decoder(&decoder, filter_chain(settings, block.arm_filter).data()) == LZMA_OK);
    decoder.next_in = block.chunks.data();
    decoder.avail_in = block.chunks.size();
    decoder.next_out = output;
    decoder.avail_out = sizeof(output);
    [[maybe_unused]] const lzma_ret verdict = lzma_code(&decoder, LZMA_FINISH);
    lzma_end(&decoder);
    return {output, decoder.next_out};
}

block_recipe make_fuzzed_block(FuzzedDataProvider& input)
{
    lzma_options_lzma settings = lzma_settings();
    settings.dict_size = 8192;
    settings.mf = LZMA_MF_BT2;
    settings.nice_len = 16;
    choose_contexts(settings, input);

    block_recipe block;
    block.with_sizes = input.ConsumeBool();
    block.arm_filter = input.ConsumeBool();
    block.dictionary_code = input.ConsumeIntegralInRange<uint8_t>(0, 2);
    if (input.ConsumeBool()) {
        std::vector<byte_vector> pieces(input.ConsumeIntegralInRange(1, 3));
        for (byte_vector& piece : pieces)
            piece = make_piece(input);
        block.chunks = encode_chunks(pieces, settings, false, [&](lzma_options_lzma& next) {
            if (input.ConsumeBool())
                choose_contexts(next, input);
        });
    } else {
        block.chunks = input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange(0, 512));
    }
    for (int count = input.ConsumeIntegralInRange(0, 2); count != 0; --count)
        mutate(block.chunks, input);

    block.content = decode_as_far_as_possible(block, settings);

    // Damage that liblzma stops at, but that a lax decoder would read past to the same content.
    if (input.ConsumeBool())
        mutate(block.chunks, input);
    return block;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const bool with_crc32 = input.ConsumeBool();
    const auto offset = input.ConsumeIntegralInRange<size_t>(0, 3);
    const bool spoil = input.ConsumeBool();
    const auto spoilt =
        static_cast<part>(input.ConsumeIntegralInRange(0, static_cast<int>(part::footer_magic)));

    std::vector<block_recipe> blocks(input.ConsumeIntegralInRange(0, 2));
    size_t room = 0;
    for (block_recipe& block : blocks) {
        block = make_fuzzed_block(input);
        room += block.content.size();
    }
    byte_vector stream = assemble(blocks, with_crc32, [&](part which, byte_vector& content) {
        if (spoil && which == spoilt)
            mutate(content, input);
    });
    if (input.ConsumeBool())
        stream.resize(input.ConsumeIntegralInRange<size_t>(0, stream.size()));
    if (input.ConsumeBool())
        room = input.ConsumeIntegralInRange<size_t>(0, ample_room);

    const decoded ours = decode(stream, room, offset);

    uint64_t memory_limit = 64 << 20;
    byte_vector output(room + 1); // never null
    size_t consumed = 0;
    size_t produced = 0;
    const lzma_ret theirs =
        lzma_stream_buffer_decode(&memory_limit, 0, nullptr, stream.data(), &consumed,
                                  stream.size(), output.data(), &produced, room);
    output.resize(produced);

    // Only these parts can name a check or a filter that we lack, or a dictionary that they refuse.
    const bool may_differ =
        spoil && (spoilt == part::header_flags ||
                  (spoilt >= part::block_flags && spoilt <= part::block_filters));
    if (may_differ && (ours.result == XZ_OPTIONS_ERROR || theirs == LZMA_MEMLIMIT_ERROR))
        return 0;
    require((ours.result == XZ_STREAM_END) == (theirs == LZMA_OK));
    require(ours.consumed == consumed && ours.output == output);
    return 0;
}
