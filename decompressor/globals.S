@ The decompressor's globals, and the GOT through which C++ reaches them (see globals.h).

#include "lib/asm.inc"

        .section .got_table, "aw", %progbits
        .balign 4

@ Link addresses, until head_fixup_and_unpack adds the load offset.
export got
        .word   payload_end
        .word   arena_next
        .word   payload_start
        .word   arena_live_count
        .word   crc32_table
        .word   arena_end
        .word   fatal_error
        .word   unpack_dest
        .word   machine_type
        .word   arena_start

.macro variable name, words=1
        .type   \name, %object
        .size   \name, 4 * \words
\name:  .space  4 * \words
.endm

        .section .decompressor_bss, "aw", %nobits
        .balign 8

        variable arena_end
        variable arena_start
        variable unpack_dest
        variable machine_type
        variable crc32_table, 256
        variable arena_live_count
        variable arena_next
