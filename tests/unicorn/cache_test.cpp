// The cache routines of every family, most of which no emulator offers, and the HYP set-up.

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/unicorn/machine.h"

namespace {

constexpr uint32_t load_address = 0x44000000;
constexpr uint32_t destination = 0x40008000;

class processor : public testing::Test {
protected:
    // What the routine does to CP15, after checking that it touches no stack and keeps these.
    static std::string operations(machine& m, const char* routine, const std::vector<int>& kept,
                                  uint32_t r4 = destination, uint32_t r0 = 0x1000,
                                  uint32_t r1 = 0x1080)
    {
        std::vector<uint32_t> before = {r0,   r1,   0xB2, 0xB3, r4,   0xB5, 0xB6,
                                        0xB7, 0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBAD};
        m.trace.clear();
        m.call(routine, before);
        for (const int number : kept)
            EXPECT_EQ(m.reg(number), before[number]) << routine << " changes r" << number;
        std::string text;
        for (const std::string& entry : m.trace)
            text += (text.empty() ? "" : " ") + entry;
        return text;
    }

    static std::string enable(machine& m, uint32_t kernel = destination)
    {
        return operations(m, "cache_enable", {4, 5, 7, 8, machine::sp}, kernel);
    }

    static std::string disable(machine& m)
    {
        return operations(m, "cache_disable", {4, 5, 6, 7, 8, 10, 11, machine::sp});
    }

    static std::string clean(machine& m, uint32_t r4 = destination, uint32_t start = 0x1000,
                             uint32_t end = 0x1080)
    {
        return operations(m, "cache_clean_range", {4, 5, 6, 7, 8, machine::sp}, r4, start, end);
    }

