// Real boots: the firmware to start from, and what the example kernel says when it is reached.
#pragma once

#include "tests/support/image.h"
#include "tests/support/qemu.h"

inline constexpr uint32_t svc_mode = 0x13;
inline constexpr uint32_t hyp_mode = 0x1A;
inline constexpr uint32_t no_machine_type = 0xFFFFFFFF;

inline const board hyp_board = {.machine = "virt,virtualization=on"};

struct kernel_report {
    uint32_t address;
    uint32_t r1;
    uint32_t r2;
    uint32_t cpsr;
};

// Waits for the end of the boot, and checks what holds for every kernel entry: the exact bytes,
// r0 = 0, ARM state in this mode, and the MMU and the data cache off.
kernel_report expect_kernel(qemu& machine, const boot_image& image, uint32_t mode);

// Stopped at its prompt.
class u_boot : public qemu {
public:
    u_boot(const board& hardware, const command_line& options);

    // Waits for the prompt, and types.
    void type(const std::string& command);
};

// Starts the image with these load options, as soon as it can.
class edk2 : public qemu {
public:
    edk2(const fs::path& image, const std::string& load_options, const command_line& options = {});
};

// A FAT volume with the directory's files.
command_line fat_volume(const fs::path& directory);
