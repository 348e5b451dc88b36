@ A boot loader that does as the test tells it. Its orders are appended to it (see boot_orders).

#include "lib/asm.inc"

#define DIRT 0xDEADBEEF

        .section .text.start, "ax", %progbits

routine _start
        adr     ip, orders
        ldm     ip!, {r0-r4}                    @ source, load address, size, dirty size, mode
.Lcopy:
        ldr     r5, [r0], #4
        str     r5, [r1], #4
        subs    r2, r2, #4
        bhi     .Lcopy

        movw    r5, #:lower16:DIRT
        movt    r5, #:upper16:DIRT
.Ldirty:
        str     r5, [r1], #4
        subs    r3, r3, #4
        bhi     .Ldirty

        @ Interrupts are left unmasked. HYP mode can only be the one that the board starts in.
        ldm     ip, {r0-r3}                     @ r0 to r2, and the entry
        msr     cpsr_c, r4
        bx      r3
end_routine _start
orders:
