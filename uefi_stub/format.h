// The stub's own printf: flags, width and precision; lengths hh, h, l (32 bits) and ll; conversions
// c, s, p, d, i, o, u, x and X. "%ls" and "%lc" take UTF-16 and write UTF-8. Any other conversion
// ends the output.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace stub {

// Both store at most `size` bytes, the last of them a NUL, and never part of a character made from
// UTF-16. They return the length of the whole text, so `size` or more means that it was cut.
int vsnprintf(char* buffer, size_t size, const char* format, va_list arguments);
int snprintf(char* buffer, size_t size, const char* format, ...);

} // namespace stub
