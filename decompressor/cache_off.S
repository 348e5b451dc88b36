@ Turning the caches off, for each processor family in cpu_cache_table.

#include "decompressor/cache.inc"

@ Leaves r0 = 0, the operand of the maintenance operations that follow.
.macro clear_sctlr bits
        read_cp15 r0, SCTLR
        bic     r0, r0, #\bits
        write_cp15 r0, SCTLR
        mov     r0, #0
.endm

        .section .text.cache_off, "ax", %progbits

@ Turns the MMU or protection unit and the data cache off; the instruction cache stays as it is.
@ Call cache_clean_range first: it saves what must survive, and allows the CP15 barriers.
@ Clobbers r0-r3, r9, ip. No stack. The family routines below keep this contract.
routine cache_disable
        mov     r3, #SLOT_OFF
        b       cpu_cache_dispatch
end_routine cache_disable

routine mmu_v4_cache_off
        clear_sctlr (SCTLR_M | SCTLR_C | SCTLR_W)
        write_cp15 r0, INVALIDATE_BOTH_CACHES
        write_cp15 r0, TLBIALL
        bx      lr
end_routine mmu_v4_cache_off

routine mmu_v7_cache_off
        clear_sctlr (SCTLR_M | SCTLR_C)
        write_cp15 r0, TLBIALL
        write_cp15 r0, BPIALL
        write_cp15 r0, CP15DSB                  @ both invalidations have finished
        write_cp15 r0, CP15ISB                  @ what follows is fetched with the MMU off
        bx      lr
end_routine mmu_v7_cache_off

routine mpu_v4_cache_off
        clear_sctlr (SCTLR_M | SCTLR_C | SCTLR_W)
        write_cp15 r0, CP15DSB
        write_cp15 r0, INVALIDATE_DCACHE
        write_cp15 r0, ICIALLU
        bx      lr
end_routine mpu_v4_cache_off

routine mpu_v3_cache_off
        clear_sctlr (SCTLR_M | SCTLR_C | SCTLR_W)
        write_cp15 r0, V3_INVALIDATE_CACHE
        bx      lr
end_routine mpu_v3_cache_off
