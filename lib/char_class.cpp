#include "lib/char_class.h"

constexpr std::array<uint8_t, 256> char_class_table = [] {
    std::array<uint8_t, 256> table{};
    // A later range overrides an earlier one.
    const auto set = [&table](unsigned first, unsigned last, unsigned classes) {
        for (unsigned code = first; code <= last; ++code)
            table[code] = static_cast<uint8_t>(classes);
    };
    set(0x00, 0x1F, CHAR_CONTROL);
    set('\t', '\r', CHAR_CONTROL | CHAR_SPACE);
    set(' ', ' ', CHAR_SPACE | CHAR_HARD_SPACE);
    set('!', '~', CHAR_PUNCTUATION);
    set('0', '9', CHAR_DIGIT);
    set('A', 'Z', CHAR_UPPER);
    set('A', 'F', CHAR_UPPER | CHAR_HEX_LETTER);
    set('a', 'z', CHAR_LOWER);
    set('a', 'f', CHAR_LOWER | CHAR_HEX_LETTER);
    set(0x7F, 0x7F, CHAR_CONTROL);
    set(0xA0, 0xA0, CHAR_SPACE | CHAR_HARD_SPACE);
    set(0xA1, 0xBF, CHAR_PUNCTUATION);
    set(0xC0, 0xDE, CHAR_UPPER);
    set(0xDF, 0xFF, CHAR_LOWER);
    set(0xD7, 0xD7, CHAR_PUNCTUATION); // multiplication sign
    set(0xF7, 0xF7, CHAR_PUNCTUATION); // division sign
    return table;
}();
