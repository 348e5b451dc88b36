// libfdt comes built with the stack protector, and finds its guard value through the one slot of
// the linker's own GOT. It is called before any fix-up, so each entry fills that slot itself.

#include "decompressor/handover.h"
#include "lib/environment.h"

extern "C" {

// No entropy is to be had this early. These bytes end a runaway string copy: NUL, LF, 0xFF, CR.
extern const uint32_t __stack_chk_guard = 0x0DFF0A00;

// From the link script.
[[gnu::visibility("hidden")]] extern const uint32_t* stack_guard_slot;

void install_stack_guard()
{
    stack_guard_slot = &__stack_chk_guard;
}

[[noreturn]] void __stack_chk_fail()
{
    fatal_error("stack smashing detected");
}
}
