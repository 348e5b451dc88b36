// A kernel that says what it was handed, and stops the emulator.

#include <libfdt.h>

#include <span>

#include "examples/program.h"
#include "lib/arm_registers.h"
#include "lib/bytes.h"
#include "uefi_stub/kernel_tables.h"
#include "uefi_stub/memory.h"

namespace {

// What /chosen says of the firmware.
struct uefi_facts {
    uintptr_t system_table = 0;
    uintptr_t map = 0;
    uint32_t map_size = 0;
    uint32_t descriptor_size = 0;
};

void report_property(const char* name, const struct fdt_property& property, uefi_facts& uefi)
{
    const uint32_t size = fdt32_to_cpu(property.len);
    if (strcmp(name, "bootargs") == 0)
        return print("kernel: /chosen/bootargs = \"%s\"\n", property.data);
    if (strncmp(name, "quelt,", strlen("quelt,")) != 0)
        return print("kernel: /chosen/%s (%u bytes)\n", name, size);

    // Ours are all numbers below 4 GiB, so the last cell is enough.
    const uint32_t value = fdt32_ld(reinterpret_cast<const fdt32_t*>(property.data + size) - 1);
    print("kernel: /chosen/%s = %#x\n", name, value);
    if (strcmp(name, "quelt,uefi-system-table") == 0)
        uefi.system_table = value;
    else if (strcmp(name, "quelt,uefi-mmap-start") == 0)
        uefi.map = value;
    else if (strcmp(name, "quelt,uefi-mmap-size") == 0)
        uefi.map_size = value;
    else if (strcmp(name, "quelt,uefi-mmap-desc-size") == 0)
        uefi.descriptor_size = value;
}

// Walks the tree by hand: libfdt would need writable data, and the tests compare this kernel's
// bytes after it has run.
uefi_facts report_chosen(const char* fdt)
{
    uefi_facts uefi;
    int depth = 0;
    bool in_chosen = false;
    for (const char* next = fdt + fdt_off_dt_struct(fdt);;) {
        const uint32_t tag = fdt32_ld(reinterpret_cast<const fdt32_t*>(next));
        size_t size = FDT_TAGSIZE;
        if (tag == FDT_END)
            return uefi;
        if (tag == FDT_BEGIN_NODE) {
            const char* const name = next + FDT_TAGSIZE;
            in_chosen = ++depth == 2 && strcmp(name, "chosen") == 0;
            size += strlen(name) + 1;
        } else if (tag == FDT_END_NODE) {
            --depth;
        } else if (tag == FDT_PROP) {
            const auto& property = *reinterpret_cast<const struct fdt_property*>(next);
            if (in_chosen)
                report_property(fdt + fdt_off_dt_strings(fdt) + fdt32_to_cpu(property.nameoff),
                                property, uefi);
            size = sizeof(property) + fdt32_to_cpu(property.len);
        }
        next += align_up(size, FDT_TAGSIZE);
    }
}

// After SetVirtualAddressMap the system table holds virtual addresses, and our MMU is off.
template <typename T>
T* to_physical(T* pointer, const uefi_facts& uefi)
{
    auto* const map = reinterpret_cast<EFI_MEMORY_DESCRIPTOR*>(uefi.map);
    for (uint32_t offset = 0; offset < uefi.map_size; offset += uefi.descriptor_size) {
        const EFI_MEMORY_DESCRIPTOR& region = stub::descriptor_at(map, offset);
        const uint64_t distance = reinterpret_cast<uintptr_t>(pointer) - region.VirtualStart;
        if ((region.Attribute & EFI_MEMORY_RUNTIME) != 0 &&
            distance < region.NumberOfPages * EFI_PAGE_SIZE)
            return reinterpret_cast<T*>(static_cast<uintptr_t>(region.PhysicalStart + distance));
    }
    return pointer;
}

const char* name_of(const EFI_GUID& guid)
{
    struct known_table {
        EFI_GUID guid;
        char name[20];
    };
    static constexpr known_table known[] = {
        {EFI_DTB_TABLE_GUID, "device tree"},
        {QUELT_EFI_CPU_STATE_TABLE_GUID, "processor state"},
        {QUELT_EFI_EVENT_LOG_TABLE_GUID, "TPM event log"},
        {QUELT_EFI_FRAMEBUFFER_INFO_GUID, "framebuffer"},
        {QUELT_EFI_MEMRESERVE_CONFIG_GUID, "memory reservations"},
        {QUELT_EFI_RNG_SEED_TABLE_GUID, "random seed"},
    };
    for (const known_table& table : known) {
        if (memcmp(&table.guid, &guid, sizeof(guid)) == 0)
            return table.name;
    }
    return "the firmware's";
}

void report_tables(const uefi_facts& uefi)
{
    const auto& system = *reinterpret_cast<const EFI_SYSTEM_TABLE*>(uefi.system_table);
    for (const EFI_CONFIGURATION_TABLE& table :
         std::span(to_physical(system.ConfigurationTable, uefi), system.NumberOfTableEntries))
        print("kernel: table %08x at %#p: %s\n", table.VendorGuid.Data1, table.VendorTable,
              name_of(table.VendorGuid));
}

const char* mode_name(uint32_t cpsr)
{
    if ((cpsr & PSR_MODE_MASK) == PSR_MODE_HYP)
        return "HYP";
    return (cpsr & PSR_MODE_MASK) == PSR_MODE_SVC ? "SVC" : "another";
}

} // namespace

void program_main(uint32_t r0, uint32_t r1, uint32_t r2, uintptr_t address)
{
    const uint32_t cpsr = read_cpsr();
    const uint32_t sctlr = read_own_sctlr();
    print("kernel: at %#p with r0=%#p r1=%#p r2=%#p\n", address, r0, r1, r2);
    print("kernel: %s mode (cpsr=%#p), MMU %s, data cache %s\n", mode_name(cpsr), cpsr,
          (sctlr & SCTLR_M) != 0 ? "on" : "off", (sctlr & SCTLR_C) != 0 ? "on" : "off");

    const auto* const fdt = reinterpret_cast<const char*>(r2);
    if (fdt != nullptr && fdt_magic(fdt) == FDT_MAGIC) {
        if (const uefi_facts uefi = report_chosen(fdt); uefi.system_table != 0)
            report_tables(uefi);
    }
    stop_emulator();
}
