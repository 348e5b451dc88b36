#pragma once

#include <cstdint>

// "0x" or "0X" before a hexadecimal digit means 16, any other leading "0" means 8, else 10.
inline constexpr unsigned detect_base = 0;

// Reads the digits at `text` and moves it past them. There is no sign, no white space is skipped,
// no digit at all reads as 0, and of a larger number the low 32 bits remain.
uint32_t parse_number(const char*& text, unsigned base);
