// The processor, the kernel's place, the tree and the exit, where real firmware cannot be made to
// misbehave.

#include <gmock/gmock.h>
#include <libfdt.h>

#include <algorithm>
#include <iostream>

#include "tests/firmware/devices.h"
#include "tests/support/trees.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

// Both units are 64 bits wide, so that products such as 5 * GiB keep their value instead of
// wrapping at 32 bits.
constexpr uint64_t MiB = 1 << 20;
constexpr uint64_t GiB = 1 << 30;

// Two console lines as complaints() joins them. A complaint about the tree itself, where there is
// one, comes before them.
constexpr char no_new_tree[] =
    "Unable to construct new device tree. | Failed to update FDT and exit boot services";

// Takes the size in bytes and drops what is left of a last, partial page, so callers give whole
// pages: 34 MiB becomes 8704.
memory_region free_memory(uint64_t start, uint64_t size, uint64_t attribute = 0)
{
    return {memory_region::conventional, start, 0, size / 4096, attribute};
}

// Unlike free_memory, this counts in pages: 512 stands for 2 MiB.
memory_region runtime_region(uint64_t start, uint64_t pages)
{
    return {memory_region::runtime_data, start, 0, pages, memory_region::runtime};
}

// Keeps the order of the map and leaves out regions without the runtime attribute, so that the
// kernel's final map, which also lists free memory, can be compared with the map given to the
// firmware.
std::vector<uint64_t> virtual_starts(const std::vector<memory_region>& map)
{
    std::vector<uint64_t> starts;
    for (const memory_region& region : map) {
        if ((region.attribute & memory_region::runtime) != 0)
            starts.push_back(region.virtual_start);
    }
    return starts;
}

TEST(entry, bad_signature_is_refused_in_silence)
{
    firmware fw;
    // Byte 7 is the last of the table's 64-bit signature, so a check that compares only the first
    // word would miss this.
    fw.memory.put<uint8_t>(fw.system_table + 7, 0);
    EXPECT_EQ(fw.boot(), invalid_parameter);
    EXPECT_THAT(fw.calls, IsEmpty());
}

TEST(entry, needs_lpae)
{
    // The low four bits of the register must be at least 5. As signed four-bit numbers 8 and 15
    // are -8 and -1, so they fall below 5 like 4 does, and 7 is the largest value that passes. The
    // first pair gives the list its element type, which the bare braces after it rely on.
    for (const auto& [vmsa, expected] : {std::pair(4, unsupported),
                                         {5, success},
                                         {7, success},
                                         {8, unsupported},
                                         {15, unsupported}}) {
        firmware fw;
        fw.cpu.cp15["ID_MMFR0"] = 0x10201100 | vmsa;
        EXPECT_EQ(fw.boot(), expected) << vmsa;
        EXPECT_EQ(fw.complaints(),
                  expected == success ? "" : "This LPAE kernel is not supported by your CPU");
        // A refusal must come before the stub has left a pool allocation or an installed table
        // behind.
        EXPECT_EQ(fw.pools.empty() && fw.tables.empty(), expected != success);
    }
}

TEST(entry, turns_the_caches_on_only_when_the_mmu_was_off)
{
    for (const bool mmu_on : {false, true}) {
        firmware fw;
        // 0x1025 has the bits for the MMU (0x1), the data cache (0x4) and the instruction cache
        // (0x1000) set; 0x20 has none of them.
        fw.cpu.cp15["SCTLR"] = mmu_on ? 0x1025 : 0x20;
        fw.interfere = [&](const firmware_call& call) {
            // The firmware changes one more bit during the exit, so that values of SCTLR read
            // before and after it can be told apart. Returning nothing lets the call go on as
            // usual.
            fw.cpu.cp15["SCTLR"] |= call.name == "ExitBootServices" ? 0x800 : 0;
            return std::nullopt;
        };
        ASSERT_EQ(fw.boot(), success);
        EXPECT_THAT(fw.console, HasSubstr(mmu_on ? "in SVC mode with MMU enabled\n"
                                                 : "in SVC mode with MMU disabled\n"));
        // Setting up translation shows as a write of the table's address, 16 KiB below the kernel
        // at 0x40008000. With the MMU already on, the firmware's own tables must stay in use.
        EXPECT_EQ(std::ranges::count(fw.cpu.trace, "TTBR0=0x40004000"), mmu_on ? 0 : 1);
        EXPECT_EQ(fw.cpu.reg(machine::cpsr) & 0xFF, 0x13U) << "the firmware's mode and masks";

        const auto state = fw.memory.get<std::array<uint32_t, 4>>(fw.tables.at(cpu_state_guid));
        // Word 1 holds SCTLR from before the exit and word 3 from after it. With the MMU off, word
        // 3 is 0x820, still without the cache bits, so it is taken before the stub turns the
        // caches on.
        EXPECT_EQ(state[1], mmu_on ? 0x1025U : 0x20U);
        EXPECT_EQ(state[3], state[1] | 0x800);
    }
}

// Up to where the emulator would need a real HYP mode.
TEST(entry, handover_cleans_its_own_code_and_stays_under_a_hyp_mmu)
{
    firmware fw;
    machine& cpu = fw.cpu;
    cpu.claims_hyp_mode = true;
    cpu.cp15["HSCTLR"] = 0x40001005;
    cpu.set_reg(0, 0x40008000);
    cpu.set_reg(1, 0x50000000);
    // 0x41 bytes of tree reach one byte into a second 64-byte line, so two lines must be cleaned,
    // at 0x50000000 and 0x50000040.
    cpu.set_reg(2, 0x41);
    cpu.run(cpu.at("uefi_handover_entry"), {cpu.at("head_fixup_and_unpack")});

    std::vector<std::string> expected;
    // Starts at the line that holds the first instruction, even if that line begins before the
    // symbol.
    for (uint32_t line = cpu.at("cpu_cache_dispatch") & ~63U; line < cpu.at("uefi_handover_end");
         line += 64)
        expected.push_back("clean_line=" + hex(line));
    // The order matters: the code must reach memory before the instruction cache is invalidated,
    // and the barriers complete both before anything is fetched anew. HSCTLR then loses bit 30,
    // going from 0x40001005 to 0x1005, so that exceptions are taken in ARM state, as the vectors
    // put into HVBAR need. The tree is cleaned last.
    expected.insert(expected.end(),
                    {"DSB", "inv_i", "DSB", "ISB", "HSCTLR=0x1005",
                     "HVBAR=" + hex(cpu.at("hyp_return_vectors")), "isb", "clean_line=0x50000000",
                     "clean_line=0x50000040", "DSB", "inv_i", "DSB", "ISB"});
    EXPECT_EQ(cpu.trace, expected);

    // And from where the final HVC lands.
    cpu.trace.clear();
    // Offset 8 is the vector for an HVC made in HYP mode itself. From 0x1005 only the instruction
    // cache bit, 0x1000, is left, so the MMU and the data cache are off from there.
    cpu.run(cpu.at("hyp_return_vectors") + 8, {cpu.base + cpu.last_instruction()});
    EXPECT_THAT(cpu.trace, ElementsAre("HSCTLR=0x1000", "isb"));
}

TEST(entry, handover_without_a_hyp_mmu_decodes_in_supervisor_mode_cached_and_masked)
{
    // No firmware is needed here, since the handover takes its input from registers alone. HSCTLR
    // is not set, which makes this the case without a HYP MMU.
    machine cpu(firmware::usual_image(), 0x44000000);
    cpu.claims_hyp_mode = true;
    cpu.set_reg(0, 0x40008000);
    cpu.set_reg(1, 0x50000000);
    cpu.set_reg(2, 0x41);
    ASSERT_EQ(cpu.run(cpu.at("uefi_handover_entry"), {cpu.at("unpack_kernel")}),
              cpu.at("unpack_kernel"));
    EXPECT_EQ(cpu.reg(0), 0x40008000U);
    EXPECT_EQ(cpu.cp15["SCTLR"] & 0x1005, 0x1005U) << "the MMU and both caches";
    // 0x1D3 is supervisor mode, 0x13, with the mask bits 0x40, 0x80 and 0x100. The ninth bit, for
    // aborts, is why the mask is 0x1FF and not 0xFF.
    EXPECT_EQ(cpu.reg(machine::cpsr) & 0x1FF, 0x1D3U) << "aborts, IRQ and FIQ masked";
}

// The base is a multiple of 2 MiB, and the 32 MiB reserve starts 0x3000 above it. Memory from GiB
// + 0x3000 thus still allows GiB as base, while a start one page later moves it to GiB + 2 MiB. A
// region one page short of 34 MiB is passed over, although its base is aligned. The first region
// in map order that fits wins, not the lowest, and it must fit below 4 GiB: one that starts 32 MiB
// under that limit is skipped, one that ends exactly there is taken.
TEST(placement, keeps_exactly_the_reserve)
{
    // Too small to hold the kernel, so it cannot change the base, but it leaves room for the
    // boot's other page allocation.
    const memory_region spare = free_memory(3 * GiB, 4 * MiB);
    const struct {
        std::vector<memory_region> regions;
        uint32_t kernel_base;
        bool says_so = false;
    } cases[] = {
        {{free_memory(GiB + 0x3000, 34 * MiB)}, GiB},
        {{free_memory(GiB + 0x4000, 34 * MiB)}, GiB + 2 * MiB, true},
        {{free_memory(GiB + 2 * MiB - 0x1000, 34 * MiB)}, GiB + 2 * MiB, true},
        {{free_memory(GiB, 34 * MiB - 0x1000), free_memory(2 * GiB, 34 * MiB)}, 2 * GiB},
        {{free_memory(GiB, 34 * MiB, 1 << 20), free_memory(2 * GiB, 34 * MiB)},
         2 * GiB}, // hot-pluggable
        {{free_memory(2 * GiB, 34 * MiB), free_memory(GiB, 34 * MiB)}, 2 * GiB},
        {{free_memory(5 * GiB, GiB), free_memory(4 * GiB - 32 * MiB, GiB),
          free_memory(GiB, 34 * MiB)},
         GiB},
        {{free_memory(4 * GiB - 34 * MiB, 34 * MiB)}, 4 * GiB - 34 * MiB},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(hex(c.regions[0].physical));
        firmware fw;
        fw.regions = c.regions;
        fw.regions.push_back(spare);
        ASSERT_EQ(fw.boot(), success);
        EXPECT_EQ(fw.kernel_address, c.kernel_base + 0x8000);
        EXPECT_EQ(fw.pages.size(), 2U);
        EXPECT_EQ(fw.pages.at(c.kernel_base + 0x3000).size, 32 * MiB);
        const std::string line = "Free memory starts at " + hex(c.regions[0].physical) +
                                 ", setting kernel_base to " + hex(c.kernel_base) + "\n";
        // The line is expected only where the base had to move up from the start of the region,
        // not where another region was chosen.
        EXPECT_EQ(fw.console.find(line) != std::string::npos, c.says_so);
    }
}

TEST(placement, goes_on_after_a_refused_place)
{
    firmware fw;
    fw.regions.push_back(free_memory(2 * GiB, 64 * MiB));
    // Only the first call fails, so the stub has to try the next region instead of giving up or
    // asking for the same place again.
    fw.fail("AllocatePages", device_error);
    ASSERT_EQ(fw.boot(), success);
    EXPECT_EQ(fw.kernel_address, 2 * GiB + 0x8000);
}