    const boot_image image = link_image({0}, 1);
};

struct family {
    std::string on{};    // from an SCTLR of 0x10000002
    std::string off{};   // from an SCTLR of 0x103F
    std::string clean{}; // of two lines
    std::string deferred_clean{};
    uint32_t inside_entry = 0;
};

std::string by_index_and_segment()
{
    std::string text;
    for (int segment = 7; segment >= 0; --segment) {
        for (int index = 63; index >= 0; --index) {
            const uint32_t operand = static_cast<uint32_t>(index) << 26 | segment << 5;
            text += operand != 0 ? "clean_index=" + hex(operand) + " " : "clean_index ";
        }
    }
    return text;
}

TEST_F(processor, each_main_id_gets_its_family)
{
    const std::string tables = "TTBR0=0x40004000 DACR=0xffffffff ";
    const std::string v4_on = "DSB inv_tlb " + tables + "SCTLR=0x1000503f inv_tlb";
    const std::string v4_off = "SCTLR=0x1032 inv_both inv_tlb";

    const family none;
    const family write_through = {v4_on, v4_off, "", "", 0xC1E};
    const family v4 = {v4_on, v4_off, "inv_i inv_d DSB", "", 0xC1E};
    const family v5tej = {v4_on, v4_off, "test_clean test_clean test_clean inv_i DSB", "", 0xC1E};
    const family fa526 = {"inv_both DSB inv_tlb " + tables + "SCTLR=0x1000100f inv_tlb", v4_off,
                          "clean_d inv_i DSB", "", 0xC1E};
    const family v6 = {"SCTLR=0x10400000 DSB inv_tlb " + tables + "SCTLR=0x1040503d inv_tlb",
                       v4_off, "clean_d inv_i clean_unified DSB", "inv_i DSB", 0xC1E};
    const family v7 = {"SCTLR=0x10000022 isb DSB inv_tlb TTBR0=0x40004000 DACR=0xfffffffd "
                       "TTBCR=0x7fffffe8 ISB SCTLR=0x40503d ISB",
                       "SCTLR=0x103a inv_tlb inv_bp DSB ISB",
                       "clean_line=0x1000 clean_line=0x1040 DSB inv_i DSB ISB", "DSB inv_i DSB ISB",
                       0xC0E};
    const family mpu_v3 = {
        "D_REGION7=0x3f TTBR0=0x80 DACR=0x80 D_ACCESS=0xc000 inv_v3 SCTLR=0x1000000f inv_v3",
        "SCTLR=0x1032 inv_v3", "inv_v3"};
    const family mpu_v4 = {"D_REGION7=0x3f I_REGION7=0x3f TTBR0=0x80 I_CACHEABLE=0x80 DACR=0x80 "
                           "I_ACCESS=0xc000 D_ACCESS=0xc000 "
                           "DSB inv_i inv_d SCTLR=0x1000102f inv_i inv_d",
                           "SCTLR=0x1032 DSB inv_d inv_i", by_index_and_segment() + "inv_i DSB"};

    // In the table's order.
    const std::pair<uint32_t, const family&> rows[] = {
        {0x41560610, none},   {0x41047100, none},   {0x41807203, write_through},
        {0x41807400, mpu_v3}, {0x41059461, mpu_v4}, {0x41069265, v5tej},
        {0x41027700, none},   {0x4401A119, v4},     {0x6901B118, v4},
        {0x56056935, v4},     {0x56158403, v5tej},  {0x56251311, v5tej},
        {0x66015261, fa526},  {0x41129200, v4},     {0x69052D06, v4},
        {0x4106A262, v5tej},  {0x4117B363, v6},     {0x412FC0F1, v7},
        {0x41011234, none},
    };
    uint32_t entry = load_address + image["cpu_cache_table"];
    for (const auto& [main_id, expected] : rows) {
        SCOPED_TRACE(hex(main_id));
        machine m(image, load_address);
        m.cp15["MIDR"] = main_id;
        bool through_its_row = false;
        m.watch(entry + 8, [&] { through_its_row = true; });
        entry += 20;

        m.cp15["SCTLR"] = 0x10000002;
        if (&expected == &v7)
            m.cp15["TTBCR"] = 0xFFFFFFFF;
        EXPECT_EQ(enable(m), expected.on);
        EXPECT_TRUE(through_its_row);
        EXPECT_EQ(m.memory.get(0x40004000 + 4 * 0x400) & 0xFFF, expected.inside_entry);

        m.cp15["test_clean"] = 2;
        EXPECT_EQ(clean(m, destination | 1), expected.deferred_clean);
        EXPECT_EQ(clean(m), expected.clean);
        m.cp15["SCTLR"] = 0x103F;
        EXPECT_EQ(disable(m), expected.off);
    }
    EXPECT_EQ(entry, load_address + image["cache_disable"]);
}

TEST_F(processor, section_map)
{
    const uint32_t builder = image["mmu_build_section_map"];
    const struct {
        uint32_t kernel, image_at, map;
        std::vector<std::pair<uint32_t, uint32_t>> inside; // first and last section
    } cases[] = {
        {0x40008000, 0x44000000, 0x40004000, {{0x400, 0x4FF}}},
        {0x00008000, 0x80000000, 0x00004000, {{0x000, 0x0FF}, {0x800, 0x801}}},
        {0x4004A000, 0x80000000 - builder, 0x40044000, {{0x401, 0x500}, {0x7FF, 0x801}}},
        {0xF0008000, 0x10000000, 0xF0004000, {{0x100, 0x101}, {0xF00, 0xFFF}}},
        {0xFFE08000, 0xFFF00000, 0xFFE04000, {{0xFFE, 0xFFF}}},
    };
    for (const auto& c : cases) {
        machine m(image, c.image_at);
        m.policy = [&](uint32_t address, uint32_t size, bool is_write) {
            return !is_write || address_range{c.map, 0x4000}.holds(address, size);
        };
        enable(m, c.kernel);
        ASSERT_EQ(m.cp15["TTBR0"], c.map);
        for (uint32_t section = 0; section < 4096; ++section) {
            const bool inside = std::ranges::any_of(
                c.inside, [&](auto run) { return section >= run.first && section <= run.second; });
            ASSERT_EQ(hex(m.memory.get(c.map + 4 * section)),
                      hex(section << 20 | (inside ? 0xC0E : 0xC12)))
                << hex(c.kernel);
        }
    }
}

TEST_F(processor, armv7_variants)
{
    machine m(image, load_address);
    const std::string barriers = "DSB inv_i DSB ISB";
    EXPECT_EQ(clean(m, destination, 0x1000, 0x1000), "SCTLR=0x20 isb " + barriers);

    const std::tuple<uint32_t, uint32_t, std::string> ranges[] = {
        {0, 0, ""},
        {0x1001, 0x1001, "clean_line=0x1000 "},
        {0x103F, 0x1041, "clean_line=0x1000 clean_line=0x1040 "},
        {0x7FFFFFC0, 0x80000040, "clean_line=0x7fffffc0 clean_line=0x80000000 "},
        {0xFFFFFFC1, 0xFFFFFFFF, "clean_line=0xffffffc0 "},
        {0xFFFFFF80, 0, "clean_line=0xffffff80 clean_line=0xffffffc0 "},
        {0xFFFFFFC0, 0x100, "clean_line=0xffffffc0 "},
    };
    for (const auto& [start, end, lines] : ranges)
        EXPECT_EQ(clean(m, destination, start, end), lines + barriers);

    m.cp15["CTR"] = 0x83338003;
    EXPECT_EQ(clean(m, destination, 0x1010, 0x1030),
              "clean_line=0x1000 clean_line=0x1020 " + barriers);
    m.cp15["ID_MMFR1"] = 0x00020000;
    EXPECT_EQ(clean(m), "clean_d " + barriers);

    m.cp15["ID_MMFR0"] = 0x00210030; // a protection unit
    m.policy = [](uint32_t, uint32_t, bool is_write) { return !is_write; };
    EXPECT_EQ(enable(m), "DSB ISB SCTLR=0x40503c ISB");
}

TEST_F(processor, armv4_clean_reads_a_whole_cache)
{
    constexpr uint32_t main_id = 0x41129200;
    const std::tuple<uint32_t, uint32_t, uint32_t> caches[] = {
        {main_id, 0x10000, 32}, {4 << 18 | 1 << 14 | 1 << 12, 0x6000, 16}};
    for (const auto& [cache_type, size, line] : caches) {
        machine m(image, load_address);
        m.cp15["MIDR"] = main_id;
        m.cp15["CTR"] = cache_type;
        std::vector<uint32_t> reads;
        m.watch(m.at("mmu_v4_cache_clean"), [&] {
            m.policy = [&](uint32_t address, uint32_t, bool) {
                return reads.push_back(address), true;
            };
        });
        clean(m);

        std::vector<uint32_t> expected;
        for (uint32_t offset = 0; offset < size; offset += line)
            expected.push_back((m.at("mmu_v4_cache_clean") & ~63U) + offset);
        EXPECT_EQ(reads, expected);
    }
}

TEST_F(processor, hyp_entry_setup)
{
    const std::vector<int> kept = {0, 1, 2, 3, 5, 6, 8, 9, 10, 11, 12, machine::sp};
    const std::string common = "HVBAR=" + hex(load_address + image["hyp_vector_table"]) +
                               " HCR=0x0 HCPTR=0x0 HSTR=0x0 HSCTLR=0x0 HDCR=0x1f SCTLR=0xffe7fe72 "
                               "VPIDR=0x412fc0f1 VMPIDR=0x80000001";
    const struct {
        bool in_hyp;
        uint32_t id_pfr1;
        bool enable_sticks;
        std::string expected;
    } cases[] = {
        {false, 0, false, ""},
        {true, 0x00011011, false, common},
        {true, 0x10011011, false, common + " ICC_HSRE=0xf isb"},
        {true, 0x10011011, true, common + " ICC_HSRE=0xf isb ICH_HCR=0x0"},
    };
    for (const auto& c : cases) {
        machine m(image, load_address);
        m.claims_hyp_mode = c.in_hyp;
        m.cp15.insert(
            {{"HDCR", ~0U}, {"MPIDR", 0x80000001}, {"ID_PFR1", c.id_pfr1}, {"ICC_HSRE", 6}});
        m.cp15["SCTLR"] = 0xFFFFFFD2;
        m.after_cp15_write = [&](const std::string&) {
            m.cp15["ICC_HSRE"] &= c.enable_sticks ? ~0U : 6;
        };
        EXPECT_EQ(operations(m, "hyp_entry_setup", kept), c.expected);
    }
}

} // namespace
