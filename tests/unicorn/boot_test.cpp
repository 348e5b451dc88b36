// Whole boots on the boot loader's road, on a processor that forgives nothing.

#include <gmock/gmock.h>

#include <algorithm>
#include <iostream>
#include <set>

#include "tests/support/kernel_view.h"
#include "tests/support/trees.h"
#include "tests/unicorn/machine.h"
#include "tests/xz/streams.h"

namespace {

constexpr uint32_t guess = 0x40000000;
constexpr uint32_t destination = guess + 0x8000;
constexpr uint32_t far_above = 0x44000000;
constexpr uint32_t tree_address = 0x47000000;
constexpr uint32_t stack_size = 0x1000;
constexpr uint32_t arena_size = 0x10000;
constexpr uint32_t map_size = 0x4000;

// Lets the image touch only what it owns at the time, and listens to output_hook.
class strict_boot : public machine {
public:
    strict_boot(const boot_image& loaded, uint32_t address, uint32_t kernel_address = destination)
        : machine(loaded, address), kernel_{kernel_address, memory.get(at("inflated_size_word"))}
    {
        memory.write(at("data_end"), noise(0x20000));
        settle(base);
        policy = [this](uint32_t where, uint32_t size, bool is_write) {
            return is_write ? may_write(where, size) : may_read(where, size);
        };
        set_reg(1, 0x1234);
    }

    // The whole contract, for a boot that must reach the kernel.
    void expect_kernel()
    {
        const uint32_t boot_data = reg(2);
        run(base, {base + last_instruction(), copy_base() + last_instruction()});
        EXPECT_EQ(
            (std::array{reg(0), reg(1), reg(2), reg(4)}),
            (std::array<uint32_t, 4>{0, 0x1234, boot_data, static_cast<uint32_t>(kernel_.start)}));
        EXPECT_EQ(reg(cpsr) & 0xFF, 0xD3U);
        EXPECT_EQ(cp15["SCTLR"] & 5, 0U);
        EXPECT_TRUE(memory.read(kernel_.start, kernel_.size) == image.kernel);
        EXPECT_TRUE(is_clean(kernel_));
        EXPECT_EQ(text, "Uncompressing Quelt... done, booting the kernel.\n");
        EXPECT_EQ(memory.get(running_ + image["arena_live_count"]), 0U);
        EXPECT_EQ(memory.get(running_ + image["arena_next"]), running_ + image["stack_end"]);
    }

    [[nodiscard]] bool moved() const { return running_ != base; }

    std::string text;
    bool caches_on_at_restart = false;

private:
    [[nodiscard]] uint32_t copy_base() const
    {
        const auto copy =
            static_cast<uint32_t>(kernel_.start + kernel_.size + image["relocation_margin"]) &
            ~255U;
        return copy - (at("head_restart") & ~31U) + base;
    }

    void settle(uint32_t address)
    {
        running_ = address;
        watch(address + image["output_hook"], [this] { text += static_cast<char>(reg(0)); });
        watch(address + image["unpack_kernel"], [this] {
            EXPECT_EQ(cp15["SCTLR"] & 5, 5U) << "decoding with the caches off";
            EXPECT_EQ(reg(sp) % 8, 0U);
            const uint32_t bss_size = image["bss_end"] - image["bss_start"];
            EXPECT_EQ(memory.read(running_ + image["bss_start"], bss_size), byte_vector(bss_size));
        });
        if (moved())
            return;
        watch(at("head_restart"), [this] {
            caches_on_at_restart = (cp15["SCTLR"] & 1) != 0;
            if (copy_base() == base)
                return;
            watch(copy_base() + image["head_restart"], [this] {
                EXPECT_TRUE(is_clean(copy_range()));
                settle(copy_base());
            });
        });
    }

    [[nodiscard]] address_range copy_range() const
    {
        const uint32_t start = (at("head_restart") & ~31U) - base;
        return {copy_base() + start, (image["data_end"] - start + 31) & ~31U};
    }

    // A read of anything else may hit a device, or nothing at all.
    [[nodiscard]] bool may_read(uint32_t address, uint32_t size) const
    {
        return address_range{running_, stack_end_ + arena_size}.holds(address, size) ||
               kernel_.holds(address, size) ||
               address_range{tree_address, 0x1000}.holds(address, size);
    }