TEST(placement, kernel_must_fit_its_room)
{
    // The reserve starts at 0x3000 and the kernel at 0x8000 above the base, so 0x5000 of the 32
    // MiB lie below the kernel.
    constexpr uint32_t room = 32 * MiB - 0x5000;
    const boot_image too_large = link_image({0}, room + 1);
    firmware refused(u"", too_large);
    EXPECT_EQ(refused.boot(), out_of_resources);
    EXPECT_EQ(refused.complaints(),
              "Unable to allocate memory for uncompressed kernel. | Failed to relocate kernel");
    EXPECT_THAT(refused.pages, IsEmpty());

    const boot_image largest = link_image({0}, room);
    firmware placed(u"", largest);
    // A boot that fails only at the exit has got past the placement. Ending in load_error and not
    // out_of_resources thus shows that the largest size fits, without the kernel being entered.
    placed.fail("ExitBootServices", device_error);
    EXPECT_EQ(placed.boot(), load_error);
}

// No caller's limit is that low, so the routine is called by itself.
TEST(page_allocation, limit_below_the_first_page_is_no_room)
{
    firmware fw;
    // Looks for a part of the name and takes the first match, so the name given must occur in some
    // symbol.
    const auto symbol = [&](const char* name) {
        return std::ranges::find_if(
                   fw.cpu.image.symbols,
                   [&](const auto& s) { return s.first.find(name) != std::string::npos; })
            ->first;
    };
    // The stub's entry normally stores this pointer. Without it the routine could not reach the
    // boot services.
    fw.memory.put(fw.cpu.at(symbol("system_table")), fw.system_table);
    const uint32_t result = fw.allocate_pool(memory_region::loader_data, 4);
    // Page 0 ends at byte 4095, so a limit of 4094 leaves no whole page.
    EXPECT_EQ(fw.cpu.call(symbol("alloc_pages_below"), {1, result, 4094}), out_of_resources);
    // 4097 bytes round up to two pages, 0x2000, and the highest place for them under 0x50000000 is
    // 0x4FFFE000.
    EXPECT_EQ(fw.cpu.call(symbol("alloc_pages_below"), {4097, result, 0x50000000}), success);
    EXPECT_EQ(fw.memory.get(result), 0x4FFFE000U);
}

TEST(tree, is_made_from_nothing_without_a_sound_one)
{
    for (const bool has_bad_tree : {false, true}) {
        firmware fw;
        // A bad table is only ignored, with a complaint, whereas a bad file named by the user ends
        // the boot, as bad_file_ends_the_boot shows.
        if (has_bad_tree)
            fw.install_table(tree_guid, fw.place(noise(64)));
        ASSERT_EQ(fw.boot(), success);
        EXPECT_EQ(fw.complaints(),
                  has_bad_tree ? "Invalid header detected on UEFI supplied FDT, ignoring ..." : "");
        EXPECT_THAT(fw.console, HasSubstr("EFI stub: Generating empty DTB\n"));

        const device_tree tree = fw.handoff().tree;
        EXPECT_EQ(tree.number("/", "#address-cells", 4), 2U);
        EXPECT_EQ(tree.number("/", "#size-cells", 4), 2U);
        EXPECT_EQ(tree.property("/chosen", "bootargs"), std::nullopt);
        EXPECT_LT(tree.size(), 1000U) << "packed";
    }
}

TEST(tree, keeps_what_this_boot_does_not_set)
{
    // No initrd is loaded here, so the source's bounds, two cells each, must come through as 1 and
    // 2. The map size has three cells to see that a property of odd length is replaced, and the
    // two reservations must be gone at the end.
    const byte_vector source = compile_tree("chosen { bootargs = \"from the source\"; "
                                            "quelt,initrd-start = <0 1>; quelt,initrd-end = <0 2>;"
                                            "quelt,uefi-mmap-size = <1 2 3>; };",
                                            "/memreserve/ 0x1000 1; /memreserve/ 0x2000 1;");
    for (const auto& [options, bootargs] :
         {std::pair(u"", "from the source"), std::pair(u"x", "x")}) {
        firmware fw(options);
        fw.install_table(tree_guid, fw.place(source));
        ASSERT_EQ(fw.boot(), success);
        const uefi_handoff handoff = fw.handoff();
        EXPECT_EQ(handoff.tree.text("/chosen", "bootargs"), bootargs);
        EXPECT_EQ(handoff.initrd_bounds(), (std::pair<uint64_t, uint64_t>(1, 2)));
        EXPECT_EQ(handoff.tree.reservations(), 0);
    }
}

