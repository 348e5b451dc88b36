// Undoes the ARM branch filter, which makes the targets of BL instructions absolute so that calls
// of one routine look alike to the compressor.
#pragma once

#include <cstdint>
#include <span>

namespace xz {

// Both take a whole block's output, once LZMA2 no longer needs it as its dictionary.
void unfilter_arm(std::span<uint8_t> block);

// Also gives the result's CRC32, so that a kernel larger than the caches crosses the bus once.
[[nodiscard]] uint32_t unfilter_arm_with_crc32(std::span<uint8_t> block);

} // namespace xz
