// Makes .xz streams from their parts, so that a test can spoil one part and leave the CRCs and
// sizes around it in order. liblzma does the compressing.
#pragma once

#include <lzma.h>

#include <functional>

#include "tests/support/data.h"

enum class part {
    header_magic,
    header_flags,
    header_crc,
    block_flags,
    block_sizes,
    block_filters,
    block_header_padding,
    block_header_crc,
    chunks,
    block_padding,
    check,
    index_count,
    index_records,
    index_padding,
    index_crc,
    footer_crc,
    footer_index_size,
    footer_flags,
    footer_magic,
};

struct block_recipe {
    byte_vector content; // what it decodes to
    byte_vector chunks;
    bool arm_filter = false;
    bool with_sizes = false;
    uint8_t dictionary_code = 16; // 1 MiB
};

// Sees each part before anything is computed from it.
using tamperer = std::function<void(part, byte_vector&)>;

byte_vector assemble(const std::vector<block_recipe>& blocks, bool with_crc32,
                     const tamperer& tamper = {});

lzma_options_lzma lzma_settings(uint32_t lc = 3, uint32_t lp = 0, uint32_t pb = 2);

// liblzma's filters for a block, pointing at the settings.
std::vector<lzma_filter> filter_chain(lzma_options_lzma& settings, bool arm_filter);

// The content in LZMA2 chunks, which the encoder ends at least after every piece. `between` may
// change lc, lp and pb for the next piece.
byte_vector encode_chunks(const std::vector<byte_vector>& pieces, lzma_options_lzma settings,
                          bool arm_filter = false,
                          const std::function<void(lzma_options_lzma&)>& between = {});

block_recipe make_block(const byte_vector& content,
                        const lzma_options_lzma& settings = lzma_settings(),
                        bool arm_filter = false);
