@ Cleaning the caches, for each processor family in cpu_cache_table.

#include "decompressor/cache.inc"

@ Assumed of an ARMv4 part that has no cache type register.
#define V4_DEFAULT_CACHE_SIZE 0x10000
#define V4_DEFAULT_LINE_SIZE 32
#define V4_LARGEST_LINE_SIZE 64

@ The operand of DCCISW on the ARM940T.
#define MPU_V4_LAST_SEGMENT (7 << 5)
#define MPU_V4_ONE_SEGMENT (1 << 5)
#define MPU_V4_LAST_INDEX (63 << 26)
#define MPU_V4_ONE_INDEX (1 << 26)

range_start     .req r0
range_end       .req r11

.macro return_if_deferred
        tst     kernel_dest, #CACHES_DEFERRED
        bxne    lr
.endm

        .section .text.cache_clean, "ax", %progbits

@ Writes the range back to memory and makes it visible to instruction fetch. Most families clean
@ the whole cache. While CACHES_DEFERRED is set the data cache is off, and is left alone.
@ In: r0 = start, r1 = end (exclusive), kernel_dest. Clobbers r0-r3, r9-r12. No stack.
@ The family routines below keep this contract.
routine cache_clean_range
        mov     range_end, r1
        mov     r3, #SLOT_CLEAN
        b       cpu_cache_dispatch
end_routine cache_clean_range

@ There is no clean operation: reading a cache's worth of memory evicts every dirty line.
routine mmu_v4_cache_clean
cache_size      .req r2
line_size       .req r10
        return_if_deferred
        mov     cache_size, #V4_DEFAULT_CACHE_SIZE
        mov     line_size, #V4_DEFAULT_LINE_SIZE
        read_cp15 r3, CTR
        teq     r3, main_id                     @ what a missing register reads as
        beq     .Levict

        ubfx    r1, r3, #CTR_V4_DSIZE_SHIFT, #CTR_V4_DSIZE_WIDTH
        mov     cache_size, #1024
        lsl     cache_size, cache_size, r1
        tst     r3, #CTR_V4_DM
        addne   cache_size, cache_size, cache_size, lsr #1
        ubfx    r1, r3, #CTR_V4_DLEN_SHIFT, #CTR_V4_DLEN_WIDTH
        mov     line_size, #8
        lsl     line_size, line_size, r1

.Levict:
        adr     r1, mmu_v4_cache_clean
        bic     r1, r1, #V4_LARGEST_LINE_SIZE - 1
.Levict_line:
        ldr     r3, [r1], line_size
        subs    cache_size, cache_size, line_size
        bhi     .Levict_line

        mov     r0, #0
        write_cp15 r0, ICIALLU
        write_cp15 r0, INVALIDATE_DCACHE
        write_cp15 r0, CP15DSB
        bx      lr
        .unreq  cache_size
        .unreq  line_size
end_routine mmu_v4_cache_clean

routine mmu_v5tej_cache_clean
        return_if_deferred
.Lclean_until_none_dirty:
        read_cp15 APSR_nzcv, TEST_CLEAN_INVALIDATE_DCACHE
        bne     .Lclean_until_none_dirty
        mov     r0, #0
        write_cp15 r0, ICIALLU
        write_cp15 r0, CP15DSB
        bx      lr
end_routine mmu_v5tej_cache_clean

routine mmu_v6_cache_clean
        mov     r0, #0
        tst     kernel_dest, #CACHES_DEFERRED
        write_cp15 r0, CLEAN_INVALIDATE_DCACHE, eq
        write_cp15 r0, ICIALLU
        write_cp15 r0, CLEAN_INVALIDATE_UNIFIED_CACHE, eq
        write_cp15 r0, CP15DSB
        bx      lr
end_routine mmu_v6_cache_clean

routine mmu_v7_cache_clean
line_size       .req r2
last_line       .req r3
zero            .req r10
        allow_cp15_barriers r1
        mov     zero, #0
        tst     kernel_dest, #CACHES_DEFERRED
        bne     .Ldata_clean

        read_cp15 r1, ID_MMFR1
        tst     r1, #ID_MMFR1_L1_HARVARD_MASK
        write_cp15 zero, CLEAN_INVALIDATE_DCACHE, ne
        bne     .Ldata_clean

        read_cp15 r1, CTR
        ubfx    r1, r1, #CTR_DMINLINE_SHIFT, #CTR_DMINLINE_WIDTH
        mov     line_size, #4
        lsl     line_size, line_size, r1
        sub     r1, line_size, #1

        @ An end below the start has wrapped: such a range stops at 4 GiB.
        sub     last_line, range_end, #1
        cmp     range_end, range_start
        mvnlo   last_line, #0
        bic     last_line, last_line, r1
        bic     range_start, range_start, r1
        teq     range_start, range_end
        beq     .Ldata_clean
.Lclean_line:
        write_cp15 range_start, DCCIMVAC
        teq     range_start, last_line
        add     range_start, range_start, line_size
        bne     .Lclean_line

.Ldata_clean:
        write_cp15 zero, CP15DSB                @ the data is in memory before it can be fetched
        write_cp15 zero, ICIALLU
        write_cp15 zero, CP15DSB                @ the invalidation has finished
        write_cp15 zero, CP15ISB                @ nothing fetched before it is executed
        bx      lr
        .unreq  line_size
        .unreq  last_line
        .unreq  zero
end_routine mmu_v7_cache_clean

routine fa526_cache_clean
        return_if_deferred
        mov     r0, #0
        write_cp15 r0, CLEAN_INVALIDATE_DCACHE
        write_cp15 r0, ICIALLU
        write_cp15 r0, CP15DSB
        bx      lr
end_routine fa526_cache_clean

routine mpu_v4_cache_clean
        return_if_deferred
        mov     r1, #MPU_V4_LAST_SEGMENT
.Lclean_segment:
        orr     r0, r1, #MPU_V4_LAST_INDEX
.Lclean_index:
        write_cp15 r0, DCCISW
        subs    r0, r0, #MPU_V4_ONE_INDEX
        bhs     .Lclean_index
        subs    r1, r1, #MPU_V4_ONE_SEGMENT
        bhs     .Lclean_segment

        mov     r0, #0
        write_cp15 r0, ICIALLU
        write_cp15 r0, CP15DSB
        bx      lr
end_routine mpu_v4_cache_clean

routine v3_cache_clean
        return_if_deferred
        mov     r0, #0
        write_cp15 r0, V3_INVALIDATE_CACHE
        bx      lr
end_routine v3_cache_clean
