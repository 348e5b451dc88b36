/*
 * Runs ARM code in Unicorn over a flat 4 GiB of guest memory, with one hook before each
 * instruction and one on each data access. The code hook reaches step, which checks the fetch,
 * calls a watch, then ends the run, plays the instruction itself or leaves it to the emulator. The
 * access hook refuses bad accesses and records written words, and the cache operations in
 * play_cp15 strike words off again. Both go through guarded, which keeps an exception in fault_
 * until run can throw it.
 */
#include "tests/unicorn/machine.h"

#include <algorithm>
#include <stdexcept>

namespace {

constexpr uint64_t most_steps = 50'000'000;
// The offset field is -2 words, which cancels the 8 bytes by which the pc reads ahead.
constexpr uint32_t branch_to_self = 0xEAFFFFFE;
constexpr uint32_t mmu_on = 1;
constexpr uint32_t mmu_and_cache_on = 5;

uint32_t field(uint32_t word, unsigned lowest, unsigned width)
{
    return word >> lowest & ((1U << width) - 1);
}

// From the architecture manuals, apart from lib/arm.h. Protection units reuse some of the numbers.
std::string cp15_name(uint32_t instruction)
{
    // play_cp15 and check_fetch compare some of these names as strings, so renaming such an entry
    // would silently drop its rule.
    static const std::map<std::string, std::string> names = {
        {"0:c0,c0,0", "MIDR"},           {"0:c0,c0,1", "CTR"},
        {"0:c0,c0,5", "MPIDR"},          {"0:c0,c1,1", "ID_PFR1"},
        {"0:c0,c1,4", "ID_MMFR0"},       {"0:c0,c1,5", "ID_MMFR1"},
        {"0:c1,c0,0", "SCTLR"},          {"0:c2,c0,0", "TTBR0"},
        {"0:c2,c0,1", "I_CACHEABLE"},    {"0:c2,c0,2", "TTBCR"},
        {"0:c3,c0,0", "DACR"},           {"0:c5,c0,0", "D_ACCESS"},
        {"0:c5,c0,1", "I_ACCESS"},       {"0:c6,c7,0", "D_REGION7"},
        {"0:c6,c7,1", "I_REGION7"},      {"0:c7,c0,0", "inv_v3"},
        {"0:c7,c5,0", "inv_i"},          {"0:c7,c5,4", "ISB"},
        {"0:c7,c5,6", "inv_bp"},         {"0:c7,c6,0", "inv_d"},
        {"0:c7,c7,0", "inv_both"},       {"0:c7,c10,4", "DSB"},
        {"0:c7,c14,0", "clean_d"},       {"0:c7,c14,1", "clean_line"},
        {"0:c7,c14,2", "clean_index"},   {"0:c7,c14,3", "test_clean"},
        {"0:c7,c15,0", "clean_unified"}, {"0:c8,c7,0", "inv_tlb"},
        {"4:c0,c0,0", "VPIDR"},          {"4:c0,c0,5", "VMPIDR"},
        {"4:c1,c0,0", "HSCTLR"},         {"4:c1,c1,0", "HCR"},
        {"4:c1,c1,1", "HDCR"},           {"4:c1,c1,2", "HCPTR"},
        {"4:c1,c1,3", "HSTR"},           {"4:c12,c0,0", "HVBAR"},
        {"4:c12,c9,5", "ICC_HSRE"},      {"4:c12,c11,0", "ICH_HCR"},
    };
    const auto digits = [&](unsigned lowest, unsigned width) {
        return std::to_string(field(instruction, lowest, width));
    };
    // MCR p15, 0, r0, c1, c0, 0 is 0xEE010F10 and gives "0:c1,c0,0", the SCTLR.
    const std::string key =
        digits(21, 3) + ":c" + digits(16, 4) + ",c" + digits(0, 4) + "," + digits(5, 3);
    if (!names.contains(key))
        throw std::runtime_error("unknown CP15 register " + key);
    return names.at(key);
}

int unicorn_register(int number)
{
    // Unicorn numbers R0 to R12 in a row but not the rest, so pc (15) takes entry 2 here. The last
    // valid number is spsr (17).
    constexpr int above_r12[] = {UC_ARM_REG_SP, UC_ARM_REG_LR, UC_ARM_REG_PC, UC_ARM_REG_CPSR,
                                 UC_ARM_REG_SPSR};
    return number < machine::sp ? UC_ARM_REG_R0 + number : above_r12[number - machine::sp];
}

void check(uc_err error)
{
    if (error != UC_ERR_OK)
        throw std::runtime_error(uc_strerror(error));
}

} // namespace

