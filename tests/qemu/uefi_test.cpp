// The UEFI road, on EDK II and U-Boot, as the kernel finds it.

#include <gmock/gmock.h>

#include <algorithm>

#include <thread>

#include "tests/qemu/boots.h"
#include "tests/support/kernel_view.h"
#include "tests/support/trees.h"

namespace {

using testing::HasSubstr;
using testing::Not;

class real_firmware : public testing::Test {
protected:
    // Checks all that every boot on this road must leave.
    uefi_handoff expect_handoff(qemu& machine, uint32_t mode = svc_mode) const
    {
        const kernel_report report = expect_kernel(machine, image, mode);
        SCOPED_TRACE(machine.console.transcript());
        EXPECT_EQ(report.address % 0x200000, 0x8000U);
        EXPECT_EQ(report.r1, no_machine_type);

        uefi_handoff handoff(machine.ram, report.r2);
        EXPECT_EQ(handoff.type_of(report.address - 0x5000, 32 << 20), memory_region::loader_data);
        EXPECT_EQ(handoff.type_of(report.r2, 2 << 20), memory_region::loader_data);
        EXPECT_EQ(machine.ram.read(handoff.tables.at(memreserve_guid), 16), byte_vector(16));

        // The mode and the MMU bit, at entry and after the exit.
        const auto state =
            machine.ram.get<std::array<uint32_t, 4>>(handoff.tables.at(cpu_state_guid));
        EXPECT_EQ((std::array{state[0] & 0x1F, state[1] & 1, state[2] & 0x1F, state[3] & 1}),
                  (std::array{mode, 1U, mode, 1U}));

        EXPECT_THAT(machine.console.output(), HasSubstr(": processor state\n"))
            << "the kernel's own walk";
        return handoff;
    }

    static void start_from_volume(u_boot& machine, const std::string& options)
    {
        machine.type("setenv bootargs " + options +
                     "; load virtio 0:1 0x44000000 EFI/BOOT/BOOTARM.EFI; bootefi 0x44000000");
    }