TEST(tree, bad_file_ends_the_boot)
{
    const byte_vector sound = compile_tree("");
    byte_vector too_large = sound; // its block of strings runs on to 2 MiB
    too_large.resize(sound.size() + 2 * MiB);
    // Header fields are big-endian. Bytes 5 and 33 are the second bytes of the total size and of
    // the strings' size, so 0x20 there adds 0x200000, or 2 MiB, to both and keeps them in step
    // with the longer file.
    too_large[5] = too_large[33] = 0x20;
    const std::pair<byte_vector, std::string> cases[] = {
        {noise(64), "Device Tree header not valid! | "},
        {{sound.begin(), sound.end() - 1}, "Truncated device tree! foo! | "},
        {too_large, ""},
    };
    for (const auto& [content, complaint] : cases) {
        firmware fw(u"dtb=a");
        add_volume(fw, {{u"a", {content}}});
        EXPECT_EQ(fw.boot(), load_error);
        EXPECT_EQ(fw.complaints(), complaint + no_new_tree);
        EXPECT_THAT(fw.pages, IsEmpty());
    }
}

// A firmware that offers the tree as a file, or else as its configuration table.
struct firmware_with_tree : firmware {
    firmware_with_tree(const byte_vector& blob, bool as_file) : firmware(as_file ? u"dtb=a" : u"x")
    {
        if (as_file) {
            add_volume(*this, {{u"a", {blob}}});
            return;
        }
        // The range is as long as the tree's header declares, not as long as the blob, because
        // that size is all the stub can know of a table.
        const address_range table = {0x20000000, declared_size(blob)};
        memory.write(table.start, blob);
        install_table(tree_guid, table.start);
        // The table may be read but not written. The earlier policy is captured by value before
        // the assignment replaces it, and it still decides all other accesses.
        cpu.policy = [table, others = cpu.policy](uint32_t address, uint32_t size, bool is_write) {
            return (!is_write && table.holds(address, size)) || others(address, size, is_write);
        };
    }

    // For boots refused over their tree: whatever was taken on the way must be given back, and
    // boot services must not have been left.
    void expect_clean_refusal(status result) const
    {
        EXPECT_EQ(result, load_error);
        EXPECT_THAT(complaints(), testing::EndsWith(no_new_tree));
        EXPECT_THAT(pages, IsEmpty());
        EXPECT_THAT(open_objects, IsEmpty());
        EXPECT_EQ(pools.size(), 2U) << "the processor state and the memory reservations";
        EXPECT_THAT(calls_to("ExitBootServices"), IsEmpty());
    }
};

TEST(tree, of_any_sound_shape_boots_and_a_damaged_one_is_refused)
{
    for (const bool as_file : {true, false}) {
        for (const auto& [name, blob] : sound_trees()) {
            SCOPED_TRACE(name);
            firmware_with_tree fw(blob, as_file);
            ASSERT_EQ(fw.boot(), success);
            EXPECT_EQ(fw.handoff().tree.text("/", "model"), "sample");
        }
        for (const auto& [name, blob] : damaged_trees()) {
            SCOPED_TRACE(name);
            firmware_with_tree fw(blob, as_file);
            // Touching memory outside the tree throws, so the absence of an exception is a check
            // of its own.
            EXPECT_NO_THROW(fw.expect_clean_refusal(fw.boot()));
            EXPECT_EQ(fw.complaints(), no_new_tree);
        }
    }
}