// cp15["SCTLR"] creates the register as 0, so the MMU starts off. sctlr_ refers to that map entry,
// which stays in place as others are added but must not be erased.
machine::machine(const boot_image& loaded, uint32_t address)
    : image(loaded), base(address), cp15{{"MIDR", 0x412FC0F1},
                                         {"CTR", 0x8444C004},
                                         {"ID_MMFR0", 0x10201105},
                                         {"ID_MMFR1", 0x20000000}},
      sctlr_(cp15["SCTLR"])
{
    check(uc_open(UC_ARCH_ARM, UC_MODE_ARM, &engine_));
    constexpr uint64_t half = uint64_t{1} << 31;
    for (const uint64_t start : {uint64_t{0}, half})
        check(uc_mem_map_ptr(engine_, start, half, UC_PROT_ALL, memory.view(start, half).data()));

    const uc_cb_hookcode_t on_code = [](uc_engine*, uint64_t where, uint32_t, void* self) {
        auto& m = *static_cast<machine*>(self);
        m.guarded([&] { m.step(static_cast<uint32_t>(where)); });
    };
    const uc_cb_hookmem_t on_access = [](uc_engine*, uc_mem_type type, uint64_t where, int size,
                                         int64_t, void* self) {
        auto& m = *static_cast<machine*>(self);
        const auto action = [&] {
            m.access(static_cast<uint32_t>(where), size, type == UC_MEM_WRITE);
        };
        m.guarded(std::ref(action));
    };
    uc_hook hook = 0;
    // A range whose begin (1) is above its end (0) covers every address.
    check(uc_hook_add(engine_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(on_code), this, 1, 0));
    check(uc_hook_add(engine_, &hook, UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE,
                      reinterpret_cast<void*>(on_access), this, 1, 0));

    // Written from the host, past the access hook, so the image does not count as dirty or
    // unfetchable.
    memory.write(base, image.file);
    // The sp is banked by mode, so Supervisor mode has to be set first.
    set_reg(cpsr, 0x13);
    set_reg(sp, at("stack_end") & ~7U);
}

machine::~machine()
{
    uc_close(engine_);
}

uint32_t machine::reg(int number) const
{
    uint32_t value = 0;
    check(uc_reg_read(engine_, unicorn_register(number), &value));
    return value;
}

void machine::set_reg(int number, uint32_t value)
{
    check(uc_reg_write(engine_, unicorn_register(number), &value));
}

// Only the stops and the step count start afresh. Registers, cp15, the trace and the dirty words
// carry over, and so does a fault: after one, the next run throws too.
uint32_t machine::run(uint32_t entry, const std::vector<uint32_t>& until)
{
    until_ = until;
    steps_ = 0;
    stopped_ = false;
    set_reg(lr, return_address);
    // No ARM instruction lies at address 1, so the emulator's own end is never met and the hooks
    // decide when to stop.
    const uc_err error = uc_emu_start(engine_, entry, 1, 0, 0);
    if (error != UC_ERR_OK && fault_.empty())
        fault_ = uc_strerror(error);
    if (!fault_.empty())
        throw std::runtime_error(fault_ + ", at " + hex(current_) + " with the image loaded at " +
                                 hex(base));
    return current_;
}

// Arguments go to consecutive registers and never to the stack, so four is the most that the
// calling convention allows here.
uint32_t machine::call(const std::string& symbol, const std::vector<uint32_t>& arguments)
{
    for (size_t i = 0; i < arguments.size(); ++i)
        set_reg(static_cast<int>(i), arguments[i]);
    if (run(at(symbol)) != return_address)
        throw std::runtime_error(symbol + " does not return");
    return reg(0);
}

void machine::watch(uint32_t address, std::function<void()> action)
{
    watches_[address] = std::move(action);
}

void machine::stop()
{
    // The emulator may still call hooks before it rests. guarded ignores them from here on, so
    // current_ keeps the address of the stop.
    stopped_ = true;
    uc_emu_stop(engine_);
}

bool machine::is_clean(address_range range) const
{
    // In 64 bits the sums do not wrap at the top of memory. A dirty word at 0x1000 spoils a range
    // of one byte at 0x1002, as 0x1004 > 0x1002 and 0x1000 < 0x1003.
    return std::ranges::none_of(dirty_words_, [&](uint64_t word) {
        return word + 4 > range.start && word < range.start + range.size;
    });
}

// An exception must not unwind through the emulator's C.
void machine::guarded(const std::function<void()>& action) noexcept
{
    try {
        if (!stopped_)
            action();
    } catch (const std::exception& error) {
        fault_ = error.what();
        stop();
    }
}

void machine::step(uint32_t address)
{
    current_ = address;
    next_ = address + 4;
    if (address == return_address)
        return stop();
    if (++steps_ > most_steps)
        throw std::runtime_error("the code does not arrive");
    check_fetch(address);
    if (const auto watched = watches_.find(address); watched != watches_.end())
        watched->second();

    const uint32_t instruction = memory.get(address);
    // Both stops come before the instruction runs. Setting the pc is what keeps a played
    // instruction from the emulator.
    if (instruction == branch_to_self || std::ranges::count(until_, address) != 0)
        stop();
    else if (!stopped_ && play(instruction))
        set_reg(pc, next_);
}

