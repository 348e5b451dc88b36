/*
 * Turns the first line of the UTF-16 load options into a UTF-8 string. It takes two passes:
 * measure_line finds how many bytes fit, then convert_command_line allocates exactly that much
 * plus a NUL and formats the text into it.
 */
#include "uefi_stub/command_line.h"

#include "lib/char_class.h"
#include "uefi_stub/console.h"
#include "uefi_stub/format.h"
#include "uefi_stub/owner.h"
#include "uefi_stub/unicode.h"

namespace stub {
namespace {

// How many bytes of UTF-8 the command line gets.
size_t measure_line(std::span<const char16_t> options)
{
    size_t length = 0;
    size_t cut_point = 0;
    bool quoted = false;

    const char16_t* const end = options.data() + options.size();
    for (const char16_t* next = options.data(); next != end && *next != 0 && *next != '\n';) {
        // The second half of the pair would lie past the end of the options, so the lone unit is
        // dropped.
        if (is_high_surrogate(*next) && next + 1 == end)
            break;
        const char32_t code = take_utf16(next);
        // The cut point is the length before the white space. With 1020 letters, a space and a
        // longer word, the limit is passed at byte 1024 and 1020 is returned. Without white space
        // outside quotes it stays 0, and the line comes out empty.
        if (code == '"')
            quoted = !quoted;
        else if (!quoted && utf8_length(code) == 1 && is_space(static_cast<char>(code)))
            cut_point = length;

        length += utf8_length(code);
        if (length > longest_command_line) {
            log_printf(LOG_ERROR "ERROR: Command line is too long: truncated to %d bytes\n",
                       static_cast<int>(cut_point));
            return cut_point;
        }
    }
    return length;
}

} // namespace

// The size counts the NUL, so empty options give 1. It is not written when the allocation fails.
char* convert_command_line(const EFI_LOADED_IMAGE_PROTOCOL* image, int32_t* size)
{
    const std::span<const char16_t> options = load_options(image);
    const size_t length = measure_line(options);

    pool_buffer<char> line;
    if (allocate(line, length + 1) != EFI_SUCCESS)
        return nullptr;
    stub::snprintf(line.get(), length + 1, "%.*ls", static_cast<int>(length), options.data());
    *size = static_cast<int32_t>(length + 1);
    return line.release();
}

} // namespace stub
