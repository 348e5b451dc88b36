// Where the benchmark and its programs meet in the RAM of QEMU's virt board.
#pragma once

#include <cstdint>

inline constexpr uint32_t count_address = 0x4FFFF000;
inline constexpr uint32_t stream_address = 0x48100000; // a size word, then the stream
inline constexpr uint32_t output_address = 0x50000000;
inline constexpr uint32_t output_size = 0x8000000;
inline constexpr uint32_t heap_address = output_address + output_size;