    temp_directory work;
    boot_image image = pack(guest_program("example_kernel", 100'001));
    fs::path file = work.add("volume/EFI/BOOT/BOOTARM.EFI", image.file);
    command_line volume = fat_volume(work / "volume");
};

TEST_F(real_firmware, edk2_with_a_virtual_map_and_debug_lines)
{
    edk2 machine(file, "root=/dev/vda efi=debug");
    const uefi_handoff handoff = expect_handoff(machine);
    EXPECT_EQ(handoff.tree.text("/chosen", "bootargs"), "root=/dev/vda efi=debug");
    EXPECT_EQ(handoff.tree.text("/", "compatible"),
              device_tree(machine.ram, handoff.tables.at(tree_guid)).text("/", "compatible"));
    EXPECT_TRUE(handoff.pointers_are_virtual);
    EXPECT_EQ(handoff.initrd_bounds(), std::nullopt);
    for (const guid& absent : {framebuffer_guid, seed_guid, event_log_guid})
        EXPECT_FALSE(handoff.tables.contains(absent));
    EXPECT_THAT(machine.console.output(),
                HasSubstr("EFI stub: Entering in SVC mode with MMU enabled\n"
                          "EFI stub: Booting Quelt Kernel...\n"
                          "EFI stub: DEBUG: image addr == 0x40008000, reserve_addr == 0x40003000\n"
                          "EFI stub: Using DTB from configuration table\n"
                          "EFI stub: Exiting boot services...\n"));
}

TEST_F(real_firmware, edk2_quiet_with_novamap_and_noinitrd)
{
    edk2 machine(file, "quiet efi=novamap noinitrd", {"-initrd", work.add("disk", noise(5000))});
    const uefi_handoff handoff = expect_handoff(machine);
    EXPECT_FALSE(handoff.pointers_are_virtual);
    EXPECT_EQ(handoff.initrd_bounds(), std::nullopt);
    EXPECT_THAT(machine.console.output(),
                HasSubstr("EFI stub: Entering in SVC mode with MMU enabled\nkernel: "));
}

TEST_F(real_firmware, edk2_with_a_disk_a_seed_a_display_and_a_tpm)
{
    const fs::path socket = work / "tpm-socket";
    const child_process tpm({"swtpm", "socket", "--tpm2", "--tpmstate",
                             "dir=" + socket.parent_path().string(), "--ctrl",
                             "type=unixio,path=" + socket.string()});
    for (int tries = 0; tries < 3000 && !fs::exists(socket); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    const byte_vector disk = noise(1'000'003);
    edk2 machine(file, "video=efifb:1024x768",
                 {"-initrd", work.add("disk", disk), "-device", "virtio-rng-pci", "-device",
                  "ramfb", "-chardev", "socket,id=c,path=" + socket.string(), "-tpmdev",
                  "emulator,id=t,chardev=c", "-device", "tpm-tis-device,tpmdev=t"});
    const uefi_handoff handoff = expect_handoff(machine);
    const guest_memory& ram = machine.ram;

    const auto [start, end] = handoff.initrd_bounds().value();
    EXPECT_TRUE(ram.read(start, end - start) == disk);
    EXPECT_EQ(handoff.type_of(start, disk.size()), memory_region::loader_data);

    const uint32_t seed = handoff.tables.at(seed_guid);
    EXPECT_EQ(ram.get(seed), 32U);
    EXPECT_LT(std::ranges::count(ram.read(seed + 4, 32), ram.get<uint8_t>(seed + 4)), 16);
    EXPECT_EQ(handoff.type_of(seed, 36), memory_region::acpi_reclaim);

    // The firmware's own choice is 800 by 600.
    const uint32_t screen = handoff.tables.at(framebuffer_guid);
    EXPECT_EQ(ram.read(screen + 0x12, 6), packed<uint16_t>(1024, uint16_t{768}, uint16_t{32}));
    EXPECT_EQ(ram.get(screen + 0x1C), 1024U * 768 * 4);
    EXPECT_NE(handoff.type_of(ram.get(screen + 0x18), ram.get(screen + 0x1C)).value(),
              memory_region::conventional);
    EXPECT_EQ(handoff.type_of(screen, 64), memory_region::runtime_data);

    // Walked entry by entry, the copy must end exactly at its length.
    const uint32_t log = handoff.tables.at(event_log_guid);
    EXPECT_EQ(ram.get<uint8_t>(log + 8), 2);
    const uint32_t header = log + 9;
    EXPECT_EQ(ram.read(header + 32, 15), to_bytes("Spec ID Event03"));
    uint32_t digests_size = 0;
    for (uint32_t i = 0; i < ram.get(header + 56); ++i)
        digests_size += 2 + ram.get<uint16_t>(header + 62 + 4 * i);
    uint32_t length = 32 + ram.get(header + 28);
    int events = 0;
    for (; length < ram.get(log); ++events)
        length += 16 + digests_size + ram.get(header + length + 12 + digests_size);
    EXPECT_EQ(length, ram.get(log));
    EXPECT_GT(events, 5);
}

TEST_F(real_firmware, edk2_bridge_loses_bus_mastering_only_on_request)
{
    const fs::path probe = work.add("probe", pack(guest_program("bridge_probe")).file);
    const command_line devices = {"-device", "pcie-root-port,id=bridge,chassis=1,addr=5", "-device",
                                  "virtio-rng-pci,bus=bridge"};
    edk2 asked(probe, "efi=disable_early_pci_dma", devices);
    edk2 not_asked(probe, "", devices);
    asked.console.await("bridge: memory 1, bus master 0\n");
    not_asked.console.await("bridge: memory 1, bus master 1\n");
}

TEST_F(real_firmware, edk2_goes_on_to_the_next_boot_option_after_a_refusal)
{
    edk2 machine(work.add("too large", link_image(to_bytes("never read"), 32 << 20).file), "",
                 volume);
    machine.console.await("EFI stub: ERROR: Unable to allocate memory for uncompressed kernel.\n"
                          "EFI stub: ERROR: Failed to relocate kernel\n");
    expect_handoff(machine);
}

TEST_F(real_firmware, u_boot_in_supervisor_and_hyp_mode)
{
    for (const auto& [hardware, mode] :
         {std::pair(board{}, svc_mode), std::pair(hyp_board, hyp_mode)}) {
        for (const std::string options : {"console=ttyAMA0", "efi=novamap"}) {
            u_boot machine(hardware, volume + command_line{"-device", "virtio-rng-pci"});
            start_from_volume(machine, options);
            const uefi_handoff handoff = expect_handoff(machine, mode);
            EXPECT_EQ(handoff.tree.text("/chosen", "bootargs"), options);
            EXPECT_EQ(handoff.pointers_are_virtual, options != "efi=novamap");
            EXPECT_EQ(machine.ram.get(handoff.tables.at(seed_guid)), 32U);
            EXPECT_THAT(machine.console.output(),
                        HasSubstr(mode == hyp_mode ? "in HYP mode with MMU enabled"
                                                   : "in SVC mode with MMU enabled"));
            EXPECT_THAT(machine.console.output(), Not(HasSubstr("DEBUG")));
        }
    }
}

TEST_F(real_firmware, u_boot_refuses_missing_and_damaged_tree_files_and_then_joins_two)
{
    const byte_vector tree =
        compile_tree("model = \"" + std::string(6000, 'm') + "\";", "/memreserve/ 0x1000 0x1000;");
    work.add("volume/trees/a.dtb", byte_span(tree).first(3000));
    work.add("volume/b.dtb", byte_span(tree).subspan(3000));
    const std::vector<sample_tree> damaged = damaged_trees();
    for (size_t i = 0; i < damaged.size(); ++i)
        work.add("volume/bad" + std::to_string(i), damaged[i].blob);

    u_boot machine({}, volume);
    start_from_volume(machine, "dtb=b.dtb dtb=/trees/none.dtb");
    machine.console.await("EFI stub: ERROR: Failed to open file: trees\\none.dtb\n"
                          "EFI stub: ERROR: Failed to load device tree!\n");
    for (size_t i = 0; i < damaged.size(); ++i) {
        start_from_volume(machine, "dtb=bad" + std::to_string(i));
        machine.console.await("EFI stub: ERROR: Unable to construct new device tree.\n");
    }
    start_from_volume(machine, "dtb=/trees/a.dtb dtb=b.dtb");
    machine.console.await("EFI stub: Using DTB from command line\n");

    const uefi_handoff handoff = expect_handoff(machine);
    EXPECT_EQ(handoff.tree.text("/", "model"), std::string(6000, 'm'));
    EXPECT_EQ(handoff.tree.reservations(), 0);
}

} // namespace
