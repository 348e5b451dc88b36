@ What loaders read: the entry words, the headers and the extension table. The image is linked at
@ 0, so a symbol's value is also its file offset and its PE/COFF relative address.

#include "decompressor/layout.h"
#include "lib/asm.inc"

#define BOOT_HEADER_MAGIC 0x016F2818
#define BOOT_HEADER_LITTLE_ENDIAN 0x04030201
#define BOOT_HEADER_HAS_EXTENSIONS 0x45454545
#define EXTENSION_KERNEL_SIZES 0x5A534C4B

#define IMAGE_FILE_MACHINE_THUMB 0x01C2
#define IMAGE_FILE_EXECUTABLE_IMAGE 0x0002
#define IMAGE_FILE_LINE_NUMS_STRIPPED 0x0004
#define IMAGE_FILE_32BIT_MACHINE 0x0100
#define IMAGE_FILE_DEBUG_STRIPPED 0x0200
#define IMAGE_OPTIONAL_HEADER_PE32 0x010B
#define IMAGE_SUBSYSTEM_EFI_APPLICATION 10
#define IMAGE_SCN_CNT_CODE 0x00000020
#define IMAGE_SCN_CNT_INITIALIZED_DATA 0x00000040
#define IMAGE_SCN_MEM_EXECUTE 0x20000000
#define IMAGE_SCN_MEM_READ 0x40000000
#define IMAGE_SCN_MEM_WRITE 0x80000000

@ Enough to reach the certificate table, which a signing tool fills in, and the relocations.
#define DATA_DIRECTORIES 6

        .section .headers, "ax", %progbits

@ The boot loader's entry: ARM state, MMU off, any mode; r1 = machine type, r2 = boot data.
routine image_start
        @ This instruction's first two bytes spell "MZ". The second one undoes the first.
        eor     r5, r5, #0x4D000
        eor     r5, r5, #0x4D000
        .rept   6
        mov     r0, r0
        .endr
        b       head_entry
end_routine image_start

export boot_header
        .word   BOOT_HEADER_MAGIC
        .word   0                               @ link address: the image runs anywhere
        .word   data_end                        @ length of the file
        .word   BOOT_HEADER_LITTLE_ENDIAN
        .word   BOOT_HEADER_HAS_EXTENSIONS
        .word   image_extension_table
        .word   pe_header - image_start         @ doubles as the DOS header's e_lfanew

export pe_header
        .ascii  "PE\0\0"
        .short  IMAGE_FILE_MACHINE_THUMB        @ Machine: UEFI's number for 32-bit ARM
        .short  2                               @ NumberOfSections
        .word   0                               @ TimeDateStamp
        .word   0                               @ PointerToSymbolTable
        .word   0                               @ NumberOfSymbols
        .short  section_table - optional_header @ SizeOfOptionalHeader
        .short  IMAGE_FILE_EXECUTABLE_IMAGE | IMAGE_FILE_LINE_NUMS_STRIPPED | \
                IMAGE_FILE_32BIT_MACHINE | IMAGE_FILE_DEBUG_STRIPPED

optional_header:
        .short  IMAGE_OPTIONAL_HEADER_PE32      @ Magic
        .byte   2, 20                           @ Major and MinorLinkerVersion
        .word   pe_text_size                    @ SizeOfCode
        .word   pe_data_virtual_size            @ SizeOfInitializedData
        .word   0                               @ SizeOfUninitializedData
        .word   uefi_entry                      @ AddressOfEntryPoint
        .word   HEADERS_SIZE                    @ BaseOfCode
        .word   data_start                      @ BaseOfData
        .word   0                               @ ImageBase
        .word   SECTION_ALIGNMENT               @ SectionAlignment
        .word   FILE_ALIGNMENT                  @ FileAlignment
        .short  0, 0                            @ Major and MinorOperatingSystemVersion
        .short  1, 0                            @ Major and MinorImageVersion
        .short  0, 0                            @ Major and MinorSubsystemVersion
        .word   0                               @ Win32VersionValue
        .word   pe_image_size                   @ SizeOfImage
        .word   HEADERS_SIZE                    @ SizeOfHeaders
        .word   0                               @ CheckSum
        .short  IMAGE_SUBSYSTEM_EFI_APPLICATION @ Subsystem
        .short  0                               @ DllCharacteristics
        .word   0, 0                            @ SizeOfStackReserve and Commit
        .word   0, 0                            @ SizeOfHeapReserve and Commit
        .word   0                               @ LoaderFlags
        .word   DATA_DIRECTORIES                @ NumberOfRvaAndSizes
        .fill   DATA_DIRECTORIES * 2, 4, 0

.macro pe_section name, start, virtual_size, file_size, characteristics
.Lname\@:
        .ascii  "\name"
        .org    .Lname\@ + 8
        .word   \virtual_size                   @ VirtualSize
        .word   \start                          @ VirtualAddress
        .word   \file_size                      @ SizeOfRawData
        .word   \start                          @ PointerToRawData
        .word   0, 0                            @ PointerToRelocations and Linenumbers
        .short  0, 0                            @ NumberOfRelocations and Linenumbers
        .word   \characteristics
.endm

section_table:
        pe_section .text, HEADERS_SIZE, pe_text_size, pe_text_size, \
                   (IMAGE_SCN_CNT_CODE | IMAGE_SCN_MEM_EXECUTE | IMAGE_SCN_MEM_READ)
        pe_section .data, data_start, pe_data_virtual_size, DATA_SIZE, \
                   (IMAGE_SCN_CNT_INITIALIZED_DATA | IMAGE_SCN_MEM_READ | IMAGE_SCN_MEM_WRITE)

        .org    HEADERS_SIZE

        .section .extension_table, "a", %progbits
        .balign 4

@ Tagged records that help a boot loader pick a load address clear of the kernel.
export image_extension_table
        .word   (.Lrecord_end - .) / 4
        .word   EXTENSION_KERNEL_SIZES
        .word   inflated_size_word
        .word   kernel_bss_size
        .word   KERNEL_OFFSET
        .word   ARENA_SIZE
.Lrecord_end:
        .word   0                               @ no further record
