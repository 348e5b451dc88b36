#include "lib/number.h"

#include "lib/char_class.h"

namespace {

unsigned hex_digit_value(char digit)
{
    if (is_digit(digit))
        return static_cast<unsigned>(digit - '0');
    return static_cast<unsigned>(digit - (has_class(digit, CHAR_UPPER) ? 'A' : 'a')) + 10;
}

unsigned take_base_prefix(const char*& text)
{
    if (text[0] != '0')
        return 10;
    if ((text[1] != 'x' && text[1] != 'X') || !is_hex_digit(text[2]))
        return 8;
    text += 2;
    return 16;
}

} // namespace

uint32_t parse_number(const char*& text, unsigned base)
{
    if (base == detect_base)
        base = take_base_prefix(text);
    uint32_t value = 0;
    for (; is_hex_digit(*text) && hex_digit_value(*text) < base; ++text)
        value = value * base + hex_digit_value(*text);
    return value;
}
