// The one way in which tests and the benchmark run QEMU.
#pragma once

#include "tests/support/data.h"
#include "tests/support/process.h"

struct board {
    std::string machine = "virt";
    std::string cpu = "cortex-a15";
    uint32_t ram_base = 0x40000000;
    uint32_t ram_size = 256 << 20;
};

// The serial line and semihosting are the process's input and output. The guest's RAM is shared
// with us, and stays readable after the guest has stopped the emulator.
class qemu {
public:
    qemu(const board& hardware, const command_line& options);

private:
    temp_directory work_;

public:
    guest_memory ram;
    child_process console;
};

// Options that put a file into RAM before the first instruction.
command_line preload(const fs::path& file, uint32_t address);