void machine::check_fetch(uint32_t address) const
{
    if (unfetchable_words_.contains(address))
        throw std::runtime_error("fetch of code that may still be in the data cache");
    const bool own_v7_map =
        (sctlr_ & mmu_on) != 0 && cp15.contains("TTBCR") && cp15.contains("TTBR0");
    // Each first-level entry maps 1 MiB and takes 4 bytes: for 0x44000000 it lies at TTBR0 +
    // 0x1100. Bit 4 of a section entry is execute-never.
    if (own_v7_map && (memory.get(cp15.at("TTBR0") + (address >> 20) * 4) & 0x10) != 0)
        throw std::runtime_error("fetch from an execute-never section");
}

bool machine::passes_condition(uint32_t instruction) const
{
    const bool zero = field(reg(cpsr), 30, 1) != 0;
    switch (instruction >> 28) {
    case 0x0:
        return zero;
    case 0x1:
        return !zero;
    case 0xE:
        return true;
    default:
        throw std::runtime_error("a condition that is not modelled");
    }
}

// True for an instruction that is played here instead of by the emulator.
bool machine::play(uint32_t instruction)
{
    if (instruction == 0xF57FF06F) {
        trace.emplace_back("isb");
    } else if ((instruction & 0x0F000F10) == 0x0E000F10) {
        // An instruction whose condition fails is still skipped, as play returns true either way.
        if (passes_condition(instruction))
            play_cp15(instruction);
    } else if ((instruction & 0x0FFFFFFF) == 0x0F123456) {
        if (passes_condition(instruction)) {
            trace.push_back("svc r0=" + hex(reg(0)));
            set_reg(cpsr, (reg(cpsr) & ~0x1FU) | 0x13);
        }
    } else {
        return claims_hyp_mode && play_hyp_mode(instruction);
    }
    return true;
}

bool machine::play_hyp_mode(uint32_t instruction)
{
    if ((instruction & 0xFFFF0FFF) == 0xE10F0000) { // MRS from the CPSR
        set_reg(static_cast<int>(field(instruction, 12, 4)), (reg(cpsr) & ~0x1FU) | 0x1A);
    } else if ((instruction & 0xFFFFFFF0) == 0xE12EF300) { // MSR to ELR_hyp
        elr_hyp_ = reg(static_cast<int>(field(instruction, 0, 4)));
    } else if (instruction == 0xE160006E) { // ERET
        set_reg(cpsr, reg(spsr));
        // step goes on at next_, which this moves from the following instruction to the return
        // address.
        next_ = elr_hyp_;
        claims_hyp_mode = false;
    } else {
        return false;
    }
    return true;
}

void machine::play_cp15(uint32_t instruction)
{
    const std::string name = cp15_name(instruction);
    const auto rt = static_cast<int>(field(instruction, 12, 4));
    if (field(instruction, 20, 1) != 0) {
        if (rt != pc)
            return set_reg(rt, cp15[name]);
        // Into the flags: the register counts the dirty lines that are left, and Z says none.
        trace.push_back(name);
        // With a count of 2, two reads leave Z clear and the third sets it. N, C and V are cleared
        // as well.
        return set_reg(cpsr, (reg(cpsr) & 0x0FFFFFFF) | (cp15[name]-- == 0 ? 1U << 30 : 0));
    }

    const uint32_t value = cp15[name] = reg(rt);
    const bool is_operation = field(instruction, 16, 4) == 7 || field(instruction, 16, 4) == 8;
    trace.push_back(is_operation && value == 0 ? name : name + "=" + hex(value));
    if (name == "clean_line") {
        // A line is 16 words: 0x1047 rounds down to 0x1040, and the words up to 0x107C are
        // cleaned.
        for (uint32_t offset = 0; offset < line_size; offset += 4)
            dirty_words_.erase(value / line_size * line_size + offset);
    } else if (name == "inv_i") {
        // Only words still dirty stay unfetchable, so code has to be cleaned before this: a line
        // cleaned afterwards stays refused until the next invalidation.
        unfetchable_words_ = dirty_words_;
    }
    if (after_cp15_write)
        after_cp15_write(name);
}

void machine::access(uint32_t address, uint32_t size, bool is_write)
{
    const auto refuse = [&](const std::string& why) {
        throw std::runtime_error(why + (is_write ? " write of " : " read of ") +
                                 std::to_string(size) + " bytes at " + hex(address));
    };
    // Eight bytes need no more than word alignment.
    if (address % std::min(size, 4U) != 0)
        refuse("unaligned");
    if (policy && !policy(address, size, is_write))
        refuse("forbidden");
    // A byte at 0x1003 marks word 0x1000. Even an uncached write calls for invalidating the
    // instruction cache, but a word is dirty only with MMU and cache both on.
    for (uint64_t word = address & ~3U; is_write && word < uint64_t{address} + size; word += 4) {
        unfetchable_words_.insert(word);
        if ((sctlr_ & mmu_and_cache_on) == mmu_and_cache_on)
            dirty_words_.insert(word);
    }
}
