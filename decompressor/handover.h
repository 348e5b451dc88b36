// All that the UEFI stub may use of the decompressor. None of it needs the GOT fixed up.
#pragma once

#include <cstdint>

#include "decompressor/layout.h"

extern "C" {

// The decoded kernel's size: little endian, and not aligned.
[[gnu::visibility("hidden")]] extern const uint8_t inflated_size_word[4];

// Must have run before libfdt is first called.
void install_stack_guard();

// Decodes the kernel to `kernel_dest` and enters it with the tree. The SECTION_MAP_SIZE bytes below
// the destination must be free as well.
[[noreturn]] void uefi_handover_entry(uintptr_t kernel_dest, uintptr_t fdt, uint32_t fdt_size);
}
