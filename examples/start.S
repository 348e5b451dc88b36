@ The first instructions of a small program that runs wherever it is put.

#include "lib/asm.inc"

        .section .text.start, "ax", %progbits

@ Passes r0 to r2 on as they came, and the program's address in r3. The stack is the memory below,
@ which for a kernel has just served as the section map.
routine _start
        adr     r3, _start
        mov     sp, r3
        b       program_main
end_routine _start
