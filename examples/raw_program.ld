/* A program that is one run of bytes and starts at its first. */
ENTRY(_start)

SECTIONS
{
    .text 0 : { KEEP(*(.text.start)) *(.text .text.*) }
    .rodata : { *(.rodata .rodata.*) }
    .data : { *(.data .data.* .got .got.plt .bss .bss.*) }
    /DISCARD/ : { *(.ARM.exidx* .ARM.extab* .note.*) }
}
