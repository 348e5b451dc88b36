// The one way in which tests run the image in-process, to see what QEMU hides. CP15 is played here,
// so the processor can be any, and a run throws when the code
//   - makes an unaligned access, or one that the test's policy refuses,
//   - fetches from a section that its own map makes execute-never,
//   - fetches what it wrote without having cleaned it and invalidated the instruction cache,
//   - or does not arrive within a bounded number of instructions.
#pragma once

#include <unicorn/unicorn.h>

#include <functional>
#include <unordered_map>
#include <unordered_set>

#include "tests/support/image.h"

struct address_range {
    uint64_t start;
    uint64_t size;

    [[nodiscard]] bool holds(uint64_t address, uint64_t length) const
    {
        return address >= start && address + length <= start + size;
    }
};

class machine {
public:
    static constexpr uint32_t return_address = 0xFFFF0000;
    static constexpr uint32_t return_instruction = 0xE12FFF1E; // bx lr
    static constexpr int sp = 13, lr = 14, pc = 15, cpsr = 16, spsr = 17;
    static constexpr uint32_t line_size = 64;

    // A Cortex-A15 in Supervisor mode with the MMU off, and the image loaded.
    machine(const boot_image& loaded, uint32_t address);
    machine(const machine&) = delete;
    machine& operator=(const machine&) = delete;
    ~machine();

    [[nodiscard]] uint32_t at(const std::string& symbol) const { return base + image[symbol]; }
    [[nodiscard]] uint32_t reg(int number) const;
    void set_reg(int number, uint32_t value);

    // Runs until one of the `until` addresses, return_address or a branch to itself; says which.
    uint32_t run(uint32_t entry, const std::vector<uint32_t>& until = {});

    // The offset of the branch into the kernel. A boot stops there, not at the kernel's address,
    // which may lie in start-up code.
    [[nodiscard]] uint32_t last_instruction() const { return image["jump_to_kernel_end"] - 4; }

    // With the arguments in r0 and up. The routine must return; gives its r0.
    uint32_t call(const std::string& symbol, const std::vector<uint32_t>& arguments = {});

    // Before the instruction there. The action may set the pc, or stop the run.
    void watch(uint32_t address, std::function<void()> action);
    void stop();

    // Whether no byte of it is waiting in the data cache.
    [[nodiscard]] bool is_clean(address_range range) const;

    const boot_image& image;
    const uint32_t base;
    guest_memory memory{0, uint64_t{1} << 32};

    // By the names that the trace uses. The trace has each write as "NAME=value", or as "NAME" when
    // it is an operation on 0, and also "isb" and "svc".
    std::map<std::string, uint32_t> cp15;
    std::vector<std::string> trace;
    std::function<void(const std::string& name)> after_cp15_write;

    // The emulator has no HYP mode: this only makes the CPSR read as if it were in it, until an
    // ERET.
    bool claims_hyp_mode = false;

    std::function<bool(uint32_t address, uint32_t size, bool is_write)> policy;

private:
    void step(uint32_t address);
    void check_fetch(uint32_t address) const;
    bool play(uint32_t instruction);
    bool play_hyp_mode(uint32_t instruction);
    void play_cp15(uint32_t instruction);
    void access(uint32_t address, uint32_t size, bool is_write);
    void guarded(const std::function<void()>& action) noexcept;
    [[nodiscard]] bool passes_condition(uint32_t instruction) const;

    uc_engine* engine_ = nullptr;
    const uint32_t& sctlr_;
    std::unordered_map<uint32_t, std::function<void()>> watches_;
    std::vector<uint32_t> until_;
    std::unordered_set<uint32_t> dirty_words_;
    std::unordered_set<uint32_t> unfetchable_words_;
    uint64_t steps_ = 0;
    uint32_t current_ = 0;
    uint32_t next_ = 0; // after an instruction that is played
    uint32_t elr_hyp_ = 0;
    bool stopped_ = false;
    std::string fault_;
};
