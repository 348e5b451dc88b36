#include "examples/program.h"

#include "lib/arm.h"
#include "uefi_stub/format.h"

namespace {

void semihosting_call(uint32_t operation, uintptr_t argument)
{
    register uint32_t r0 asm("r0") = operation;
    register uintptr_t r1 asm("r1") = argument;
    asm volatile("svc %2" : "+r"(r0) : "r"(r1), "i"(SEMIHOSTING_SVC) : "memory");
}

} // namespace

void print(const char* format, ...)
{
    char text[1280]; // the longest command line fits
    va_list arguments;
    va_start(arguments, format);
    stub::vsnprintf(text, sizeof(text), format, arguments);
    va_end(arguments);
    semihosting_call(SEMIHOSTING_WRITE0, reinterpret_cast<uintptr_t>(text));
}

void stop_emulator()
{
    for (;;)
        semihosting_call(SEMIHOSTING_EXIT, SEMIHOSTING_APPLICATION_EXIT);
}
