// LZMA2: a run of chunks, each stored or LZMA-coded, that say what to reset before them.
#pragma once

#include "lib/xz/lzma.h"
#include "lib/xz/reader.h"
#include "lib/xz/xz.h"

namespace xz {

// What the filter's one byte of properties stands for; 0 when it is not valid.
[[nodiscard]] uint32_t lzma2_dictionary_size(uint8_t properties);

// Decodes one block's chunks. `output` comes in as the room there is and, with XZ_OK, goes out as
// what was written.
[[nodiscard]] xz_ret decode_lzma2(lzma_decoder& lzma, uint32_t dictionary_size, reader& input,
                                  std::span<uint8_t>& output);

} // namespace xz