    [[nodiscard]] bool may_write(uint32_t address, uint32_t size) const
    {
        const uint32_t stack_top = running_ + stack_end_;
        if (reg(sp) - (stack_top - 2 * stack_size) < stack_size)
            return false; // the stack has run into BSS
        const address_range own = {running_ + data_start_,
                                   stack_end_ - data_start_ + arena_size / 2};
        return own.holds(address, size) || kernel_.holds(address, size) ||
               address_range{kernel_.start - map_size, map_size}.holds(address, size) ||
               (!moved() && copy_range().holds(address, size));
    }

    const address_range kernel_;
    const uint32_t data_start_ = image["data_start"];
    const uint32_t stack_end_ = image["stack_end"];
    uint32_t running_ = 0;
};

byte_vector ram_at(uint32_t base)
{
    return compile_tree("memory { device_type = \"memory\"; reg = <" + hex(base) +
                        " 0x4000000>; };");
}

// Both kinds of chunk, and an odd size.
TEST(strict_boot, stored_and_coded_chunks_at_every_alignment_of_the_payload)
{
    const byte_vector kernel =
        code_like(3001) + noise(1000) + code_like(2000, 2) + byte_vector(600);
    for (size_t lead = 1; lead <= 4; ++lead) {
        const byte_vector start = noise(200 + lead, 9);
        boot_image image =
            link_image(assemble({make_block(start, lzma_settings(), true),
                                 make_block(noise(300), lzma_settings(), lead % 2 == 0),
                                 make_block(kernel, lzma_settings(), true)},
                                true),
                       start.size() + 300 + kernel.size());
        image.kernel = start + noise(300) + kernel;
        strict_boot(image, far_above + 4 * lead).expect_kernel();
    }
}

TEST(strict_boot, moves_and_defers_the_caches_exactly_when_it_must)
{
    const boot_image image = pack(code_like(0x3000));
    const uint32_t kernel = 0x42008000;
    const byte_vector tree = ram_at(0x42000000);
    const uint32_t ends_at_fixup = kernel + 0x3000 - image["head_fixup_and_unpack"];
    const uint32_t clear_of_arena = kernel - map_size - arena_size - image["stack_end"];
    const uint32_t at_deferral_bound = kernel - (image["bss_end"] + map_size + 0x100000 - 8);
    const struct {
        uint32_t address;
        bool moves;
        bool defers;
    } cases[] = {
        {far_above + 0x1000000, false, false},
        {ends_at_fixup, false, false},
        {ends_at_fixup - 4, true, false},
        {kernel - image["head_restart"] + 8, true, false},
        {kernel - image["head_restart"] + 4, true, true},
        {clear_of_arena + 4, true, true},
        {clear_of_arena, false, true},
        {at_deferral_bound + 4, false, true},
        {at_deferral_bound, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(hex(c.address));
        strict_boot boot(image, c.address, kernel);
        boot.memory.write(tree_address, tree);
        boot.set_reg(2, tree_address);
        boot.expect_kernel();
        EXPECT_EQ(boot.moved(), c.moves);
        EXPECT_EQ(boot.caches_on_at_restart, !c.defers);
    }
}

TEST(strict_boot, one_byte_into_the_needed_code_moves)
{
    const boot_image image = pack(code_like(0x3001));
    strict_boot boot(image, destination + 0x3000 - image["head_fixup_and_unpack"]);
    boot.expect_kernel();
    EXPECT_TRUE(boot.moved());
}

TEST(strict_boot, at_its_link_address)
{
    const boot_image image = pack(code_like(100));
    strict_boot boot(image, 0, 0x208000);
    boot.memory.write(tree_address, ram_at(0x100000));
    boot.set_reg(2, tree_address);
    boot.expect_kernel();
    EXPECT_FALSE(boot.moved());
}

// The policy allows no write to the tree, and expect_kernel finds its address in r2.
void expect_boot_with_tree(const boot_image& image, const sample_tree& tree, uint32_t ram_start)
{
    SCOPED_TRACE(tree.name);
    strict_boot boot(image, far_above, ram_start + 0x8000);
    boot.memory.write(tree_address, tree.blob);
    boot.set_reg(2, tree_address);
    EXPECT_NO_THROW(boot.expect_kernel());
}

TEST(strict_boot, sound_tree_is_believed_and_a_damaged_one_leaves_the_guess)
{
    const boot_image image = pack(code_like(100));
    for (const sample_tree& tree : sound_trees())
        expect_boot_with_tree(image, tree, sample_ram_start);
    for (const sample_tree& tree : damaged_trees())
        expect_boot_with_tree(image, tree, guess);
}

// All that a tree can change in a boot is the start of RAM, so each start is booted only once.
TEST(strict_boot, sweep_of_damaged_trees)
{
    const boot_image image = pack(code_like(100));
    machine m(image, far_above);
    m.call("install_stack_guard");
    const address_range stack = {m.at("bss_end"), stack_size};
    const address_range file = {m.base, image.file.size()};
    address_range declared = {};
    m.policy = [&](uint32_t address, uint32_t size, bool is_write) {
        return stack.holds(address, size) ||
               (!is_write && (file.holds(address, size) || declared.holds(address, size)));
    };

    constexpr int count = 2000;
    int guesses = 0;
    std::set<uint32_t> booted;
    tree_spoiler spoiler(GTEST_FLAG_GET(random_seed));
    for (int i = 0; i < count; ++i) {
        const sample_tree tree = spoiler.next();
        m.memory.write(tree_address, tree.blob + byte_vector(0x1000));
        declared = {tree_address, declared_size(tree.blob)};
        uint32_t start = 0;
        ASSERT_NO_THROW(start = m.call("resolve_memory_start", {guess, tree_address})) << tree.name;
        guesses += start == guess ? 1 : 0;
        if (booted.insert(start).second)
            expect_boot_with_tree(image, tree, start);
    }
    std::cout << count << " trees, " << guesses << " left the guess\n";
    EXPECT_TRUE(booted.contains(guess) && booted.contains(sample_ram_start));
}

TEST(strict_boot, only_user_mode_asks_the_debugger_for_supervisor_mode)
{
    const boot_image image = pack(code_like(100));
    for (const uint32_t mode : {0x10, 0x1F}) {
        strict_boot boot(image, far_above);
        boot.set_reg(machine::cpsr, mode);
        boot.expect_kernel();
        EXPECT_EQ(std::ranges::count(boot.trace, "svc r0=0x17"), mode == 0x10 ? 1 : 0);
    }
}

TEST(strict_boot, failed_decode_reports_and_halts)
{
    const std::vector blocks = {make_block(code_like(1000))};
    const auto spoil = [&](part where) {
        return assemble(blocks, true, [&](part which, byte_vector& content) {
            if (which == where)
                content.back() ^= 4;
        });
    };
    // Only where size_t has 32 bits could this pass for the right size.
    const byte_vector four_gib_more = assemble(blocks, true, [](part which, byte_vector& content) {
        if (which == part::index_records) {
            content.back() |= 0x80;
            content = content + byte_vector{0x80, 0x80, 0x10};
        }
    });
    const std::tuple<byte_vector, uint32_t, std::string> cases[] = {
        {spoil(part::header_magic), 1000, "Input is not in the XZ format (wrong magic bytes)"},
        {spoil(part::header_flags), 1000,
         "Input was encoded with settings that are not supported by this XZ decoder"},
        {spoil(part::check), 1000, "XZ-compressed data is corrupt"},
        {four_gib_more, 1000, "XZ-compressed data is corrupt"},
        {assemble(blocks, true), 999,
         "XZ-compressed data is corrupt"}, // and nothing written beyond
    };
    for (const auto& [stream, size, message] : cases) {
        const boot_image image = link_image(stream, size);
        strict_boot boot(image, far_above);
        EXPECT_LT(boot.run(far_above, {destination}) - boot.at("fatal_error"), 100U);
        EXPECT_EQ(boot.text, "Uncompressing Quelt...\n\n" + message + "\n\n -- System halted");
    }
}

// Each of these starts with the GOT as it was linked.
TEST(strict_boot, other_ways_into_fatal_error)
{
    const boot_image image = link_image({0}, 1);
    for (const auto& [routine, message] :
         {std::pair("__aeabi_uidiv", "Attempting division by 0!"),
          std::pair("__stack_chk_fail", "stack smashing detected")}) {
        strict_boot boot(image, far_above);
        boot.set_reg(1, 0);
        EXPECT_NE(boot.run(boot.at(routine)), machine::return_address);
        EXPECT_EQ(boot.text, "\n\n" + std::string(message) + "\n\n -- System halted");
    }
}

} // namespace
