// What a small program under QEMU has: an entry point, and semihosting to print and to stop.
#pragma once

#include <cstdint>

extern "C" [[noreturn]] void program_main(uint32_t r0, uint32_t r1, uint32_t r2, uintptr_t address);

void print(const char* format, ...);

[[noreturn]] void stop_emulator();
