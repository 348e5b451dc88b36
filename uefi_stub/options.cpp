/*
 * Turns the command line into the stub's settings. parse_stub_options copies the line,
 * split_next_arg cuts the copy into tokens, and apply_option stores what it knows in the shared
 * settings or passes it to the video parser. Tokens take effect as they come, so a later one can
 * override an earlier one.
 */
#include "uefi_stub/options.h"

#include <string.h>

#include "lib/char_class.h"
#include "uefi_stub/command_line.h"
#include "uefi_stub/option_list.h"
#include "uefi_stub/owner.h"
#include "uefi_stub/settings.h"
#include "uefi_stub/video_option.h"

namespace stub {
namespace {

// "nochunk" is accepted and changes nothing, like any item that is not named here.
void apply_efi_list(const char* list)
{
    // Assigned, not just set: a later "efi=" list without "novamap" turns it off again.
    opt_novamap = option_list_has(list, "novamap");
    if (option_list_has(list, "disable_early_pci_dma"))
        opt_disable_pci_dma = true;
    // Tested second, so it wins when one list holds both items, in whichever order.
    if (option_list_has(list, "no_disable_early_pci_dma"))
        opt_disable_pci_dma = false;
    if (option_list_has(list, "debug"))
        log_threshold = THRESHOLD_DEBUG;
}

// Everything else, "nokaslr" included, is the kernel's business.
void apply_option(const char* parameter, const char* value)
{
    if (strcmp(parameter, "quiet") == 0)
        log_threshold = THRESHOLD_QUIET;
    else if (strcmp(parameter, "noinitrd") == 0)
        opt_noinitrd = true;
    else if (strcmp(parameter, "efi") == 0 && value != nullptr)
        apply_efi_list(value);
    else if (strcmp(parameter, "video") == 0 && value != nullptr && take_prefix(value, "efifb:"))
        parse_video_option(value);
}

} // namespace

// For a="b c" d the quoted blank does not end the token: the parameter is a, the value is b c
// without its quotes, and the result points at d. "a=b c" with the quote in front gives the same
// pair.
char* split_next_arg(char* text, char** parameter, char** value)
{
    bool drop_closing_quote = *text == '"';
    if (drop_closing_quote)
        ++text;

    char* equals = nullptr;
    char* end = text;
    for (bool quoted = drop_closing_quote; *end != '\0' && (quoted || !is_space(*end)); ++end) {
        // An equals sign in first place belongs to the name, so =x is a parameter without a value.
        if (*end == '"')
            quoted = !quoted;
        else if (*end == '=' && equals == nullptr && end != text)
            equals = end;
    }

    *parameter = text;
    *value = nullptr;
    if (equals != nullptr) {
        *equals = '\0';
        *value = equals + 1;
        if (**value == '"') {
            ++*value;
            drop_closing_quote = true;
        }
    }
    // end[-1] exists here, since at least the opening quote was stepped over.
    if (drop_closing_quote && end[-1] == '"')
        end[-1] = '\0';
    if (*end != '\0')
        *end++ = '\0';
    return skip_blanks(end);
}

EFI_STATUS parse_stub_options(const char* command_line)
{
    if (command_line == nullptr)
        return EFI_SUCCESS;

    const size_t length = strnlen(command_line, longest_command_line);
    pool_buffer<char> copy;
    if (const EFI_STATUS status = allocate(copy, length + 1); status != EFI_SUCCESS)
        return status;
    memcpy(copy.get(), command_line, length);
    copy.get()[length] = '\0';

    for (char* next = skip_blanks(copy.get()); *next != '\0';) {
        char* parameter = nullptr;
        char* value = nullptr;
        next = split_next_arg(next, &parameter, &value);
        // A bare "--" ends the stub's options; "--=x" has a value and does not.
        if (value == nullptr && strcmp(parameter, "--") == 0)
            break;
        apply_option(parameter, value);
    }
    return EFI_SUCCESS;
}

} // namespace stub