// Only as a table: a file would show this total size to be wrong.
TEST(tree, blocks_whose_sizes_add_up_past_2_gib_are_refused)
{
    byte_vector blob = compile_tree("");
    // Both sizes are below the total of 0x7FFFFFFE, but 1 GiB + 1 GiB is 0x80000000, which is
    // negative in a signed 32-bit sum and would pass for small.
    fdt_set_totalsize(blob.data(), INT32_MAX - 1);
    fdt_set_size_dt_struct(blob.data(), 1 * GiB);
    fdt_set_size_dt_strings(blob.data(), 1 * GiB);
    firmware_with_tree fw(blob, false);
    fw.expect_clean_refusal(fw.boot());
}

TEST(tree, sweep_of_damaged_trees)
{
    constexpr int count = 250;
    int refusals = 0;
    // The seed is the test runner's, so a failing sweep can be repeated with the same seed. The
    // loop stops at the first failure, so that its trace names the tree at fault.
    tree_spoiler spoiler(GTEST_FLAG_GET(random_seed));
    for (int i = 0; i < count && !HasFailure(); ++i) {
        const sample_tree tree = spoiler.next();
        const bool as_file = i % 2 == 0;
        SCOPED_TRACE((as_file ? "file: " : "table: ") + tree.name);
        firmware_with_tree fw(tree.blob, as_file);
        // Some damage does not stop the boot, and then the kernel's tree may still carry it.
        fw.expects_sound_tree = false;
        status result = success;
        ASSERT_NO_THROW(result = fw.boot());
        if (result == success) {
            EXPECT_EQ(fw.pages.size(), as_file ? 3U : 2U) << "the kernel's, and each tree's";
            EXPECT_EQ(fw.pools.size(), 5U) << "two tables, the command line and two maps";
        } else {
            fw.expect_clean_refusal(result);
            ++refusals;
        }
    }
    std::cout << count << " trees, " << refusals << " refused\n";
    // If all trees were refused or all accepted, the sweep would have tested only one of the two
    // outcomes.
    EXPECT_TRUE(refusals > 0 && refusals < count);
}

