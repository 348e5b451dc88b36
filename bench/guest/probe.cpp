// Goes in front of the kernel being measured, and notes how long the boot took to reach it.
// It must stay tiny, or it would make an incompressible kernel's first chunk worth compressing.

#include "bench/guest/counter.h"
#include "examples/program.h"

void program_main(uint32_t /*r0*/, uint32_t /*r1*/, uint32_t /*r2*/, uintptr_t /*address*/)
{
    report_count(instruction_count());
    stop_emulator();
}
