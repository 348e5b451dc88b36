#include "tests/support/qemu.h"

qemu::qemu(const board& hardware, const command_line& options)
    : ram(hardware.ram_base, hardware.ram_size, work_ / "ram"),
      console(
          command_line{
              "qemu-system-arm", "-M", hardware.machine + ",memory-backend=ram", "-cpu",
              hardware.cpu, "-m", std::to_string(hardware.ram_size >> 20), "-object",
              "memory-backend-file,id=ram,share=on,size=" + std::to_string(hardware.ram_size) +
                  ",mem-path=" + (work_ / "ram").string(),
              "-nic", "none", "-display", "none", "-serial", "stdio", "-semihosting"} +
              options,
          std::chrono::seconds(60))
{}

command_line preload(const fs::path& file, uint32_t address)
{
    return {"-device", "loader,force-raw=on,addr=" + hex(address) + ",file=" + file.string()};
}
