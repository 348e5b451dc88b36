// The classes of the 256 characters of ISO 8859-1.
#pragma once

#include <array>
#include <cstdint>

enum char_class : uint8_t {
    CHAR_UPPER = 0x01,
    CHAR_LOWER = 0x02,
    CHAR_DIGIT = 0x04,
    CHAR_CONTROL = 0x08,
    CHAR_PUNCTUATION = 0x10,
    CHAR_SPACE = 0x20,
    CHAR_HEX_LETTER = 0x40,
    CHAR_HARD_SPACE = 0x80,
};

[[gnu::visibility("hidden")]] extern const std::array<uint8_t, 256> char_class_table;

inline bool has_class(char c, unsigned classes)
{
    return (char_class_table[static_cast<uint8_t>(c)] & classes) != 0;
}

inline bool is_space(char c)
{
    return has_class(c, CHAR_SPACE);
}

inline bool is_digit(char c)
{
    return has_class(c, CHAR_DIGIT);
}

inline bool is_hex_digit(char c)
{
    return has_class(c, CHAR_DIGIT | CHAR_HEX_LETTER);
}

inline char* skip_blanks(char* text)
{
    while (is_space(*text))
        ++text;
    return text;
}
