@ The boot loader's road into the decompressor, and the tail that it shares with the UEFI road.
@
@ Nothing here needs the GOT or a stack. C++ can be called once sp is set, and can reach the
@ decompressor's globals once head_fixup_and_unpack has fixed up the GOT and cleared BSS.

#include "decompressor/startup.inc"

@ A destination less than this far above the end of BSS could put the section map on the image.
#define DEFERRAL_REACH (SECTION_MAP_SIZE + 0x100000)

@ reg = the decoded kernel's size. The word follows the stream unaligned. Clobbers r0, ip.
.macro load_kernel_size reg
        load_relative r0, size_word_distance
        ldrb    \reg, [r0]
        .irp    byte, 1, 2, 3
        ldrb    ip, [r0, #\byte]
        orr     \reg, \reg, ip, lsl #8 * \byte
        .endr
.endm

        .section .text.head, "ax", %progbits

@ Settles the processor mode, places the kernel, and turns the caches on if that is safe yet.
@ In: r1 = machine type, r2 = boot data; MMU off, any mode. Runs on into head_restart.
routine head_entry
        @ FIQ mode banks r8 to r12, so until we have left it everything stays below them.
        mrs     r5, cpsr
        bl      hyp_entry_setup
        mov     machine_type, r1
        mov     r6, r2

        mrs     r0, cpsr
        tst     r0, #PSR_MODE_PRIVILEGED
        moveq   r0, #SEMIHOSTING_ENTER_SVC
        svceq   #SEMIHOSTING_SVC
        enter_supervisor_mode
        msr     spsr_cxsf, r5
        mov     boot_data_ptr, r6

        load_relative r0, stack_top_distance
        use_stack r0
        bl      install_stack_guard
        and     r0, pc, #-RAM_GUESS_ALIGNMENT
        mov     r1, boot_data_ptr
        bl      resolve_memory_start
        add     kernel_dest, r0, #KERNEL_OFFSET

        @ cache_enable writes the section map below the kernel. That is harmless over code that has
        @ already run and beyond the arena; in between it must wait until the image has moved.
        adr     r0, head_restart - 8            @ all below has run by the time of the call
        ldr     r1, deferral_headroom
        subs    r0, kernel_dest, r0
        cmphi   r1, r0
        orrhi   kernel_dest, kernel_dest, #CACHES_DEFERRED
        blls    cache_enable
end_routine head_entry

@ Moves the image above the kernel if the kernel would overwrite any of it that is still needed.
@ The copy comes through here again, and passes. Runs on into head_fixup_and_unpack.
routine head_restart
kernel_end      .req r9
        load_relative r2, stack_top_distance
        use_stack r2
        load_kernel_size r1
        bic     r0, kernel_dest, #CACHES_DEFERRED
        add     kernel_end, r0, r1

        subs    r0, r0, r2
        cmphs   r0, #ARENA_SIZE + SECTION_MAP_SIZE
        bhs     head_fixup_and_unpack           @ the kernel and its map lie above the arena
        adr     r0, head_fixup_and_unpack
        cmp     kernel_end, r0
        bls     head_fixup_and_unpack           @ the kernel ends below all that is still to run

offset          .req r6
source_start    .req r10
        ldr     r0, relocation_margin_word
        add     r0, kernel_end, r0
        bic     r0, r0, #RELOCATION_ALIGNMENT - 1
        adr     source_start, head_restart
        bic     source_start, source_start, #RELOCATION_BLOCK - 1
        sub     offset, r0, source_start

        @ The copy may land on the HYP vectors in use, so switch while they can still take the call.
        test_entered_in_hyp
        bne     .Lcopy
        run_address r0, hyp_vector_table
        add     r0, r0, offset
        bl      hyp_set_vector_base

.Lcopy:
        @ Highest block first, since the copy may overlap the source from above.
        adr     r0, stack_top_distance
        ldr     lr, data_end_distance
        add     lr, r0, lr
        add     lr, lr, #RELOCATION_BLOCK - 1
        bic     lr, lr, #RELOCATION_BLOCK - 1
        add     ip, lr, offset
.Lcopy_block:
        ldmdb   lr!, {r0-r3, r5, r6, r9, r11}
        cmp     lr, source_start
        stmdb   ip!, {r0-r3, r5, r6, r9, r11}
        bhi     .Lcopy_block

        @ The loop needed every register, and has left ip at the start of the copy.
        sub     offset, ip, source_start
        mov     r0, ip
        load_relative r1, stack_top_distance
        add     r1, r1, offset
        bl      cache_clean_range
        adr     r0, head_restart
        add     pc, r0, offset
        .unreq  offset
        .unreq  kernel_end
        .unreq  source_start
end_routine head_restart

@ Readies the image for C++, decodes the kernel and enters it. From here on nothing lower in the
@ image runs again, and the kernel may overwrite it.
@ In: kernel_dest, machine_type, boot_data_ptr, sp, and the entry mode in the SPSR.
routine head_fixup_and_unpack
load_offset     .req r0
        adr     load_offset, head_constants
        ldm     load_offset, {r1-r3, r9, r10}   @ the five link addresses
        subs    load_offset, load_offset, r1
        beq     .Lclear_bss
        .irp    bound, r2, r3, r9, r10
        add     \bound, \bound, load_offset
        .endr
.Lfix_slot:
        ldr     r1, [r9]
        add     r1, r1, load_offset
        str     r1, [r9], #4
        cmp     r9, r10
        blo     .Lfix_slot
        .unreq  load_offset

.Lclear_bss:
        mov     r0, #0
        mov     r1, #0
.Lclear_pair:
        stm     r2!, {r0, r1}
        cmp     r2, r3
        blo     .Lclear_pair

        tst     kernel_dest, #CACHES_DEFERRED
        bic     kernel_dest, kernel_dest, #CACHES_DEFERRED
        blne    cache_enable

        mov     r0, kernel_dest
        load_relative r1, stack_top_distance
        add     r2, r1, #ARENA_SIZE
        mov     r3, machine_type
        bl      unpack_kernel

        load_kernel_size r1
        mov     r0, kernel_dest
        add     r1, r0, r1
        bl      cache_clean_range
        bl      cache_disable

        test_entered_in_hyp
        bne     jump_to_kernel

        @ If we never left HYP mode, the first of these two calls already enters the kernel.
        run_address r0, hyp_return_vectors
        bl      hyp_set_vector_base
        hvc     #0
        b       .
end_routine head_fixup_and_unpack

export head_constants
        .word   head_constants
        .word   bss_start, bss_end
        .word   got_start, got_end
stack_top_distance:
        .word   stack_end - .
data_end_distance:
        .word   data_end - stack_top_distance
deferral_headroom:
        .word   bss_end - head_restart + DEFERRAL_REACH
size_word_distance:
        .word   inflated_size_word - .
relocation_margin_word:
        .word   relocation_margin               @ worked out by the link script
export head_constants_end