TEST(exit_boot, runtime_addresses)
{
    // Only its offset takes the second region into a further 64 KiB.
    const std::vector<uint64_t> physical = {2 * GiB, 2 * GiB + 3 * MiB + 0x3000,
                                            2 * GiB + 256 * MiB, 2 * GiB + 510 * MiB};
    // Addresses are given out from 512 MiB on in steps of 64 KiB, keeping the offset within a
    // step. The first region takes 2 MiB. The second starts at 0x3000 and is 0xE000 long, so it
    // ends at 0x11000 and uses two steps, which puts the third at 0x20000. The fourth is 4 MiB
    // long and aligned to 2 MiB, so it goes up from 514 MiB + 0x30000 to 516 MiB.
    const std::vector<uint64_t> mapped = {512 * MiB, 514 * MiB + 0x3000, 514 * MiB + 0x20000,
                                          516 * MiB};
    const auto with_table = [](const char* name, const byte_vector& table) {
        return [=](firmware& fw) { fw.install_table(parse_guid(name), fw.place(table)); };
    };
    const char* const properties = "880aaca3-4adc-4a04-9079-b747340825e5";
    const char* const rt_properties = "eb66918a-7eef-402a-842e-931d21c38ae9";
    const struct {
        const char* name;
        std::function<void(firmware&)> prepare;
        std::vector<uint64_t> in_final_map;
        std::vector<uint64_t> given_to_firmware;
    } cases[] = {
        {"descriptors of 40", [](firmware& fw) { fw.descriptor_size = 40; }, mapped, mapped},
        {"descriptors of 200", [](firmware& fw) { fw.descriptor_size = 200; }, mapped, mapped},
        {"flat", with_table(properties, packed(0ULL, 1ULL)), physical, physical},
        {"not flat", with_table(properties, packed(0ULL, 2ULL)), mapped, mapped},
        {"service present", with_table(rt_properties, packed(0U, 0x80U)), mapped, mapped},
        {"service absent", with_table(rt_properties, packed(0U, ~0x80U)), physical, {}},
        {"service fails",
         [](firmware& fw) { fw.fail("SetVirtualAddressMap", unsupported); },
         {0, 0, 0, 0},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        firmware fw;
        fw.regions = {runtime_region(physical[0], 512), free_memory(GiB, 64 * MiB),
                      runtime_region(physical[1], 14), runtime_region(physical[2], 1),
                      runtime_region(physical[3], 1024)};
        c.prepare(fw);
        ASSERT_EQ(fw.boot(), success);
        EXPECT_EQ(fw.complaints(), "");
        EXPECT_EQ(virtual_starts(fw.handoff().map), c.in_final_map);
        EXPECT_EQ(virtual_starts(fw.virtual_map), c.given_to_firmware);
        // virtual_starts would skip a region that is not for runtime, so the count shows that the
        // free memory was not passed along.
        EXPECT_EQ(fw.virtual_map.size(), c.given_to_firmware.size());
    }
}

// Just before ExitBootServices, an event adds runtime regions to the map.
void grow_map_at_exit(firmware& fw, int times, int count)
{
    // The lambda counts down its own copy of times, and only at exit calls, because the name is
    // tested first. Raising the key before the firmware handles the call makes the stub's key
    // stale. The growing size of the list gives the new regions different addresses.
    fw.interfere = [=, &fw](const firmware_call& call) mutable {
        if (call.name == "ExitBootServices" && times-- > 0) {
            ++fw.map_key;
            for (int i = 0; i < count; ++i)
                fw.regions.push_back(runtime_region(2 * GiB + fw.regions.size() * MiB, 1));
        }
        return std::nullopt;
    };
}

TEST(exit_boot, stale_key_is_retried_once_within_the_spare_room)
{
    const struct {
        int stale_keys, new_regions, exits;
        status expected;
    } cases[] = {{1, 8, 2, success}, {2, 1, 2, load_error}, {1, 9, 1, load_error}};
    for (const auto& c : cases) {
        firmware fw;
        fw.regions.insert(fw.regions.end(), 14,
                          {0, 3 * GiB, 0, 1, 0}); // the first guess holds 7 more
        grow_map_at_exit(fw, c.stale_keys, c.new_regions);
        ASSERT_EQ(fw.boot(), c.expected);
        EXPECT_EQ(fw.calls_to("ExitBootServices").size(), c.exits);
        if (c.expected == success) {
            // The eight new regions and the one that was there before: the virtual map has to be
            // built from the second fetch.
            EXPECT_EQ(fw.virtual_map.size(), 9U);
            EXPECT_EQ(fw.virtual_map[0].virtual_start, 512 * MiB + 0x1000);
            EXPECT_EQ(virtual_starts(fw.handoff().map), virtual_starts(fw.virtual_map));
        }
    }
}

TEST(exit_boot, runtime_regions_must_fit_the_buffer_from_before)
{
    // The first guess holds 26 descriptors. The PCI probe lies between the two fetches.
    for (const auto& [regions, expected] : {std::pair(26, success), std::pair(27, load_error)}) {
        firmware fw(u"efi=disable_early_pci_dma");
        // Removes the only runtime region of the usual map, so that the regions added below are
        // all there are.
        fw.regions.pop_back();
        fw.interfere = [&, count = regions](const firmware_call& call) {
            // Pages are held only once the kernel has its place, which tells the late PCI probe
            // from earlier lookups.
            if (call.name == "LocateHandle" && !fw.pages.empty())
                fw.regions.insert(fw.regions.end(), count, runtime_region(2 * GiB, 1));
            return std::nullopt;
        };
        EXPECT_EQ(fw.boot(), expected);
        EXPECT_EQ(fw.pools.size(), expected == success ? 5U : 2U);
    }
}

TEST(exit_boot, empty_runtime_map_is_still_handed_over)
{
    firmware fw;
    fw.regions.pop_back();
    ASSERT_EQ(fw.boot(), success);
    // One call, with a map size of zero as its first argument.
    EXPECT_THAT(fw.calls_to("SetVirtualAddressMap"),
                ElementsAre(testing::Truly([](const arguments& a) { return a[0] == 0; })));
}

} // namespace
