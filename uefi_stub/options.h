// The options on the command line that the stub itself obeys.
#pragma once

#include "uefi_stub/uefi/base.h"

namespace stub {

// Applies them, left to right, to settings.h and video_req. The line, which may be null, stays as
// it is. Fails only for lack of memory, with nothing applied.
EFI_STATUS parse_stub_options(const char* command_line);

// Cuts the token at `text` in place into a parameter and a value, which is null without an equals
// sign. Returns where the next token starts.
char* split_next_arg(char* text, char** parameter, char** value);

} // namespace stub
