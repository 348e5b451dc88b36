/*
 * The image's layout. It is linked at 0, so every address here is also a file offset.
 * The C preprocessor reads this first; tools/link-image defines kernel_size and kernel_bss_size.
 */

#include "decompressor/layout.h"

OUTPUT_FORMAT("elf32-littlearm")
ENTRY(image_start)

SECTIONS
{
    .headers 0 : { *(.headers) }

    .text : {
        *(.text.head)
        *(.text.cache_on)

        /* The run that uefi_handover_entry cleans to memory. */
        *(.text.cache_table)
        *(.text.cache_off)
        *(.text.cache_clean)
        cache_clean_end = .;
        *(.text.handover)

        *(.text .text.*)
    }

    .extension_table : { *(.extension_table) }
    .rodata : { *(.rodata .rodata.*) }

    .payload : {
        payload_start = .;
        *(.payload)
        inflated_size_word = .;
        LONG(kernel_size)
        payload_end = .;
    }

    .data ALIGN(SECTION_ALIGNMENT) : {
        data_start = .;
        got_start = .;
        *(.got_table)
        got_end = .;

        /* The linker's own GOT: its reserved words, and the slot that libfdt reads. */
        *(.got.plt .igot.plt)
        stack_guard_slot = .;
        *(.got)
        linker_got_end = .;

        /* The UEFI stub runs before BSS is cleared, so its zero globals lie here too. */
        *(.data .data.* .bss .bss.*)
        data_used_end = .;
        . = ALIGN(DATA_SIZE);
        data_end = .;
    }

    .bss (NOLOAD) : {
        bss_start = .;
        *(.decompressor_bss)
        . = ALIGN(8);
        bss_end = .;
    }

    .stack (NOLOAD) : {
        . += STACK_SIZE;
        stack_end = .;
    }

    /* UEFI firmware allocates only what the headers declare, so they take the arena in. */
    .arena (NOLOAD) : {
        . += ARENA_SIZE;
        pe_image_size = ALIGN(FILE_ALIGNMENT);
    }

    /* The linker offers these whether they are needed or not. */
    .unwanted : { *(.glue_7 .glue_7t .vfp11_veneer .v4_bx .iplt .rel.iplt .rel.got .rel.dyn) }

    /DISCARD/ : { *(.ARM.exidx* .ARM.extab* .note.* .comment) }
}

pe_text_size = ABSOLUTE(data_start) - HEADERS_SIZE;
pe_data_virtual_size = ABSOLUTE(pe_image_size) - ABSOLUTE(data_start);
uefi_kernel_room = UEFI_KERNEL_ROOM;

/*
 * The image moves to (kernel end + margin), aligned down, and the old clean routines run after the
 * copy. At worst the kernel ends one byte into head_fixup_and_unpack and the alignment takes all it
 * can; where the copy would then reach those routines, the margin grows by one more step.
 */
#define STEP RELOCATION_ALIGNMENT
#define IS_SAFE(margin) \
    (ABSOLUTE(head_fixup_and_unpack) + 1 + margin - (STEP - 1) >= ABSOLUTE(cache_clean_end))
startup_span = (ABSOLUTE(jump_to_kernel_end) - ABSOLUTE(head_restart) + STEP) & ~(STEP - 1);
relocation_margin = IS_SAFE(startup_span) ? startup_span : startup_span + STEP;
ASSERT(IS_SAFE(relocation_margin), "a relocation could overwrite code that is still to run")

ASSERT(boot_header == 0x24 && pe_header == 0x40, "a header is out of place")
ASSERT(head_entry == HEADERS_SIZE, "head_entry does not start the code")
ASSERT(head_entry < head_restart && head_restart < head_fixup_and_unpack &&
       head_fixup_and_unpack < head_constants && head_constants_end <= cache_enable,
       "the head is out of order")
ASSERT(cache_enable < mmu_build_section_map && mmu_build_section_map < mmu_enable_common &&
       mmu_enable_common < cpu_cache_dispatch, "the cache-on routines are out of order")
ASSERT(cpu_cache_dispatch < cpu_cache_table && cpu_cache_table < cache_disable &&
       cache_disable < cache_clean_range && cache_clean_range < hyp_return_vectors &&
       hyp_return_vectors < jump_to_kernel && jump_to_kernel < jump_to_kernel_from_hyp &&
       jump_to_kernel_from_hyp < uefi_handover_entry,
       "the run that the hand-over cleans is out of order")
ASSERT(ABSOLUTE(hyp_return_vectors) % HYP_VECTORS_ALIGNMENT == 0 &&
       ABSOLUTE(hyp_vector_table) % HYP_VECTORS_ALIGNMENT == 0, "a HYP vector table is misaligned")
ASSERT(ABSOLUTE(mmu_enable_switch) % 32 == 0, "the MMU switch straddles a cache line")
ASSERT(ABSOLUTE(uefi_entry) % 4 == 0, "uefi_entry is not A32 code")
ASSERT(got_end - got_start == GOT_SLOTS * 4, "the GOT does not have its ten slots")
ASSERT(linker_got_end - stack_guard_slot == 4, "the linker's GOT has a further slot")
ASSERT(data_used_end - data_start <= DATA_SIZE, "the data section is larger than 512 bytes")
ASSERT(ABSOLUTE(bss_start) == ABSOLUTE(data_end), "BSS does not start at the end of the file")
ASSERT(SIZEOF(.unwanted) == 0, "the linker has added veneers or run-time relocations")
