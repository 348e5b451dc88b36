// What lib/ needs from the program that it is linked into.
#pragma once

#include <cstdint>

extern "C" {

// Reports the message and never returns.
[[noreturn]] void fatal_error(const char* message);

// A 4-byte aligned block, or null.
[[nodiscard]] void* arena_alloc(int32_t size);
void arena_release(void* block);

// Where the 256 words of crc32_table lie.
[[nodiscard]] uint32_t* locate_crc32_table();
}
