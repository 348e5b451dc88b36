// Files, the initial RAM disk, Secure Boot, the seed, the TPM's log and PCI.

#include <gmock/gmock.h>

#include "tests/firmware/devices.h"

namespace {

using namespace std::string_literals;
using testing::HasSubstr;
using testing::IsEmpty;

TEST(tree_files, paths_in_the_load_options)
{
    const std::u16string longest(255, 'p');
    const std::pair<std::u16string, std::vector<std::u16string>> cases[] = {
        {u"DTB=a dtb=", {}},
        {u"dtb=\0"s, {u""}},
        {u"dtb=/\\x/y\\z\ndtb=a", {u"x\\y\\z", u"a"}},
        {u"xdtb=a\0dtb=a"s, {u"a", u"a"}},
        {u"dtb=\"a\tb c\"", {u"\"a\tb"}},
        {u"dtb=" + longest + u"dtb=a", {longest, u"a"}},
    };
    for (const auto& [options, expected] : cases) {
        firmware fw(options);
        std::map<std::u16string, volume_file> empty_files;
        for (const std::u16string& path : expected)
            empty_files[path] = {};
        const auto opened = add_volume(fw, empty_files);
        EXPECT_EQ(fw.boot(), success);
        EXPECT_EQ(*opened, expected);
        EXPECT_EQ(fw.calls_to("OpenVolume").size(), expected.empty() ? 0U : 1U);
        EXPECT_THAT(fw.console, HasSubstr("Generating empty DTB"));
    }
}

TEST(tree_files, null_options_are_empty_whatever_their_size)
{
    firmware fw;
    fw.memory.write(fw.loaded_image + 24, packed(100U, 0U));
    EXPECT_EQ(fw.boot(), success);
}

TEST(tree_files, are_joined_and_win_over_the_firmware_tree)
{
    const std::string model(7000, 'm');
    const byte_vector tree = compile_tree("model = \"" + model + "\";");
    const auto piece = [&](size_t from, size_t to) {
        return volume_file{{tree.data() + from, tree.data() + to}};
    };
    firmware fw(u"dtb=a dtb=b dtb=c");
    add_volume(
        fw, {{u"a", piece(0, 1001)}, {u"b", piece(1001, 4096)}, {u"c", piece(4096, tree.size())}});
    fw.install_table(tree_guid, fw.place(compile_tree("")));
    ASSERT_EQ(fw.boot(), success);
    EXPECT_EQ(fw.handoff().tree.text("/", "model"), model);
    EXPECT_EQ(fw.calls_to("AllocatePages").size(), 4U)
        << "the second file fits the first one's page";
}

TEST(tree_files, sizes_that_cannot_be_believed)
{
    const std::string no_memory = "Failed to allocate memory for files";
    const std::tuple<uint64_t, status, std::string> cases[] = {
        {0x100000010, out_of_resources, no_memory},
        {0xFFFFFFF8, out_of_resources, no_memory}, // the total passes 32 bits
        {0xFFFFFF00, out_of_resources, no_memory}, // its page count must not wrap to 0
        {17, load_error, "Failed to read file"},
    };
    for (const auto& [claimed, expected, complaint] : cases) {
        firmware fw(u"dtb=a dtb=b");
        add_volume(fw, {{u"a", {noise(16)}}, {u"b", {noise(16), claimed}}});
        EXPECT_EQ(fw.boot(), expected) << hex(claimed);
        EXPECT_EQ(fw.complaints(), complaint + " | Failed to load device tree!");
        EXPECT_THAT(fw.pages, IsEmpty());
        EXPECT_THAT(fw.open_objects, IsEmpty());
    }
}

TEST(secure_boot, only_disabled_opens_a_file)
{
    using value = std::optional<byte_vector>;
    const value absent;
    const value off = byte_vector{0};
    const value on = byte_vector{1};
    const value two = byte_vector{2};
    const value too_long = byte_vector{0, 0};
    const std::string ignoring = "EFI stub: ERROR: Ignoring DTB from command line.\n";
    const std::string enabled = "EFI stub: UEFI Secure Boot is enabled.\n" + ignoring;
    const struct {
        value secure_boot, setup_mode, shim_state;
        uint32_t shim_attributes;
        std::string lines; // none when it reads as disabled
    } cases[] = {
        {absent, off, off, 6, ""},
        {off, off, off, 6, ""},
        {on, on, off, 6, ""},
        {on, absent, on, 6, ""},
        {on, off, on, 7, enabled},
        {on, off, off, 6, enabled},
        {on, absent, absent, 6, enabled},
        {two, two, two, 6, enabled},
        {on, byte_vector{1, 1}, byte_vector{1, 1}, 6, enabled},
        {too_long, on, on, 6,
         "EFI stub: ERROR: Could not determine UEFI Secure Boot status.\n" + ignoring},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(&c - cases);
        firmware fw(u"dtb=a");
        const auto opened = add_volume(fw, {{u"a", {}}});
        if (c.secure_boot)
            fw.variables[u"SecureBoot"] = {global_variable_guid, *c.secure_boot};
        if (c.setup_mode)
            fw.variables[u"SetupMode"] = {global_variable_guid, *c.setup_mode};
        if (c.shim_state)
            fw.variables[u"MokSBStateRT"] = {shim_variable_guid, *c.shim_state, c.shim_attributes};
        EXPECT_EQ(fw.boot(), success);
        EXPECT_EQ(opened->size(), c.lines.empty() ? 1U : 0U);
        EXPECT_THAT(fw.console, HasSubstr("Booting Quelt Kernel...\n" + c.lines +
                                          "EFI stub: Generating empty DTB\n"));
    }
}

TEST(initrd, lies_within_reach_of_the_kernel)
{
    const byte_vector disk = noise(5000);
    for (const auto& [ram, limit] : {std::pair<uint64_t, uint64_t>(0x40000000, 0x60000000),
                                     {0x40200000, 0x60000000},
                                     {0xE0000000, 1ULL << 32}}) {
        firmware fw;
        fw.regions = {{memory_region::conventional, ram, 0, 0x30000, 0}};
        add_initrd(fw, {disk});
        ASSERT_EQ(fw.boot(), success);
        EXPECT_THAT(
            fw.console,
            HasSubstr("EFI stub: Loaded initrd from QUELT_EFI_INITRD_MEDIA_GUID device path\n"));
        const auto [start, end] = fw.handoff().initrd_bounds().value();
        EXPECT_EQ(start, limit - 0x2000);
        EXPECT_EQ(fw.memory.read(start, end - start), disk);
    }
}

TEST(initrd, only_a_failed_look_up_means_that_there_is_none)
{
    const std::tuple<const char*, int, status, std::string> cases[] = {
        {"LocateDevicePath", 0, not_found, ""},
        {"HandleProtocol", 1, not_found, ""},
        {"AllocatePages", 1, not_found, "Failed to load initrd!"},
        {"LoadFile", 0, success, "Failed to load initrd!"},
    };
    for (const auto& [name, nth, result, complaint] : cases) {
        firmware fw;
        add_initrd(fw, {noise(10)});
        fw.fail(name, result, nth);
        ASSERT_EQ(fw.boot(), success);
        EXPECT_EQ(fw.complaints(), complaint) << name;
        EXPECT_EQ(fw.handoff().initrd_bounds(), std::nullopt);
    }
}

TEST(initrd, may_shrink_between_the_two_calls_but_not_grow)
{
    const struct {
        uint32_t asked, reported;
        size_t pages_kept;
    } cases[] = {
        {100, 1 << 20, 0},   {100, 101, 0},       {100, 99, 1},
        {0x3001, 0x1001, 2}, {0x3000, 0x1000, 1}, {0x3000, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(hex(c.asked) + ", then " + hex(c.reported));
        const volume_file disk = {noise(c.reported), c.asked};
        firmware fw;
        add_initrd(fw, disk);
        ASSERT_EQ(fw.boot(), success);
        EXPECT_EQ(fw.complaints(), c.reported > c.asked ? "Failed to load initrd!" : "");
        EXPECT_EQ(fw.pages.size(), c.pages_kept != 0 ? 3U : 2U);
        const auto bounds = fw.handoff().initrd_bounds();
        EXPECT_EQ(bounds.has_value(), c.pages_kept != 0);
        if (bounds && c.pages_kept != 0) {
            EXPECT_EQ(fw.memory.read(bounds->first, bounds->second - bounds->first), disk.content);
            EXPECT_EQ(fw.pages.at(bounds->first).size, c.pages_kept * 4096);
        }

        firmware refused;
        add_initrd(refused, disk);
        refused.fail("ExitBootServices", device_error);
        EXPECT_EQ(refused.boot(), load_error);
        EXPECT_THAT(refused.pages, IsEmpty());
    }
}

// The whole allocation.
byte_vector table_of(const firmware& fw, const guid& name)
{
    const uint32_t table = fw.tables.at(name);
    EXPECT_EQ(fw.pools.at(table).type, memory_region::acpi_reclaim);
    return fw.memory.read(table, fw.pools.at(table).size);
}

// Freed memory cannot be written, so what it holds after the boot it held when it was freed.
TEST(seed, earlier_one_is_carried_and_wiped)
{
    for (const uint32_t length : {0, 1, 512, 513}) {
        SCOPED_TRACE(length);
        const byte_vector earlier = noise(length, 7);
        const bool carried = length >= 1 && length <= 512;
        firmware fw;
        add_rng(fw);
        const uint32_t old_table = add_earlier_seed(fw, earlier);
        ASSERT_EQ(fw.boot(), success);
        EXPECT_EQ(table_of(fw, seed_guid), packed(carried ? 32 + length : 32) + noise(32) +
                                               (carried ? earlier : byte_vector{}));
        EXPECT_EQ(fw.pools.contains(old_table), !carried);
        EXPECT_EQ(fw.memory.read(old_table + 4, length), carried ? byte_vector(length) : earlier);
    }
}

TEST(seed, that_cannot_be_installed_is_wiped_and_the_earlier_one_stays)
{
    firmware fw;
    add_rng(fw);
    const uint32_t old_table = add_earlier_seed(fw, noise(8, 7));
    fw.fail("InstallConfigurationTable", device_error, 1);
    ASSERT_EQ(fw.boot(), success);
    EXPECT_EQ(fw.memory.read(fw.calls_to("InstallConfigurationTable")[1][1], 44), byte_vector(44));
    EXPECT_EQ(fw.tables.at(seed_guid), old_table);
    EXPECT_EQ(table_of(fw, seed_guid), packed(8U) + noise(8, 7));
    EXPECT_THAT(fw.console, HasSubstr("Retaining bootloader-supplied seed onlyEFI stub: "));
}

TEST(seed, falls_back_from_the_raw_algorithm_only_when_that_is_unsupported)
{
    for (const status result : {unsupported, device_error}) {
        firmware fw;
        add_rng(fw);
        fw.fail("GetRNG", result);
        ASSERT_EQ(fw.boot(), success);
        const std::vector<arguments> requests = fw.calls_to("GetRNG");
        EXPECT_EQ(fw.memory.get<guid>(requests[0][1]),
                  parse_guid("e43176d7-b6e8-4827-b784-7ffdc4b68561"));
        EXPECT_EQ(requests.size() == 2 && requests[1][1] == 0, result == unsupported);
        EXPECT_EQ(fw.complaints(),
                  result == unsupported ? "" : "Failed to obtain seed from EFI_RNG_PROTOCOL");
    }
}

constexpr uint16_t sha1 = 4;
constexpr uint16_t sha256 = 11;

byte_vector old_event(uint32_t type, const byte_vector& data)
{
    return packed(0U, type) + byte_vector(20) + packed(static_cast<uint32_t>(data.size())) + data;
}

// 72 bytes and its data, of which only a few are really there when the size is wild.
byte_vector agile_event(uint32_t data_size, uint32_t type = 1, uint16_t second_algorithm = sha1,
                        uint32_t count = 2)
{
    return packed(5U, type, count, sha256) + noise(32) + packed(second_algorithm) + noise(20) +
           packed(data_size) + noise(data_size % 256);
}

byte_vector spoilt(byte_vector content, size_t index)
{
    content[index] ^= 2;
    return content;
}

TEST(event_log, sound_and_malformed)
{
    const byte_vector header =
        old_event(3, to_bytes("Spec ID Event03\0"s) + byte_vector(8) +
                         packed(2U, sha1, uint16_t{20}, sha256, uint16_t{32}) + byte_vector{0});
    const byte_vector three = agile_event(1) + agile_event(2) + agile_event(3);
    const auto finals = [](uint64_t count, const byte_vector& events) {
        return packed(1ULL, count) + events;
    };
    const auto head = static_cast<int>(header.size());
    constexpr std::nullopt_t nothing = std::nullopt;

    const struct {
        const char* name;
        uint32_t format;
        byte_vector log;
        std::optional<int> last_entry;
        byte_vector final_events;
        std::optional<uint32_t> length; // of what is published
        uint32_t final_length = 0;
    } cases[] = {
        {"format 1", 1, old_event(1, noise(68)) + old_event(1, noise(16)), 100, finals(3, three),
         148},
        {"format 2", 2, header + agile_event(5), head, finals(3, three), head + 77, 222},
        {"empty", 2, header, nothing, finals(2, three), 0, 147},
        {"header's PCR", 2, spoilt(header, 0) + agile_event(5), head, finals(3, three), head},
        {"header's type", 2, spoilt(header, 4) + agile_event(5), head, {}, head},
        {"header's digest", 2, spoilt(header, 27) + agile_event(5), head, {}, head},
        {"header's signature", 2, spoilt(header, 47) + agile_event(5), head, {}, head},
        {"no algorithms", 2, spoilt(header, 56) + agile_event(5, 1, sha1, 0), head, {}, head},
        {"digest count", 2, header + agile_event(5, 1, sha1, 1), head, {}, head},
        {"blank entry", 2, header + agile_event(0, 0), head, {}, head},
        {"unknown algorithm", 2, header, nothing,
         finals(0x7FFFFFFF, agile_event(1) + agile_event(2, 1, 99)), 0, 73},
        {"count in the high word", 2, header, nothing, finals(1ULL << 32, three), 0},
        {"negative count", 2, header, nothing, finals(0x80000000, three), 0},
        {"last entry before the start", 1, old_event(1, {}), -1, {}, nothing},
        {"format 1 length wraps", 1, byte_vector(28) + packed(0xFFFFFFD8U), 0, {}, nothing},
        {"format 2 length wraps", 2, header + agile_event(0xFFFFFF90), head, {}, nothing},
        {"final length wraps", 2, header, nothing, finals(2, agile_event(0xFFFFFFF0)), nothing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        firmware fw;
        add_tpm(fw, c.format, c.log, c.last_entry);
        if (!c.final_events.empty())
            fw.install_table(final_events_guid, fw.place(c.final_events));
        ASSERT_EQ(fw.boot(), success);
        EXPECT_EQ(fw.complaints(), "");
        ASSERT_EQ(fw.tables.contains(event_log_guid), c.length.has_value());
        if (c.length) {
            EXPECT_EQ(table_of(fw, event_log_guid),
                      packed(*c.length, c.final_length, static_cast<uint8_t>(c.format)) +
                          byte_vector(c.log.begin(), c.log.begin() + *c.length) + byte_vector(3));
        }
    }
}

TEST(pci, drivers_behind_bridges_stop_and_bridges_lose_bus_mastering)
{
    const struct {
        uint32_t bus;
        uint16_t class_code, command, command_after;
        bool disconnected;
    } devices[] = {
        {0, 0x0604, 0x0507, 0x0507, false}, // its write fails
        {0, 0x0604, 0x0507, 0x0503, false}, {1, 0x0604, 0x0006, 0x0002, true},
        {0, 0x0604, 0x0003, 0x0003, false}, {0, 0x0200, 0x0007, 0x0007, false},
        {2, 0x0300, 0x0007, 0x0007, false}, {2, 0x0380, 0x0007, 0x0007, true},
    };
    firmware fw(u"efi=disable_early_pci_dma");
    std::vector<pci_function> functions;
    for (const auto& device : devices)
        functions.push_back(add_pci_function(fw, device.bus, device.class_code, device.command));
    fw.fail("Pci.Write", device_error);
    ASSERT_EQ(fw.boot(), success);

    std::vector<std::string> expected_calls;
    for (size_t i = 0; i < functions.size(); ++i) {
        EXPECT_EQ(fw.memory.get<uint16_t>(functions[i].command_address), devices[i].command_after)
            << i;
        if (devices[i].disconnected)
            expected_calls.push_back("disconnect " + hex(functions[i].handle));
    }
    expected_calls.insert(expected_calls.end(), 3, "write");

    std::vector<std::string> calls;
    for (const firmware_call& call : fw.calls) {
        if (call.name == "DisconnectController" && call.args[1] == 0 && call.args[2] == 0)
            calls.push_back("disconnect " + hex(call.args[0]));
        else if (call.name == "Pci.Write")
            calls.emplace_back("write");
    }
    EXPECT_EQ(calls, expected_calls);
}

} // namespace
