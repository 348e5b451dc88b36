#include "tests/qemu/boots.h"

#include <gtest/gtest.h>

#include <cstdio>

kernel_report expect_kernel(qemu& machine, const boot_image& image, uint32_t mode)
{
    machine.console.await("kernel: at ");
    EXPECT_EQ(machine.console.finish(), 0);
    SCOPED_TRACE(machine.console.transcript());

    const std::string& output = machine.console.output();
    kernel_report report = {};
    uint32_t r0 = 0;
    char mmu[4] = {};
    char cache[4] = {};
    EXPECT_EQ(std::sscanf(output.c_str() + output.find("kernel: at "),
                          "kernel: at %x with r0=%x r1=%x r2=%x kernel: %*s mode (cpsr=%x), MMU "
                          "%3[a-z], data cache %3s",
                          &report.address, &r0, &report.r1, &report.r2, &report.cpsr, mmu, cache),
              7);
    EXPECT_EQ(r0, 0U);
    EXPECT_EQ(report.cpsr & 0x3F, mode);
    EXPECT_STREQ(mmu, "off");
    EXPECT_STREQ(cache, "off");
    EXPECT_TRUE(machine.ram.read(report.address, image.kernel.size()) == image.kernel);
    return report;
}

u_boot::u_boot(const board& hardware, const command_line& options)
    : qemu(hardware, command_line{"-bios", "/usr/lib/u-boot/qemu_arm/u-boot.bin"} + options)
{
    console.await("Hit any key");
    console.send(" ");
}

void u_boot::type(const std::string& command)
{
    console.await("\n=> ");
    console.send(command + "\n");
}

edk2::edk2(const fs::path& image, const std::string& load_options, const command_line& options)
    : qemu({.machine = "virt,highmem=off,acpi=off"},
           command_line{
               "-boot", "menu=on,splash-time=0", "-kernel", image, "-append", load_options,
               "-drive", "if=pflash,format=raw,readonly=on,file=/usr/share/AAVMF/AAVMF32_CODE.fd",
               "-drive", "if=pflash,format=raw,snapshot=on,file=/usr/share/AAVMF/AAVMF32_VARS.fd"} +
               options)
{}

command_line fat_volume(const fs::path& directory)
{
    return {"-drive", "format=raw,if=virtio,readonly=on,file=fat:" + directory.string()};
}
