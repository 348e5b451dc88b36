/*
 * Formats messages, filters them by level and sends them to the firmware as UTF-16. log_printf
 * strips the level mark and formats into a fixed buffer, and console_puts decodes that text and
 * passes it on in short NUL-terminated batches.
 */
#include "uefi_stub/console.h"

#include <bit>

#include "uefi_stub/firmware.h"
#include "uefi_stub/format.h"
#include "uefi_stub/settings.h"
#include "uefi_stub/unicode.h"

namespace stub {
namespace {

constexpr char level_mark = '\001';
constexpr char continuation_level = 'c';
constexpr int no_level = -1;

// Text without a level gets -1, which stays below any threshold from 0 up.
int level_of(const char* format)
{
    const bool has_level = format[0] == level_mark && format[1] >= '0' && format[1] <= '7';
    return has_level ? format[1] - '0' : no_level;
}

// Moves past the whole sequence only if it is well formed. Otherwise it takes one byte, and the
// next call starts at the byte after it. For C3 A9 the lead has two leading ones and leaves 3, the
// second byte leaves 0x29, and the result is 0xE9.
char32_t take_utf8(const char*& text)
{
    const auto lead = static_cast<uint8_t>(*text++);
    const auto length = static_cast<size_t>(std::countl_one(lead));
    if (length < 2 || length > longest_utf8)
        return lead;

    char32_t code = lead & (0x7FU >> length);
    for (size_t i = 0; i < length - 1; ++i) {
        // The XOR clears the mark of a true continuation byte; anything else keeps high bits. A
        // NUL fails here too, so a sequence cut short is never read past the end of the text.
        const unsigned bits = static_cast<uint8_t>(text[i]) ^ continuation_mark;
        if (bits >> continuation_bits != 0)
            return lead;
        code = code << continuation_bits | bits;
    }
    // Comparing lengths refuses overlong forms: C0 80 would give 0, which needs one byte, not two.
    if (code > last_code_point || is_surrogate(code) || utf8_length(code) != length)
        return lead;
    text += length - 1;
    return code;
}

} // namespace

EFI_STATUS console_write_ucs2(const char16_t* text)
{
    return system_table->ConOut->OutputString(system_table->ConOut, text);
}

void console_puts(const char* text)
{
    constexpr size_t capacity = 128;
    constexpr size_t most_units_per_character = 2;
    char16_t units[capacity];
    size_t count = 0;

    while (*text != '\0') {
        char32_t code = take_utf8(text);
        if (code == '\n') {
            units[count++] = '\r';
        } else if (code >= first_paired_code_point) {
            // U+1F600 leaves 0xF600, which splits into D83D here and DE00 as the second unit
            // below.
            code -= first_paired_code_point;
            units[count++] = static_cast<char16_t>(first_high_surrogate + (code >> surrogate_bits));
            code = first_low_surrogate + code % (1U << surrogate_bits);
        }
        units[count++] = static_cast<char16_t>(code);

        // A character starts with at most 125 units in the buffer and adds up to two, so the
        // terminator still fits at index 127.
        if (count + most_units_per_character >= capacity || *text == '\0') {
            units[count] = 0;
            (void)console_write_ucs2(units);
            count = 0;
        }
    }
}

int log_printf(const char* format, ...)
{
    const int level = level_of(format);
    if (level >= log_threshold)
        return 0;
    if (level != no_level)
        console_puts("EFI stub: ");
    // Both kinds of mark are two characters long. A continuation is skipped like a level but gets
    // no prefix.
    if (level != no_level || (format[0] == level_mark && format[1] == continuation_level))
        format += 2;

    char message[256];
    va_list arguments;
    va_start(arguments, format);
    const int length = stub::vsnprintf(message, sizeof(message), format, arguments);
    va_end(arguments);

    console_puts(message);
    // 255 bytes fit with their NUL, 256 do not. The cast makes a negative length huge, so it
    // counts as cut as well.
    if (static_cast<size_t>(length) < sizeof(message))
        return length;
    console_puts("[Message truncated]\n");
    return -1;
}

} // namespace stub
