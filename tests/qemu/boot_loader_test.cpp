// The boot loader's road, on QEMU's processors.

#include <gtest/gtest.h>

#include "tests/qemu/boots.h"
#include "tests/support/kernel_view.h"

namespace {

constexpr uint32_t ram = 0x40000000;
constexpr uint32_t destination = ram + 0x8000;
constexpr uint32_t far_above = ram + 0x4000000;
constexpr uint32_t machine_type = 0x1234ABCD;
constexpr uint32_t irq_and_fiq_masked = 0xC0;

// The size leaves the most to be lost when the relocation's destination is aligned down.
boot_image example_image(size_t size = 0x200FF)
{
    return pack(guest_program("example_kernel", size));
}

struct scenario {
    uint32_t load_address;
    uint32_t mode = svc_mode;
    board hardware = {};
    byte_vector boot_data = to_bytes("no device tree");
    uint32_t expected_address = hardware.ram_base + 0x8000;
    bool through_handover = false;
};

// What tests/guest/loader.S finds behind itself.
struct boot_orders {
    uint32_t source, load_address, size, dirty_size, mode, r0, r1, r2, entry;
};

void expect_boot(const boot_image& image, const scenario& s)
{
    SCOPED_TRACE(s.hardware.cpu + ", mode " + hex(s.mode) + ", loaded at " + hex(s.load_address));
    const uint32_t boot_data = s.hardware.ram_base + 0xD000000;
    const uint32_t staging = s.hardware.ram_base + 0xE000000;
    const uint32_t loader = s.hardware.ram_base + 0xF000000;

    boot_orders orders = {staging,      s.load_address, static_cast<uint32_t>(image.file.size()),
                          0x20000,      s.mode,         0xBAD,
                          machine_type, boot_data,      s.load_address};
    if (s.through_handover) {
        orders.r0 = s.expected_address;
        orders.r1 = boot_data;
        orders.r2 = static_cast<uint32_t>(s.boot_data.size());
        orders.entry += image["uefi_handover_entry"];
    }
    const temp_directory work;
    qemu machine(s.hardware,
                 preload(work.add("image", image.file), staging) +
                     preload(work.add("data", s.boot_data), boot_data) +
                     preload(work.add("loader", guest_program("loader") + packed(orders)), loader) +
                     command_line{"-device", "loader,cpu-num=0,addr=" + hex(loader)});

    const kernel_report report =
        expect_kernel(machine, image, s.mode == hyp_mode ? hyp_mode : svc_mode);
    EXPECT_EQ(report.address, s.expected_address);
    EXPECT_EQ(report.r1, s.through_handover ? no_machine_type : machine_type);
    EXPECT_EQ(report.r2, boot_data);
    EXPECT_EQ(report.cpsr & irq_and_fiq_masked,
              s.through_handover && s.mode == svc_mode ? 0 : irq_and_fiq_masked);
    EXPECT_EQ(machine.ram.read(boot_data, s.boot_data.size()), s.boot_data);
}

std::string memory_node(const std::string& reg)
{
    return "#address-cells = <1>; #size-cells = <1>; memory { device_type = \"memory\"; reg = <" +
           reg + ">; };";
}

TEST(boot_loader, above_at_and_below_the_destination)
{
    const boot_image image = example_image();
    for (const uint32_t address :
         {far_above, far_above + 4, destination + 0x1234, destination, destination - 0x1000,
          destination - image["head_restart"], destination - image["head_restart"] + 8, ram})
        expect_boot(image, {address});
}

// Only a tree can put the destination far enough above the image for these.
TEST(boot_loader, wholly_below_the_destination)
{
    const boot_image image = example_image();
    const uint32_t kernel = ram + 0x2008000;
    const uint32_t just_clear = kernel - 0x4000 - 0x10000 - image["stack_end"];
    for (const uint32_t address :
         {ram + 0x1000000, just_clear, just_clear + 4, just_clear + 0x10000})
        expect_boot(image, {.load_address = address,
                            .boot_data = compile_tree(memory_node("0x41F00000 0x8000000")),
                            .expected_address = kernel});
}

TEST(boot_loader, kernel_end_swept_across_the_start_up_code)
{
    const boot_image image = example_image();
    const uint32_t end = (destination + image.kernel.size()) & ~3U;
    const uint32_t first_needed = image["head_fixup_and_unpack"];
    for (uint32_t offset = first_needed - 8; offset <= first_needed + 32; offset += 4)
        expect_boot(image, {end - offset});
    for (uint32_t offset = image["head_entry"]; offset < image["uefi_handover_end"] + 100;
         offset += 100)
        expect_boot(image, {end - offset});
}

TEST(boot_loader, every_privileged_mode_on_every_processor)
{
    const boot_image image = example_image();
    const board boards[] = {{}, {.cpu = "cortex-a7"}, {"vexpress-a9", "cortex-a9", 0x60000000}};
    for (const board& hardware : boards) {
        for (const uint32_t mode : {0x11, 0x12, 0x13, 0x17, 0x1B, 0x1F})
            expect_boot(image, {hardware.ram_base + 0x10000, mode, hardware});
    }
    expect_boot(image, {0x64000000, 0x16, boards[2]}); // Monitor mode
}

TEST(boot_loader, hyp_mode_with_and_without_a_move)
{
    const boot_image image = example_image();
    const uint32_t copy_covers_the_vectors =
        (destination + image.kernel.size() - image["head_fixup_and_unpack"]) & ~31U;
    for (const char* cpu : {"cortex-a15", "cortex-a7"}) {
        for (const uint32_t address : {far_above, ram, destination + 0x20, copy_covers_the_vectors})
            expect_boot(image, {address, hyp_mode, {hyp_board.machine, cpu}});
    }
}

TEST(boot_loader, head_in_the_section_before_the_map_builder_and_outside_the_window)
{
    const boot_image image = example_image();
    expect_boot(image, {.load_address = 0x59100000 - image["cache_enable"],
                        .hardware = {.ram_size = 1024 << 20},
                        .boot_data = compile_tree(
                            memory_node("0x40000000 0x10000000 0x59000000 0x1000000"))});
}

// The move takes the image beyond the sections that are mapped for the running code.
TEST(boot_loader, window_that_ends_at_4_gib)
{
    expect_boot(pack(guest_program("example_kernel") + byte_vector(3 << 20)),
                {.load_address = 0xF8010000,
                 .hardware = {.ram_size = 3U << 30},
                 .expected_address = 0xF8008000});
}

// Real firmware always has its MMU on, so these two ways through the hand-over need our loader.
TEST(boot_loader, handover_with_the_mmu_off)
{
    const boot_image image = example_image();
    expect_boot(
        image,
        {.load_address = far_above, .expected_address = ram + 0x208000, .through_handover = true});
    expect_boot(image, {.load_address = far_above,
                        .mode = hyp_mode,
                        .hardware = hyp_board,
                        .through_handover = true});
}

TEST(boot_loader, qemu_kernel_option)
{
    const boot_image image = example_image();
    const temp_directory work;
    for (const auto& [hardware, mode] :
         {std::pair(board{}, svc_mode), std::pair(hyp_board, hyp_mode)}) {
        qemu machine(hardware, {"-kernel", work.add("image", image.file), "-append", "from qemu"});
        const kernel_report report = expect_kernel(machine, image, mode);
        EXPECT_EQ(report.address, destination);
        EXPECT_EQ(device_tree(machine.ram, report.r2).text("/chosen", "bootargs"), "from qemu");
    }
}

TEST(boot_loader, u_boot)
{
    const boot_image image = example_image();
    const temp_directory work;
    u_boot machine({}, preload(work.add("image", image.file), 0x42000000));
    machine.type("setenv bootargs from u-boot; bootz 0x42000000 - ${fdtcontroladdr}");
    const kernel_report report = expect_kernel(machine, image, svc_mode);
    EXPECT_EQ(report.address, destination);
    EXPECT_EQ(device_tree(machine.ram, report.r2).text("/chosen", "bootargs"), "from u-boot");
}

} // namespace
