@ The way out into the kernel, and the UEFI stub's way in. All of it may run after the caches have
@ gone off, so the link script keeps it in one run with the cache-off and clean routines, and
@ uefi_handover_entry cleans that run to memory first.

#include "decompressor/startup.inc"

#define MACHINE_TYPE_NONE 0xFFFFFFFF

        .section .text.handover, "ax", %progbits

@ The last HYP vectors of a boot: either kind of HVC enters the kernel.
        .balign HYP_VECTORS_ALIGNMENT
routine hyp_return_vectors
        b       .                               @ unused
        b       .                               @ undefined instruction
        b       jump_to_kernel_from_hyp         @ HVC in HYP mode
        b       .                               @ prefetch abort
        b       .                               @ data abort
        b       jump_to_kernel                  @ HVC from Supervisor mode
        b       .                               @ IRQ
        b       .                               @ FIQ
end_routine hyp_return_vectors

@ Enters the kernel in ARM state and the current mode: r0 = 0, r1 = machine type, r2 = boot data.
routine jump_to_kernel
        mov     r0, #0
        mov     r1, machine_type
        mov     r2, boot_data_ptr
        bx      kernel_dest
end_routine jump_to_kernel
export jump_to_kernel_end

@ The same, for a boot that ran in HYP mode all along, under the firmware's HYP MMU.
routine jump_to_kernel_from_hyp
        read_cp15 r0, HSCTLR
        bic     r0, r0, #SCTLR_M | SCTLR_C
        write_cp15 r0, HSCTLR
        isb                                     @ the kernel is fetched with the MMU off
        b       jump_to_kernel
end_routine jump_to_kernel_from_hyp

@ In: r0 = kernel destination, r1 = device tree, r2 = its size; Supervisor or HYP mode; the MMU
@ off, or on over an identity map. Does not use the caller's stack and does not return.
routine uefi_handover_entry
tree_size       .req r5
        mov     kernel_dest, r0
        mov     boot_data_ptr, r1
        mov     tree_size, r2

        run_address r0, cpu_cache_dispatch
        adr     r1, uefi_handover_end
        bl      cache_clean_range

        mrs     r0, cpsr
        msr     spsr_cxsf, r0
        test_hyp_mode r0
        beq     .Lin_hyp_mode
        read_cp15 r0, SCTLR
        tst     r0, #SCTLR_M
        orreq   kernel_dest, kernel_dest, #CACHES_DEFERRED
        b       .Lmode_settled

.Lin_hyp_mode:
        read_cp15 r0, HSCTLR
        tst     r0, #SCTLR_M
        beq     .Lleave_hyp_mode

        @ The firmware's map and caches serve us well: stay, and take the final HVC in ARM state.
        bic     r0, r0, #SCTLR_TE
        write_cp15 r0, HSCTLR
        adr     r0, hyp_return_vectors
        write_cp15 r0, HVBAR
        isb                                     @ both hold for the next exception
        b       .Lmode_settled

.Lleave_hyp_mode:
        @ Our own section map can only be used from Supervisor mode.
        mov     r6, kernel_dest
        bl      hyp_entry_setup
        enter_supervisor_mode
        mov     r0, #PSR_MODE_HYP
        msr     spsr_cxsf, r0
        orr     kernel_dest, r6, #CACHES_DEFERRED

.Lmode_settled:
        mov     r0, boot_data_ptr
        add     r1, r0, tree_size
        bl      cache_clean_range
        .unreq  tree_size

        load_relative r0, .Lstack_top_distance
        use_stack r0
        mov     machine_type, #MACHINE_TYPE_NONE
        b       head_fixup_and_unpack

.Lstack_top_distance:
        .word   stack_end - .
end_routine uefi_handover_entry
export uefi_handover_end
