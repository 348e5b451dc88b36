// Messages on the firmware's text console. A console that fails never stops the boot.
#pragma once

#include "uefi_stub/uefi/base.h"

// A format that starts with one of these has a level. Macros, so that they join the literal.
#define LOG_ERROR "\0013"
#define LOG_WARNING "\0014"
#define LOG_INFO "\0016"
#define LOG_DEBUG "\0017"

namespace stub {

// Shows a message whose level is below log_threshold, behind "EFI stub: ", and any text without a
// level as it is. Returns the text's length, 0 when it is not shown, or -1 when it was cut.
int log_printf(const char* format, ...);

// Takes UTF-8, in which a byte that is not well formed stands for itself. "\n" goes out as CR LF.
void console_puts(const char* text);

EFI_STATUS console_write_ucs2(const char16_t* text);

} // namespace stub
