// What a user types, and the file that comes of it.

#include <gmock/gmock.h>

#include "tests/support/image.h"
#include "tests/support/process.h"

namespace {

using testing::HasSubstr;

TEST(make_image, takes_any_path_builds_nothing_and_repeats_itself)
{
    const temp_directory work;
    const byte_vector kernel = code_like(5000);
    const fs::path out = work / "it's $(an) image";
    const auto built_at = fs::last_write_time(target_path("boot_program.o"));

    EXPECT_EQ(run({"env", "-u", "MAKEFLAGS", "XZ_OPT=--format=lzma", "make", "--no-print-directory",
                   "-C", source_path(""), "image",
                   "KERNEL=" + work.add("my \"kernel\"", kernel).string(), "OUT=" + out.string()}),
              "");
    EXPECT_TRUE(read_file(out) == pack(kernel).file);
    EXPECT_TRUE(fs::exists(out.string() + ".elf"));
    EXPECT_EQ(fs::last_write_time(target_path("boot_program.o")), built_at);
}

TEST(make_image, refuses_in_one_line_and_leaves_out_alone)
{
    const temp_directory work;
    const std::string kernel = work.add("kernel", noise(10));
    const std::string out = work.add("out/image", to_bytes("as it was"));
    fs::create_symlink(out, work / "link");
    const std::pair<command_line, std::string> cases[] = {
        {{"", out}, "usage"},
        {{kernel, ""}, "usage"},
        {{work / "missing", out}, "not a readable file"},
        {{work / "out", out}, "not a readable file"},
        {{work.add("empty", {}), out}, "is empty"},
        {{kernel, out, "12k"}, "KERNEL_BSS_SIZE"},
        {{kernel, out, "-1"}, "KERNEL_BSS_SIZE"},
        {{kernel, out, "4294967296"}, "KERNEL_BSS_SIZE"},
        {{kernel, out, "0x100000000"}, "KERNEL_BSS_SIZE"},
        {{kernel, work / "out"}, "not a regular file"},
        {{kernel, work / "nowhere/image"}, "cannot write"},
        {{out, out}, "the kernel itself"},
        {{out, work / "out/../out/image"}, "the kernel itself"},
        {{work / "link", out}, "the kernel itself"},
    };
    for (const auto& [words, reason] : cases) {
        child_process tool(command_line{source_path("tools/make-image")} + words);
        EXPECT_NE(tool.finish(), 0);
        EXPECT_THAT(tool.output(), testing::MatchesRegex("error: [^\n]*" + reason + "[^\n]*\n"));
        EXPECT_EQ(read_file(out), to_bytes("as it was"));
        EXPECT_EQ(std::distance(fs::directory_iterator(work / "out"), {}), 1);
    }
}

TEST(make_image, warns_of_a_kernel_too_large_for_uefi)
{
    const temp_directory work;
    const fs::path kernel = work.add("kernel", byte_vector((32 << 20) - 0x5000 + 1));
    EXPECT_THAT(run({source_path("tools/make-image"), kernel, work / "image"}),
                testing::MatchesRegex("warning: [^\n]*UEFI\n"));
    EXPECT_TRUE(fs::exists(work / "image"));
}

TEST(image_file, headers_and_extension_table)
{
    const temp_directory work;
    const byte_vector kernel = code_like(5001);
    run({source_path("tools/make-image"), work.add("kernel", kernel), work / "image", "012345"});
    const byte_vector file = read_file(work / "image");
    const guest_memory image(0, file.size());
    image.write(0, file);

    const auto size = static_cast<uint32_t>(file.size());
    const uint32_t data = size - 0x200;
    const uint32_t data_size =
        (0x200 + 1048 + 0x1000 + 0x10000 + 511) & ~511U; // with BSS, stack and arena
    const uint32_t table = image.get(0x38);
    const uint32_t entry = image.get(0x68);
    const uint32_t nop = 0xE1A00000;
    const auto pair = [](uint32_t low, uint32_t high) { return low | high << 16; };
    EXPECT_EQ(image.read(0, 0x1000),
              packed(0xE2255A4DU, 0xE2255A4DU, nop, nop, nop, nop, nop, nop, 0xEA0003F6U) +
                  packed(0x016F2818U, 0U, size, 0x04030201U, 0x45454545U, table, 0x40U) +
                  packed(0x4550U, pair(0x1C2, 2), 0U, 0U, 0U, pair(0x90, 0x306)) +
                  packed(pair(0x10B, 0x1402), data - 0x1000, data_size, 0U, entry, 0x1000U, data,
                         0U, 0x1000U, 0x200U) +
                  packed(0U, pair(1, 0), 0U, 0U, data + data_size, 0x1000U, 0U, pair(10, 0)) +
                  byte_vector(20) + packed(6U) + byte_vector(48) + to_bytes(".text") +
                  byte_vector(3) +
                  packed(data - 0x1000, 0x1000U, data - 0x1000, 0x1000U, 0U, 0U, 0U, 0x60000020U) +
                  to_bytes(".data") + byte_vector(3) +
                  packed(data_size, data, 0x200U, data, 0U, 0U, 0U, 0xC0000040U) +
                  byte_vector(0x1000 - 0x138));

    const uint32_t size_word = image.get(table + 8);
    EXPECT_EQ(image.read(table, 28),
              packed(6U, 0x5A534C4BU, size_word, 12345U, 0x8000U, 0x10000U, 0U));
    EXPECT_EQ(image.read(size_word - 2, 6), to_bytes("YZ") + packed(5001U));
    EXPECT_EQ(data, (size_word + 4 + 0xFFF) & ~0xFFFU);

    // The GOT, by where each slot's variable lies in BSS.
    const uint32_t stream = image.get(data + 8);
    EXPECT_EQ(image.read(stream + 1, 4), to_bytes("7zXZ"));
    EXPECT_EQ(image.read(stream + 6, 2), (byte_vector{0, 1})) << "the check is CRC32";
    EXPECT_EQ(image.read(data, 40),
              packed(size_word + 4, size + 1044, stream, size + 1040, size + 16, size,
                     pack(kernel)["fatal_error"], size + 8, size + 12, size + 4));
}

TEST(image_file, needs_no_fill_behind_a_size_word_that_ends_a_page)
{
    const uint32_t start = link_image({0}, 1)["payload_start"];
    const boot_image image = link_image(byte_vector(0x20000 - 4 - start), 1);
    EXPECT_EQ(image.file.size(), 0x20200U);
}

TEST(image_file, is_not_made_when_a_rule_is_broken)
{
    const std::pair<std::string, std::string> cases[] = {
        {"nop", ""},
        {".section .headers, \"ax\"; nop", "head_entry does not start the code"},
        {".bss; .space 512", "larger than 512 bytes"},
        {"ldr r0, =fatal_error", "absolute address"},
        {"movw r0, #:lower16:fatal_error", "absolute address"},
        {".data; .word fatal_error", "absolute address"},
        {".word fatal_error(GOT)", "further slot"},
        {".thumb; nop", "Thumb code"},
        {".fpu vfpv3; vmov s0, r0", "floating-point instruction"},
        {".fpu neon; veor q0, q0, q0", "floating-point instruction"},
    };
    for (const auto& [source, complaint] : cases) {
        const temp_directory work;
        run({"arm-none-eabi-as", "-march=armv7-a", work.add("extra.s", to_bytes(source + "\n")),
             "-o", work / "extra.o"});
        child_process link({source_path("tools/link-image"), work.add("stream", noise(9)), "1", "0",
                            work / "image", work / "extra.o"});
        EXPECT_EQ(link.finish() == 0, complaint.empty()) << source;
        EXPECT_THAT(link.output(), HasSubstr(complaint)) << source;
        EXPECT_EQ(fs::exists(work / "image"), complaint.empty());
    }
}

TEST(image_file, can_be_signed_and_still_takes_both_roads)
{
    const temp_directory work;
    const fs::path file = work.add("image", pack(guest_program("example_kernel")).file);
    run({"openssl", "req", "-new", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=test/",
         "-keyout", work / "key", "-out", work / "certificate"});
    run({"sbsign", "--key", work / "key", "--cert", work / "certificate", "--output",
         work / "signed", file});
    EXPECT_EQ(run({"sbverify", "--cert", work / "certificate", work / "signed"}),
              "Signature verification OK\n");

    const std::string output = run({source_path("examples/run"), work / "signed"});
    EXPECT_THAT(output, HasSubstr("kernel: /chosen/bootargs = \"hello from a boot loader\"\n"));
    EXPECT_THAT(output, HasSubstr("kernel: /chosen/bootargs = \"hello from UEFI\"\n"));
}

} // namespace
