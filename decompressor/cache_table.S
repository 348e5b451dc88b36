@ Which cache routines serve which processor.

#include "decompressor/cache.inc"

        .section .text.cache_table, "ax", %progbits

@ Jumps into the slot at offset r3 of the first entry that matches this processor; the family
@ routine returns to our caller's caller. Out: main_id. Clobbers r1, r2, ip.
routine cpu_cache_dispatch
        read_cp15 main_id, MIDR
        adr     ip, cpu_cache_table - CPU_CACHE_ENTRY_SIZE
.Lnext_entry:
        ldr     r1, [ip, #CPU_CACHE_ENTRY_SIZE]!
        ldr     r2, [ip, #4]
        eor     r1, r1, main_id
        tst     r1, r2
        bne     .Lnext_entry
        add     pc, ip, r3
end_routine cpu_cache_dispatch

.macro cpu_cache_entry match, mask, on=none, off=none, clean=none
        .word   \match, \mask
        .irp    slot, \on, \off, \clean
        .ifc    \slot, none
        bx      lr
        .else
        b       \slot
        .endif
        .endr
.endm

export cpu_cache_table
        @ ARM6 generation
        cpu_cache_entry 0x41000000, 0xFF00F000
        @ ARM7, ARM710
        cpu_cache_entry 0x41007000, 0xFFF8FE00
        @ ARM720T, whose cache writes through
        cpu_cache_entry 0x41807200, 0xFFFFFF00, \
                        mmu_v4_cache_on, mmu_v4_cache_off
        @ ARM740T
        cpu_cache_entry 0x41007400, 0xFF00FF00, \
                        mpu_v3_cache_on, mpu_v3_cache_off, v3_cache_clean
        @ ARM940T, ARM946E-S
        cpu_cache_entry 0x41009400, 0xFF00FF00, \
                        mpu_v4_cache_on, mpu_v4_cache_off, mpu_v4_cache_clean
        @ ARM926EJ-S
        cpu_cache_entry 0x41069260, 0xFF0FFFF0, \
                        mmu_v4_cache_on, mmu_v4_cache_off, mmu_v5tej_cache_clean
        @ The rest of the ARM7 generation
        cpu_cache_entry 0x00007000, 0x0000F000
        @ StrongARM SA-110, SA-1100
        cpu_cache_entry 0x4401A100, 0xFFFFFFE0, \
                        mmu_v4_cache_on, mmu_v4_cache_off, mmu_v4_cache_clean
        @ StrongARM SA-1110
        cpu_cache_entry 0x6901B110, 0xFFFFFFF0, \
                        mmu_v4_cache_on, mmu_v4_cache_off, mmu_v4_cache_clean
        @ Marvell, parts 0x690 to 0x69F
        cpu_cache_entry 0x56056900, 0xFFFFFF00, \
                        mmu_v4_cache_on, mmu_v4_cache_off, mmu_v4_cache_clean
        @ Marvell, parts 0x800 to 0x8FF
        cpu_cache_entry 0x56158000, 0xFFFFF000, \
                        mmu_v4_cache_on, mmu_v4_cache_off, mmu_v5tej_cache_clean
        @ Marvell, any other ARMv5TE part
        cpu_cache_entry 0x56050000, 0xFF0F0000, \
                        mmu_v4_cache_on, mmu_v4_cache_off, mmu_v5tej_cache_clean
        @ Faraday FA526
        cpu_cache_entry 0x66015261, 0xFF01FFF1, \
                        fa526_cache_on, mmu_v4_cache_off, fa526_cache_clean
        @ ARMv4T
        cpu_cache_entry 0x00020000, 0x000F0000, \
                        mmu_v4_cache_on, mmu_v4_cache_off, mmu_v4_cache_clean
        @ ARMv5TE
        cpu_cache_entry 0x00050000, 0x000F0000, \
                        mmu_v4_cache_on, mmu_v4_cache_off, mmu_v4_cache_clean
        @ ARMv5TEJ
        cpu_cache_entry 0x00060000, 0x000F0000, \
                        mmu_v4_cache_on, mmu_v4_cache_off, mmu_v5tej_cache_clean
        @ ARMv6: ARM11
        cpu_cache_entry 0x0007B000, 0x000FF000, \
                        mmu_v6_cache_on, mmu_v4_cache_off, mmu_v6_cache_clean
        @ ARMv7, and all else that uses the CPUID scheme
        cpu_cache_entry 0x000F0000, 0x000F0000, \
                        mmu_v7_cache_on, mmu_v7_cache_off, mmu_v7_cache_clean
        @ An unknown processor decodes uncached
        cpu_cache_entry 0x00000000, 0x00000000
