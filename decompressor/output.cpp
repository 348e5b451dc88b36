#include "decompressor/output.h"

#include "lib/environment.h"

// Weak, so that the compiler can neither inline it nor drop the calls to it.
[[gnu::weak]] void output_hook(char /*character*/) {}

void put_string(const char* text)
{
    for (; *text != '\0'; ++text)
        output_hook(*text);
}

void fatal_error(const char* message)
{
    put_string("\n\n");
    put_string(message);
    put_string("\n\n -- System halted");
    for (;;)
        asm volatile(""); // without a side effect C++ may assume that the loop ends
}
