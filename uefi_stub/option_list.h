// Reading the comma-separated lists that the "efi" and "video" options take.
#pragma once

namespace stub {

[[nodiscard]] bool has_prefix(const char* text, const char* prefix);

// Moves past the prefix if the text starts with it.
[[nodiscard]] bool take_prefix(const char*& text, const char* prefix);

[[nodiscard]] bool at_item_end(const char* text);
[[nodiscard]] bool item_is(const char* item, const char* word);

// After the last item, the list's NUL.
[[nodiscard]] const char* next_item(const char* item);

[[nodiscard]] bool option_list_has(const char* list, const char* word);

} // namespace stub
