// What the conversions between the stub's UTF-8 and the firmware's UTF-16 share.
#pragma once

#include <cstddef>

namespace stub {

inline constexpr char32_t first_high_surrogate = 0xD800;
inline constexpr char32_t first_low_surrogate = 0xDC00;
inline constexpr char32_t last_surrogate = 0xDFFF;
inline constexpr unsigned surrogate_bits = 10;
inline constexpr char32_t first_paired_code_point = 0x10000;
inline constexpr char32_t last_code_point = 0x10FFFF;
inline constexpr char32_t replacement_character = 0xFFFD;

// A UTF-8 continuation byte is this mark with six bits of the code point.
inline constexpr unsigned continuation_mark = 0x80;
inline constexpr unsigned continuation_bits = 6;
inline constexpr size_t longest_utf8 = 4;

constexpr bool is_high_surrogate(char32_t code)
{
    return code >= first_high_surrogate && code < first_low_surrogate;
}

constexpr bool is_low_surrogate(char32_t code)
{
    return code >= first_low_surrogate && code <= last_surrogate;
}

constexpr bool is_surrogate(char32_t code)
{
    return is_high_surrogate(code) || is_low_surrogate(code);
}

constexpr size_t utf8_length(char32_t code)
{
    if (code < 0x80)
        return 1;
    if (code < 0x800)
        return 2;
    return code < first_paired_code_point ? 3 : longest_utf8;
}

// Takes one character, where a surrogate without its partner reads as U+FFFD. Looks at the unit
// behind a high surrogate, so the caller must know that there is one.
constexpr char32_t take_utf16(const char16_t*& text)
{
    const char32_t unit = *text++;
    if (is_high_surrogate(unit) && is_low_surrogate(*text)) {
        return first_paired_code_point + ((unit - first_high_surrogate) << surrogate_bits) +
               (*text++ - first_low_surrogate);
    }
    return is_surrogate(unit) ? replacement_character : unit;
}

} // namespace stub
