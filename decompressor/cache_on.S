@ Turning the caches on, for each processor family in cpu_cache_table.

#include "decompressor/cache.inc"

@ The cacheable window of the section map starts at the map, rounded down to 256 KiB.
#define WINDOW_ALIGNMENT_SHIFT 18
#define WINDOW_SECTIONS 256

#define INSIDE_V4 (SECTION_TYPE | SECTION_B | SECTION_C | SECTION_V4_ONE)
#define INSIDE_V7 (SECTION_TYPE | SECTION_B | SECTION_C)

@ Protection units: region 7 covers the whole address space.
#define REGION_4_GIB_ENABLED 0x3F
#define REGION_7 (1 << 7)
#define REGION_7_FULL_ACCESS (3 << 14)

        .section .text.cache_on, "ax", %progbits

@ Turns the MMU or protection unit and the caches on.
@ In: kernel_dest, with CACHES_DEFERRED clear. Clobbers r0-r3, r6, r9-r12, lr. No stack.
@ The family routines below keep this contract.
routine cache_enable
        mov     r3, #SLOT_ON
        b       cpu_cache_dispatch
end_routine cache_enable

routine mpu_v4_cache_on
        mov     r0, #REGION_4_GIB_ENABLED
        write_cp15 r0, MPU_DATA_REGION_7
        write_cp15 r0, MPU_CODE_REGION_7
        mov     r0, #REGION_7
        write_cp15 r0, MPU_DATA_CACHEABLE
        write_cp15 r0, MPU_CODE_CACHEABLE
        write_cp15 r0, MPU_BUFFERABLE
        mov     r0, #REGION_7_FULL_ACCESS
        write_cp15 r0, MPU_CODE_ACCESS
        write_cp15 r0, MPU_DATA_ACCESS

        mov     r1, #0
        write_cp15 r1, CP15DSB
        write_cp15 r1, ICIALLU
        write_cp15 r1, INVALIDATE_DCACHE
        read_cp15 r0, SCTLR
        orr     r0, r0, #SCTLR_M | SCTLR_C | SCTLR_W | SCTLR_D
        orr     r0, r0, #SCTLR_I
        write_cp15 r0, SCTLR
        write_cp15 r1, ICIALLU
        write_cp15 r1, INVALIDATE_DCACHE
        bx      lr
end_routine mpu_v4_cache_on

routine mpu_v3_cache_on
        mov     r0, #REGION_4_GIB_ENABLED
        write_cp15 r0, MPU_DATA_REGION_7
        mov     r0, #REGION_7
        write_cp15 r0, MPU_DATA_CACHEABLE
        write_cp15 r0, MPU_BUFFERABLE
        mov     r0, #REGION_7_FULL_ACCESS
        write_cp15 r0, MPU_DATA_ACCESS

        mov     r1, #0
        write_cp15 r1, V3_INVALIDATE_CACHE
        read_cp15 r0, SCTLR
        orr     r0, r0, #SCTLR_M | SCTLR_C | SCTLR_W
        write_cp15 r0, SCTLR
        write_cp15 r1, V3_INVALIDATE_CACHE
        bx      lr
end_routine mpu_v3_cache_on

routine mmu_v6_cache_on
        read_cp15 r0, SCTLR
        bic     r0, r0, #SCTLR_A
        orr     r0, r0, #SCTLR_U
        write_cp15 r0, SCTLR
        b       mmu_v4_cache_on
end_routine mmu_v6_cache_on

routine mmu_v4_cache_on
        mov     ip, lr
        mov     r6, #INSIDE_V4
        bl      mmu_build_section_map
        mov     r2, #0
        write_cp15 r2, CP15DSB                  @ the map is in memory before it is walked
        write_cp15 r2, TLBIALL
        read_cp15 r0, SCTLR
        orr     r0, r0, #SCTLR_P | SCTLR_D
        orr     r0, r0, #SCTLR_I | SCTLR_RR
        bl      mmu_enable_common
        write_cp15 r2, TLBIALL
        bx      ip
end_routine mmu_v4_cache_on

routine fa526_cache_on
        mov     ip, lr
        mov     r6, #INSIDE_V4
        bl      mmu_build_section_map
        mov     r2, #0
        write_cp15 r2, INVALIDATE_BOTH_CACHES
        write_cp15 r2, CP15DSB                  @ the map is in memory before it is walked
        write_cp15 r2, TLBIALL
        read_cp15 r0, SCTLR
        orr     r0, r0, #SCTLR_I
        bl      mmu_enable_common
        write_cp15 r2, TLBIALL
        bx      ip
end_routine fa526_cache_on

