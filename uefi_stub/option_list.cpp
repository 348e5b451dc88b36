/*
 * Searches comma-separated lists in place, without copying: option_list_has steps through them
 * with next_item and compares whole items with item_is. Lists must end in a NUL.
 */
#include "uefi_stub/option_list.h"

#include <string.h>

namespace stub {

bool has_prefix(const char* text, const char* prefix)
{
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

bool take_prefix(const char*& text, const char* prefix)
{
    if (!has_prefix(text, prefix))
        return false;
    text += strlen(prefix);
    return true;
}

bool at_item_end(const char* text)
{
    return *text == ',' || *text == '\0';
}

bool item_is(const char* item, const char* word)
{
    // Both tests are needed: "debug" is found in "debug,novamap" but not in "debugger".
    return take_prefix(item, word) && at_item_end(item);
}

const char* next_item(const char* item)
{
    while (!at_item_end(item))
        ++item;
    return *item == ',' ? item + 1 : item;
}

bool option_list_has(const char* list, const char* word)
{
    for (const char* item = list; *item != '\0'; item = next_item(item)) {
        if (item_is(item, word))
            return true;
    }
    return false;
}

} // namespace stub
