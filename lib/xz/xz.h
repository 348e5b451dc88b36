// A single-call decoder for one stream of the .xz format: LZMA2, with or without the ARM branch
// filter, checked by CRC32 or not at all. The output doubles as the dictionary.
//
// Whatever the input, it reads only the input, writes only the output and its own state, makes no
// unaligned access, and ends.
#pragma once

#include <cstddef>
#include <cstdint>

enum xz_mode { XZ_SINGLE = 0 };

enum xz_ret {
    XZ_OK = 0,                // only between the decoder's own steps
    XZ_STREAM_END = 1,        // success
    XZ_UNSUPPORTED_CHECK = 2, // these three are never returned in single-call mode
    XZ_MEM_ERROR = 3,
    XZ_MEMLIMIT_ERROR = 4,
    XZ_FORMAT_ERROR = 5,  // not an .xz stream
    XZ_OPTIONS_ERROR = 6, // another filter, check or setting
    XZ_DATA_ERROR = 7,    // damaged or cut short
    XZ_BUF_ERROR = 8,     // the output does not fit
};

struct xz_buf {
    const uint8_t* in;
    size_t in_pos;
    size_t in_size;
    uint8_t* out;
    size_t out_pos;
    size_t out_size;
};

struct xz_dec;

extern "C" {

// Fills crc32_table. Must come before xz_dec_run.
void xz_crc32_init();

// Null when the arena is too small. No dictionary is allocated, so its limit is not looked at.
[[nodiscard]] xz_dec* xz_dec_init(xz_mode mode, uint32_t dictionary_limit);

// Decodes the whole stream and stops at its end. Only success moves the two positions.
[[nodiscard]] xz_ret xz_dec_run(xz_dec* decoder, xz_buf* buffers);

void xz_dec_end(xz_dec* decoder);
}
