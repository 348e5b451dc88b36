@ Keeps a way back into HYP mode while the decompressor works in Supervisor mode.

#include "decompressor/startup.inc"

@ HVC function: r1 = the new vector base. Answers r0 = 0.
#define HYP_CALL_SET_VECTOR_BASE 0

        .section .text.hyp_stub, "ax", %progbits

        .balign HYP_VECTORS_ALIGNMENT
routine hyp_vector_table
        b       .                               @ unused
        b       .                               @ undefined instruction
        b       .                               @ HVC in HYP mode
        b       .                               @ prefetch abort
        b       .                               @ data abort
        b       hyp_call_handler                @ HVC from Supervisor mode
        b       .                               @ IRQ
        b       .                               @ FIQ
end_routine hyp_vector_table

@ In: r0 = function, r1 = argument. Changes no register: the one function's number is also its
@ answer, and any other number comes back undone and non-zero.
routine hyp_call_handler
        teq     r0, #HYP_CALL_SET_VECTOR_BASE
        write_cp15 r1, HVBAR, eq
        eret
end_routine hyp_call_handler

@ In: r0 = the new HYP vector base. Clobbers r0, r1. No stack.
routine hyp_set_vector_base
        mov     r1, r0
        mov     r0, #HYP_CALL_SET_VECTOR_BASE
        hvc     #0
        bx      lr
end_routine hyp_set_vector_base

@ In HYP mode, installs hyp_vector_table and takes the hypervisor out of the way of the lower
@ modes. In any other mode, does nothing. Clobbers r4, r7. No stack.
routine hyp_entry_setup
        mrs     r4, cpsr
        test_hyp_mode r4
        bxne    lr

        adr     r7, hyp_vector_table
        write_cp15 r7, HVBAR

        @ No traps, no second stage of translation, and the HYP MMU and caches off.
        mov     r7, #0
        write_cp15 r7, HCR
        write_cp15 r7, HCPTR
        write_cp15 r7, HSTR
        write_cp15 r7, HSCTLR
        read_cp15 r7, HDCR
        and     r7, r7, #HDCR_HPMN_MASK
        write_cp15 r7, HDCR

        @ Nobody has had to set up the Supervisor side yet.
        read_cp15 r7, SCTLR
        orr     r7, r7, #SCTLR_CP15BEN
        bic     r7, r7, #SCTLR_ITD | SCTLR_SED
        bic     r7, r7, #SCTLR_WXN | SCTLR_UWXN
        write_cp15 r7, SCTLR

        @ Supervisor mode reads these two in place of the real identification registers.
        read_cp15 r7, MIDR
        write_cp15 r7, VPIDR
        read_cp15 r7, MPIDR
        write_cp15 r7, VMPIDR

        read_cp15 r7, ID_PFR1
        tst     r7, #ID_PFR1_GIC_MASK
        bxeq    lr

        @ The secure side may refuse the GIC's system registers; ICH_HCR is out of reach then.
        read_cp15 r7, ICC_HSRE
        orr     r7, r7, #ICC_HSRE_SRE | ICC_HSRE_ENABLE
        write_cp15 r7, ICC_HSRE
        isb                                     @ the read below sees whether the write held
        read_cp15 r7, ICC_HSRE
        tst     r7, #ICC_HSRE_SRE
        mov     r7, #0
        write_cp15 r7, ICH_HCR, ne
        bx      lr
end_routine hyp_entry_setup