@ A processor with a protection unit comes here too, and gets only the cache bits.
routine mmu_v7_cache_on
has_mmu         .req r11
        mov     ip, lr
        allow_cp15_barriers r0
        read_cp15 has_mmu, ID_MMFR0
        ands    has_mmu, has_mmu, #ID_MMFR0_VMSA_MASK
        mov     r6, #INSIDE_V7
        blne    mmu_build_section_map

        mov     r2, #0
        write_cp15 r2, CP15DSB                  @ the map is in memory before it is walked
        teq     has_mmu, #0
        write_cp15 r2, TLBIALL, ne

        read_cp15 r0, SCTLR
        bic     r0, r0, #SCTLR_TRE | SCTLR_A
        orr     r0, r0, #SCTLR_C | SCTLR_W | SCTLR_P | SCTLR_CP15BEN
        orr     r0, r0, #SCTLR_I | SCTLR_RR
        orr     r0, r0, #SCTLR_U
        beq     .Lwrite_sctlr

        orr     r0, r0, #SCTLR_M
        write_cp15 r3, TTBR0
        mov     r1, #DACR_DOMAIN_0_CLIENT       @ a manager would ignore execute-never
        write_cp15 r1, DACR
        read_cp15 r1, TTBCR
        bic     r1, r1, #TTBCR_EAE | TTBCR_PD0 | TTBCR_N_MASK
        write_cp15 r1, TTBCR

.Lwrite_sctlr:
        write_cp15 r2, CP15ISB                  @ the table registers hold before the MMU is on
        write_cp15 r0, SCTLR
        read_cp15 r0, SCTLR
        write_cp15 r2, CP15ISB                  @ what follows is fetched through the map
        bx      ip
        .unreq  has_mmu
end_routine mmu_v7_cache_on

@ Gives the section with this number the inside attributes. Clobbers r1.
.macro map_inside number, cond=
        orr\cond r1, inside, \number, lsl #SECTION_SHIFT
        str\cond r1, [map, \number, lsl #2]
.endm

@ Writes a flat map of 1 MiB sections below the kernel: cacheable in a window of 256 MiB from the
@ map upward and around the running code, uncached and (on ARMv7) execute-never elsewhere.
@ In: kernel_dest, r6 = the attributes inside. Out: r3 = the map. Clobbers r0-r2, r9, r10.
routine mmu_build_section_map
map             .req r3
inside          .req r9
        sub     map, kernel_dest, #SECTION_MAP_SIZE
        bic     map, map, #(SECTION_MAP_SIZE - 1) & 0xFF00
        bic     map, map, #(SECTION_MAP_SIZE - 1) & 0x00FF
        orr     inside, r6, #SECTION_AP_FULL

        @ This runs uncached, so the long loop decides nothing: everything starts as outside.
        mov     r0, map
        mov     r1, #SECTION_AP_FULL
        orr     r1, r1, #SECTION_TYPE | SECTION_XN
.Lmap_outside:
        str     r1, [r0], #4
        adds    r1, r1, #SECTION_SIZE
        bcc     .Lmap_outside

        @ Counting in section numbers lets the window stop at 4 GiB without wrapping.
        lsr     r0, map, #WINDOW_ALIGNMENT_SHIFT
        add     r0, r0, #(1 << (SECTION_SHIFT - WINDOW_ALIGNMENT_SHIFT)) - 1
        lsr     r0, r0, #SECTION_SHIFT - WINDOW_ALIGNMENT_SHIFT
        add     r2, r0, #WINDOW_SECTIONS
        cmp     r2, #SECTION_COUNT
        movhi   r2, #SECTION_COUNT
.Lmap_window:
        cmp     r0, r2
        map_inside r0, lo
        add     r0, r0, #1
        blo     .Lmap_window

        @ The code runs from the head, which may lie in the section before this one, into the next.
        run_address r0, head_restart
        lsr     r0, r0, #SECTION_SHIFT
        map_inside r0
        lsr     r0, pc, #SECTION_SHIFT
        map_inside r0
        add     r0, r0, #1
        cmp     r0, #SECTION_COUNT
        map_inside r0, lo
        bx      lr
        .unreq  map
        .unreq  inside
end_routine mmu_build_section_map

@ Switches the MMU of an ARMv4 to ARMv6 part on.
@ In: r0 = the SCTLR value so far, r3 = the section map. Clobbers r0, r1.
routine mmu_enable_common
        orr     r0, r0, #SCTLR_M | SCTLR_C | SCTLR_W
        write_cp15 r3, TTBR0
        mov     r1, #DACR_ALL_MANAGERS
        write_cp15 r1, DACR
        b       mmu_enable_switch

        @ These parts have no barrier. The three instructions share one cache line, and the return
        @ has to wait for the read: its address is lr less the value shifted out to nothing.
        .balign 32
export mmu_enable_switch
        write_cp15 r0, SCTLR
        read_cp15 r0, SCTLR
        sub     pc, lr, r0, lsr #32
end_routine mmu_enable_common
