// The sizes that shape the image and its memory. Assembly, C++ and the link script all read this
// file, hence the macros.
#pragma once

#define HEADERS_SIZE 0x1000
#define SECTION_ALIGNMENT 0x1000
#define FILE_ALIGNMENT 0x200
#define DATA_SIZE 0x200
#define GOT_SLOTS 10
#define STACK_SIZE 0x1000
#define ARENA_SIZE 0x10000

// The kernel lies this far above the start of RAM, with the section map right below it.
#define KERNEL_OFFSET 0x8000
#define SECTION_MAP_SIZE 0x4000

// Without a device tree to say otherwise, RAM starts at the multiple of this below the image.
#define RAM_GUESS_ALIGNMENT 0x8000000

// The image moves to a multiple of RELOCATION_ALIGNMENT, RELOCATION_BLOCK bytes at a time.
#define RELOCATION_ALIGNMENT 256
#define RELOCATION_BLOCK 32

#define HYP_VECTORS_ALIGNMENT 32

// What the UEFI stub reserves for the kernel, and how much of that lies below the kernel.
#define UEFI_RESERVE_SIZE 0x2000000
#define UEFI_RESERVE_BELOW_KERNEL 0x5000
#define UEFI_KERNEL_ROOM (UEFI_RESERVE_SIZE - UEFI_RESERVE_BELOW_KERNEL)
