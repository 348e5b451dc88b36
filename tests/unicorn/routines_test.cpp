// Single routines of the shipped image, called with the GOT still as it was linked.

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/kernel_view.h"
#include "tests/unicorn/machine.h"

namespace {

// gtest builds a new fixture for each test, so every one starts with fresh memory. The image is
// loaded away from address 0, where it is linked, and scratch lies above it.
class routines : public testing::Test {
protected:
    static constexpr uint32_t scratch = 0x50000000;
    const boot_image image = link_image({0}, 1);
    machine m{image, 0x44000000};
};

std::string memory(const std::string& properties)
{
    // Sibling nodes need different names, so each call counts on: node1, node2.
    static int count = 0;
    return "node" + std::to_string(++count) + " { device_type = \"memory\"; " + properties + "; };";
}

// Takes the values as source text, so that a case can also give a malformed property such as [00
// 02].
std::string cells(const std::string& address, const std::string& size)
{
    return "#address-cells = " + address + "; #size-cells = " + size + ";";
}

TEST_F(routines, start_of_ram)
{
    constexpr uint32_t guess = 0x88000000;
    const std::string low = memory("reg = <0x40000000 0x1000>");
    // The expected start is that of the lowest usable region, rounded up to 2 MiB (0x40100000
    // gives 0x40200000), unless a region holds the guess. Ends are exclusive: 0x80000000 with
    // 0x8000000 bytes stops just short of the guess. Empty regions and an incomplete last entry
    // are passed over, and the usable-memory property replaces reg where it is present. The guess
    // also stands when rounding would pass 4 GiB (0xFFE00001), when the only region starts at 4
    // GiB, or when a cell count is 0 or 3.
    const std::pair<std::string, uint32_t> cases[] = {
        {"", guess},
        {low, 0x40000000},
        {"bus {" + low + "};", 0x40000000},
        {memory("reg = <0 0x1000>"), 0},
        {memory("reg = <0x60000000 1 0x40100000 1 0x50000000 1>"), 0x40200000},
        {low + memory("reg = <0x88000000 1>"), guess},
        {memory("reg = <0x80000000 0x8000000>"), 0x80000000},
        {memory("reg = <0x20000000 0 0x88000000 0 0x40000000 1 0x10000000>"), 0x40000000},
        {"memory { reg = <0x40000000 1>; }; other { device_type = \"Memory\"; reg = <0x40000000 "
         "1>; };",
         guess},
        {memory("reg = <0x88000000 1>; quelt,usable-memory = <0x60000000 1>"), 0x60000000},
        {memory("reg = <0x40000000 1>; quelt,usable-memory"), guess},
        {memory("reg = <0xFFE00000 1>"), 0xFFE00000},
        {memory("reg = <0xFFE00001 1>"), guess},
        {cells("<2>", "<1>") + memory("reg = <1 0 0x40000000>"), guess},
        {cells("<2>", "<2>") + memory("reg = <1 0 0 1  0 0x60000000 0 1>"), 0x60000000},
        {cells("<1>", "<2>") + memory("reg = <0x80000000 1 0>"), guess},
        {cells("<1>", "<2>") + memory("reg = <0x80000000 0xFFFFFFFF 0xFFFFFFFF>"), guess},
        {cells("[00 02]", "<1 2>") + low, 0x40000000},
        {cells("<3>", "<1>") + memory("reg = <0 0 0x40000000 1>"), guess},
        {cells("<1>", "<3>") + memory("reg = <0x40000000 0 0 1>"), guess},
        {cells("<0>", "<1>") + low, guess},
        {cells("<0>", "<0>") + low, guess},
    };
    m.call("install_stack_guard");
    // Writes may go only to the 4 KiB from bss_end, and reads may not go below the image. The
    // test's own writes through m.memory do not pass here.
    m.policy = [&](uint32_t address, uint32_t size, bool is_write) {
        return is_write ? address_range{m.at("bss_end"), 0x1000}.holds(address, size)
                        : address >= m.base;
    };
    for (const auto& [root, expected] : cases) {
        m.memory.write(scratch, compile_tree(root));
        EXPECT_EQ(hex(m.call("resolve_memory_start", {guess, scratch})), hex(expected)) << root;
    }

    const byte_vector tree = compile_tree(low);
    // A null tree must be noticed before it is read, since the policy refuses a read of address 0.
    EXPECT_EQ(m.call("resolve_memory_start", {guess, 0}), guess);
    // The tree itself is good; only its address is not a multiple of 8.
    m.memory.write(scratch + 4, tree);
    EXPECT_EQ(m.call("resolve_memory_start", {guess, scratch + 4}), guess);
    for (const size_t spoilt : {0, 24}) { // the magic, and the last compatible version
        m.memory.write(scratch, tree);
        m.memory.put<uint8_t>(scratch + spoilt, 0x7F);
        EXPECT_EQ(m.call("resolve_memory_start", {guess, scratch}), guess);
    }
}

// Every read is uncached, and a board's tree is long.
TEST_F(routines, start_of_ram_reads_no_node_behind_the_region_that_holds_the_guess)
{
    const byte_vector tree =
        compile_tree(memory("reg = <0x88000000 1>") + "next { value = \"unread\"; }; last {};");
    const std::string text(tree.begin(), tree.end());
    const size_t unread = text.find("unread");
    // Property names are kept in a block of their own behind the nodes, so the first "device_type"
    // marks where reading may resume.
    const size_t strings = text.find("device_type");
    m.memory.write(scratch, tree);
    m.policy = [&](uint32_t address, uint32_t, bool) {
        return address < scratch + unread || address >= scratch + strings;
    };
    m.call("install_stack_guard");
    EXPECT_EQ(m.call("resolve_memory_start", {0x88000000, scratch}), 0x88000000U);
}

// Nothing outside the two ranges may be touched, not even within a word.
TEST_F(routines, memory_routines_at_every_alignment_and_overlap)
{
    const byte_vector before = noise(400);
    address_range source = {};
    address_range target = {};
    m.policy = [&](uint32_t address, uint32_t size, bool is_write) {
        // Below scratch lies the image. source and target are captured by reference and move with
        // each case.
        return address < scratch || (is_write ? target : source).holds(address, size);
    };

    for (const uint32_t size : {0, 1, 31, 32, 35, 36, 67, 100}) {
        // Four starts give each source alignment. Targets 0 to 3 end before 120 even with 100
        // bytes and go to memcpy; the others lie on both sides of the source, can overlap it, and
        // go to memmove.
        for (uint32_t from = 120; from < 124; ++from) {
            for (const uint32_t to :
                 {0, 1, 2, 3, 112, 116, 117, 118, 119, 120, 124, 125, 126, 127}) {
                SCOPED_TRACE(testing::Message() << size << " bytes from " << from << " to " << to);
                source = {scratch + from, size};
                target = {scratch + to, size};
                byte_vector expected = before;
                m.memory.write(scratch, before);

                std::memmove(&expected[to], &expected[from], size);
                ASSERT_EQ(
                    m.call(to < 4 ? "memcpy" : "memmove", {scratch + to, scratch + from, size}),
                    scratch + to);
                ASSERT_EQ(m.memory.read(scratch, before.size()), expected);

                std::memset(&expected[to], 0xA7, size);
                // Only the low byte of the value counts: 0x1A7 fills with 0xA7.
                ASSERT_EQ(m.call("memset", {scratch + to, 0x1A7, size}), scratch + to);
                ASSERT_EQ(m.memory.read(scratch, before.size()), expected);
            }
        }
    }
}

TEST_F(routines, strings_agree_with_the_c_library)
{
    // C fixes only the sign of a comparison, so each result is reduced to -1, 0 or 1.
    const auto sign = [](uint32_t value) { return std::clamp(static_cast<int32_t>(value), -1, 1); };
    const std::string texts[] = {"", "a", "ab", "aab", "ab\xE9", "abab"};
    constexpr uint32_t second = scratch + 16;
    for (const std::string& left : texts) {
        for (const std::string& right : texts) {
            SCOPED_TRACE(left + " and " + right);
            const char* const a = left.c_str();
            const char* const b = right.c_str();
            const auto in_guest = [&](const void* found) {
                return found != nullptr ? scratch + (static_cast<const char*>(found) - a) : 0;
            };
            // Reaches just to the terminator of the shorter text.
            const auto common = static_cast<uint32_t>(std::min(left.size(), right.size()) + 1);
            // The bytes behind the terminators differ, so a comparison that runs past the end of
            // equal texts shows a difference.
            m.memory.write(scratch, to_bytes(left) + byte_vector{0, 1});
            m.memory.write(second, to_bytes(right) + byte_vector{0, 2});
            // An empty text stands for the terminator. 0xE9 becomes 0xFFFFFFE9 where char is
            // signed, and a routine must look at its low byte only.
            const auto last = static_cast<uint32_t>(right.empty() ? 0 : right.back());

            EXPECT_EQ(m.call("strlen", {scratch}), left.size());
            EXPECT_EQ(m.call("strnlen", {scratch, common}), strnlen(a, common));
            EXPECT_EQ(sign(m.call("strcmp", {scratch, second})), sign(strcmp(a, b)));
            EXPECT_EQ(sign(m.call("strncmp", {scratch, second, 2})), sign(strncmp(a, b, 2)));
            EXPECT_EQ(sign(m.call("memcmp", {scratch, second, common})),
                      sign(memcmp(a, b, common)));
            EXPECT_EQ(m.call("strstr", {scratch, second}), in_guest(strstr(a, b)));
            EXPECT_EQ(m.call("strrchr", {scratch, last}),
                      in_guest(strrchr(a, static_cast<int>(last))));
            EXPECT_EQ(m.call("memchr", {scratch, last, common}),
                      in_guest(memchr(a, static_cast<int>(last), common)));
        }
    }
}

TEST_F(routines, division)
{
    const uint32_t values[] = {1, 2, 7, 48, 383, 384, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    for (const uint32_t divisor : values) {
        EXPECT_EQ(m.call("__aeabi_uidiv", {0, divisor}), 0U);
        for (const uint32_t dividend : values)
            EXPECT_EQ(m.call("__aeabi_uidiv", {dividend, divisor}), dividend / divisor);
    }
}

// At its link address the GOT is right as it is.
TEST_F(routines, arena)
{
    machine linked(image, 0);
    const auto alloc = [&](int32_t size) {
        return linked.call("arena_alloc", {static_cast<uint32_t>(size)});
    };
    const auto release = [&] { linked.call("arena_release"); };
    // Blocks start at multiples of 8, so the first one moves up from scratch - 1 to scratch.
    linked.memory.put(image["arena_start"], scratch - 1);
    linked.memory.put(image["arena_end"], scratch + 24);

    EXPECT_EQ(alloc(5), scratch);
    EXPECT_EQ(alloc(-1), 0U);
    EXPECT_EQ(alloc(0), scratch + 8);
    release();
    EXPECT_EQ(alloc(INT32_MAX), 0U);
    // From scratch + 8, 16 bytes would end right at arena_end and are refused, while 15 fit.
    // Failed requests do not count, so three releases match the three blocks, and the last one
    // lets the arena start over.
    EXPECT_EQ(alloc(16), 0U);
    EXPECT_EQ(alloc(15), scratch + 8);
    release();
    release();
    EXPECT_EQ(alloc(1), scratch);
    release();

    // The decoder finds no room, and says so to a callback that returns.
    constexpr uint32_t callback = 0x60000000;
    const byte_vector message = to_bytes("XZ decompressor ran out of memory");
    byte_vector reported;
    linked.memory.put(callback, machine::return_instruction);
    // The action runs before the bx lr, while r0 still points at the message.
    linked.watch(callback, [&] { reported = linked.memory.read(linked.reg(0), message.size()); });
    EXPECT_EQ(linked.call("unpack_xz", {image["payload_start"], 5, scratch, callback}), ~0U);
    EXPECT_EQ(reported, message);
    // A decoder that fails must also have released what it took.
    EXPECT_EQ(linked.memory.get(image["arena_live_count"]), 0U);
}

} // namespace
