#include "uefi_stub/format.h"

#include <string.h>

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "lib/char_class.h"
#include "uefi_stub/unicode.h"

namespace stub {
namespace {

// Counts every byte, and stores those that fit.
struct output {
    char* buffer;
    size_t size;
    size_t pos = 0;

    void put(char c)
    {
        if (pos < size)
            buffer[pos] = c;
        ++pos;
    }

    void put(std::string_view text)
    {
        for (const char c : text)
            put(c);
    }

    void fill(char c, size_t count)
    {
        while (count-- != 0)
            put(c);
    }
};

// A va_list cannot portably be passed by reference; a structure around one can.
struct argument_list {
    va_list list;
};

constexpr size_t no_precision = SIZE_MAX;

enum class length_modifier { none, hh, h, l, ll };

struct directive {
    bool left_align = false;
    bool plus_sign = false;
    bool space_sign = false;
    bool alternate = false;
    bool zero_pad = false;
    size_t width = 0;
    size_t precision = no_precision;
    length_modifier length = length_modifier::none;
    char conversion = '\0';
};

bool take(const char*& format, char c)
{
    if (*format != c)
        return false;
    ++format;
    return true;
}

int read_format_int(const char*& format, argument_list& arguments)
{
    if (take(format, '*'))
        return va_arg(arguments.list, int);
    unsigned value = 0;
    while (is_digit(*format))
        value = value * 10 + static_cast<unsigned>(*format++ - '0');
    return static_cast<int>(value);
}

void read_flags(const char*& format, directive& d)
{
    for (;;) {
        if (take(format, '-'))
            d.left_align = true;
        else if (take(format, '+'))
            d.plus_sign = true;
        else if (take(format, ' '))
            d.space_sign = true;
        else if (take(format, '#'))
            d.alternate = true;
        else if (take(format, '0'))
            d.zero_pad = true;
        else
            return;
    }
}

// Leaves the format at the conversion, which may be its NUL.
directive read_directive(const char*& format, argument_list& arguments)
{
    directive d;
    read_flags(format, d);

    const int width = read_format_int(format, arguments);
    d.width = width < 0 ? 0U - static_cast<unsigned>(width) : static_cast<unsigned>(width);
    d.left_align |= width < 0;
    if (take(format, '.')) {
        if (const int precision = read_format_int(format, arguments); precision >= 0)
            d.precision = static_cast<size_t>(precision);
    }
    d.zero_pad &= !d.left_align && d.precision == no_precision;

    if (take(format, 'h'))
        d.length = take(format, 'h') ? length_modifier::hh : length_modifier::h;
    else if (take(format, 'l'))
        d.length = take(format, 'l') ? length_modifier::ll : length_modifier::l;
    d.conversion = *format;
    return d;
}

// Aligns what `put_body` writes, `length` bytes, within the directive's width.
void put_field(output& out, const directive& d, size_t length, auto put_body)
{
    const size_t padding = d.width - std::min(d.width, length);
    out.fill(' ', d.left_align ? 0 : padding);
    put_body();
    out.fill(' ', d.left_align ? padding : 0);
}

void put_text(output& out, const directive& d, std::string_view text)
{
    put_field(out, d, text.size(), [&] { out.put(text); });
}

void put_utf8(output& out, char32_t code)
{
    const size_t length = utf8_length(code);
    if (length == 1)
        return out.put(static_cast<char>(code));
    if (out.pos + length >= out.size) {
        // The text ends here rather than inside the character.
        out.put('\0');
        out.pos += length - 1;
        return;
    }
    // The first byte starts with as many ones as there are bytes.
    size_t shift = (length - 1) * continuation_bits;
    out.put(static_cast<char>(0xFF00U >> length | code >> shift));
    while (shift != 0) {
        shift -= continuation_bits;
        out.put(static_cast<char>(continuation_mark | (code >> shift) % (1U << continuation_bits)));
    }
}

// The UTF-8 bytes of the whole characters that fit the limit. Reads no unit beyond the limit's
// reach, since text with a precision need not end in a NUL.
size_t measure_utf16(const char16_t* text, size_t limit)
{
    size_t length = 0;
    // NOLINTNEXTLINE(clang-analyzer-core.*): it takes a terminating 0 for a low surrogate
    while (length < limit && *text != 0) {
        if (limit - length < (is_high_surrogate(*text) ? longest_utf8 : utf8_length(*text)))
            break;
        length += utf8_length(take_utf16(text));
    }
    return length;
}

void put_utf16(output& out, const directive& d, const char16_t* text, size_t limit)
{
    const size_t length = measure_utf16(text, limit);
    put_field(out, d, length, [&] {
        for (const size_t end = out.pos + length; out.pos != end;)
            put_utf8(out, take_utf16(text));
    });
}

void put_character(output& out, const directive& d, int value)
{
    if (d.length == length_modifier::l) {
        const char16_t text[] = {static_cast<char16_t>(value), 0};
        put_utf16(out, d, text, no_precision);
    } else {
        const char byte = static_cast<char>(value);
        put_text(out, d, {&byte, 1});
    }
}

void put_string(output& out, const directive& d, const void* text)
{
    if (text == nullptr) {
        const std::string_view null = "(null)";
        put_text(out, d, d.precision >= null.size() ? null : "");
    } else if (d.length == length_modifier::l) {
        put_utf16(out, d, static_cast<const char16_t*>(text), d.precision);
    } else {
        const auto* bytes = static_cast<const char*>(text);
        put_text(out, d, {bytes, strnlen(bytes, d.precision)});
    }
}

void put_4_digits(char* end, uint32_t r)
{
    for (int i = 0; i < 4; ++i) {
        const uint32_t q = r * 0xCCD >> 15; // r / 10, for r below 16389
        *--end = static_cast<char>('0' + (r - 10 * q));
        r = q;
    }
}

uint32_t split_10000(char* end, uint32_t v)
{
    const auto q = static_cast<uint32_t>(uint64_t{v} * 0x346DC5D7 >> 43); // for v below 1128869999
    put_4_digits(end, v - 10000 * q);
    return q;
}

// These two write the digits backwards from `end` and return the first. Zero has none.
//
// There is no 64-bit division to call. Each 16-bit part of the value is weighted by its power of
// two, written in groups of four decimal digits:
//   2^16 = 6'5536    2^32 = 42'9496'7296    2^48 = 281'4749'7671'0656
char* decimal_digits(char* end, uint64_t value)
{
    const uint32_t d0 = static_cast<uint16_t>(value);
    const uint32_t d1 = static_cast<uint16_t>(value >> 16);
    const uint32_t d2 = static_cast<uint16_t>(value >> 32);
    const uint32_t d3 = static_cast<uint16_t>(value >> 48);

    uint32_t carry = split_10000(end, d0 + 5536 * d1 + 7296 * d2 + 656 * d3);
    carry = split_10000(end - 4, carry + 6 * d1 + 9496 * d2 + 7671 * d3);
    carry = split_10000(end - 8, carry + 42 * d2 + 4749 * d3);
    carry = split_10000(end - 12, carry + 281 * d3);
    put_4_digits(end - 16, carry);

    char* first = end - 20;
    while (first != end && *first == '0')
        ++first;
    return first;
}

char* power_of_two_digits(char* end, uint64_t value, unsigned bits_per_digit, bool lower_case)
{
    constexpr char lower_case_bit = 0x20; // already set in the decimal digits
    for (; value != 0; value >>= bits_per_digit) {
        const char digit = "0123456789ABCDEF"[value & ((1U << bits_per_digit) - 1)];
        *--end = lower_case ? static_cast<char>(digit | lower_case_bit) : digit;
    }
    return end;
}

// The prefix is a sign or "0x"; `least_digits` comes from the precision.
void put_number(output& out, const directive& d, std::string_view prefix, std::string_view digits,
                size_t least_digits)
{
    size_t length = prefix.size() + std::max(least_digits, digits.size());
    if (d.zero_pad)
        length = std::max(length, d.width);
    put_field(out, d, length, [&] {
        out.put(prefix);
        out.fill('0', length - prefix.size() - digits.size());
        out.put(digits);
    });
}

std::string_view sign_of(const directive& d, bool negative)
{
    if (negative)
        return "-";
    if (d.plus_sign)
        return "+";
    return d.space_sign ? " " : "";
}

void put_integer(output& out, const directive& d, uint64_t value, bool is_signed)
{
    char scratch[22]; // 64 bits in octal
    char* const end = std::end(scratch);
    const size_t usual_digits = d.conversion == 'p' ? 8 : 1;
    size_t least_digits = d.precision == no_precision ? usual_digits : d.precision;
    std::string_view prefix;
    const char* first = nullptr;

    if (is_signed) {
        const bool negative = static_cast<int64_t>(value) < 0;
        prefix = sign_of(d, negative);
        first = decimal_digits(end, negative ? -value : value);
    } else if (d.conversion == 'u') {
        first = decimal_digits(end, value);
    } else if (d.conversion == 'o') {
        first = power_of_two_digits(end, value, 3, false);
        if (d.alternate)
            least_digits = std::max(least_digits, static_cast<size_t>(end - first) + 1);
    } else {
        const bool lower_case = d.conversion != 'X';
        first = power_of_two_digits(end, value, 4, lower_case);
        if (d.alternate && (value != 0 || least_digits != 0))
            prefix = {lower_case ? "0x" : "0X", 2};
    }
    put_number(out, d, prefix, {first, static_cast<size_t>(end - first)}, least_digits);
}

// The argument, extended to 64 bits.
uint64_t take_integer(argument_list& arguments, length_modifier length, bool is_signed)
{
    if (length == length_modifier::ll)
        return va_arg(arguments.list, unsigned long long);

    unsigned unused_bits = 0;
    if (length == length_modifier::hh)
        unused_bits = 24;
    else if (length == length_modifier::h)
        unused_bits = 16;
    const uint32_t at_top = va_arg(arguments.list, unsigned) << unused_bits;
    if (is_signed)
        return static_cast<uint64_t>(static_cast<int32_t>(at_top) >> unused_bits);
    return at_top >> unused_bits;
}

// False for a conversion that we do not have.
bool convert(output& out, const directive& d, argument_list& arguments)
{
    switch (d.conversion) {
    case 'c':
        put_character(out, d, va_arg(arguments.list, int));
        return true;
    case 's':
        put_string(out, d, va_arg(arguments.list, const void*));
        return true;
    case 'p':
        put_integer(out, d, take_integer(arguments, length_modifier::none, false), false);
        return true;
    case 'd':
    case 'i':
        put_integer(out, d, take_integer(arguments, d.length, true), true);
        return true;
    case 'o':
    case 'u':
    case 'x':
    case 'X':
        put_integer(out, d, take_integer(arguments, d.length, false), false);
        return true;
    default:
        return false;
    }
}

} // namespace

int vsnprintf(char* buffer, size_t size, const char* format, va_list arguments)
{
    output out = {buffer, size};
    argument_list rest;
    va_copy(rest.list, arguments);
    for (; *format != '\0'; ++format) {
        // Of "%%" the first is taken and the second is text.
        if (!take(format, '%') || *format == '%')
            out.put(*format);
        else if (!convert(out, read_directive(format, rest), rest))
            break;
    }
    va_end(rest.list);

    if (size != 0)
        buffer[std::min(out.pos, size - 1)] = '\0';
    return static_cast<int>(out.pos);
}

int snprintf(char* buffer, size_t size, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const int length = stub::vsnprintf(buffer, size, format, arguments);
    va_end(arguments);
    return length;
}

} // namespace stub
