// A kernel that reads the command register of the PCI bridge in slot 5 of QEMU's virt board.

#include "examples/program.h"

void program_main(uint32_t /*r0*/, uint32_t /*r1*/, uint32_t /*r2*/, uintptr_t /*address*/)
{
    constexpr uintptr_t configuration_space = 0x3F000000 + (5 << 15);
    const uint16_t command = *reinterpret_cast<volatile uint16_t*>(configuration_space + 4);
    print("bridge: memory %u, bus master %u\n", command >> 1 & 1, command >> 2 & 1);
    stop_emulator();
}
