#include "tests/support/kernel_view.h"

#include <libfdt.h>

#include <algorithm>
#include <stdexcept>

guid parse_guid(const std::string& text)
{
    constexpr size_t digits_at[] = {6, 4, 2, 0, 11, 9, 16, 14, 19, 21, 24, 26, 28, 30, 32, 34};
    guid result;
    for (size_t i = 0; i < result.size(); ++i)
        result[i] = static_cast<uint8_t>(std::stoi(text.substr(digits_at[i], 2), nullptr, 16));
    return result;
}

byte_vector compile_tree(const std::string& root, const std::string& preamble,
                         const command_line& dtc_options)
{
    const temp_directory work;
    const fs::path source =
        work.add("tree.dts", to_bytes("/dts-v1/;" + preamble + "/ {" + root + "};"));
    run(command_line{"dtc", "-qq", "--force", "-o", work / "tree.dtb", source} + dtc_options);
    return read_file(work / "tree.dtb");
}

device_tree::device_tree(const guest_memory& memory, uint32_t address)
    : blob_(memory.read(address, __builtin_bswap32(memory.get(address + 4))))
{
    if (fdt_check_full(blob_.data(), blob_.size()) != 0)
        throw std::runtime_error("no sound device tree at " + hex(address));
}

std::optional<byte_vector> device_tree::property(const char* path, const char* name) const
{
    int size = 0;
    const auto* value = static_cast<const uint8_t*>(
        fdt_getprop(blob_.data(), fdt_path_offset(blob_.data(), path), name, &size));
    if (value == nullptr)
        return std::nullopt;
    return byte_vector(value, value + size);
}

std::string device_tree::text(const char* path, const char* name) const
{
    const byte_vector value = property(path, name).value_or(byte_vector{});
    if (value.empty() || std::ranges::find(value, 0) != value.end() - 1)
        throw std::runtime_error(std::string(name) + " is no string");
    return {value.begin(), value.end() - 1};
}

uint64_t device_tree::number(const char* path, const char* name, size_t size) const
{
    const byte_vector value = property(path, name).value_or(byte_vector{});
    if (value.size() != size)
        throw std::runtime_error(std::string(name) + " has " + std::to_string(value.size()) +
                                 " bytes");
    uint64_t result = 0;
    for (const uint8_t byte : value)
        result = result << 8 | byte;
    return result;
}

int device_tree::reservations() const
{
    return fdt_num_mem_rsv(blob_.data());
}

uefi_handoff::uefi_handoff(const guest_memory& memory, uint32_t r2) : tree(memory, r2)
{
    const uint64_t start = tree.number("/chosen", "quelt,uefi-mmap-start", 8);
    const uint64_t size = tree.number("/chosen", "quelt,uefi-mmap-size", 4);
    const uint64_t stride = tree.number("/chosen", "quelt,uefi-mmap-desc-size", 4);
    if (tree.number("/chosen", "quelt,uefi-mmap-desc-ver", 4) != 1 || size % stride != 0)
        throw std::runtime_error("the memory map has an unknown layout");
    for (uint64_t offset = 0; offset < size; offset += stride)
        map.push_back(memory.get<memory_region>(start + offset));

    const uint64_t system_table = tree.number("/chosen", "quelt,uefi-system-table", 8);
    if (memory.read(system_table, 8) != to_bytes("IBI SYST"))
        throw std::runtime_error("no system table at " + hex(system_table));

    const uint64_t pointer = memory.get(system_table + 68);
    uint64_t entry = pointer;
    for (const memory_region& region : map) {
        if ((region.attribute & memory_region::runtime) != 0 &&
            pointer - region.virtual_start < region.pages * 4096)
            entry = pointer - region.virtual_start + region.physical;
    }
    pointers_are_virtual = entry != pointer;
    for (uint32_t count = memory.get(system_table + 64); count != 0; --count, entry += 20)
        tables.emplace(memory.get<guid>(entry), memory.get(entry + 16));
}

std::optional<uint32_t> uefi_handoff::type_of(uint64_t start, uint64_t size) const
{
    for (const memory_region& region : map) {
        if (start >= region.physical && start + size <= region.end())
            return region.type;
    }
    return std::nullopt;
}

std::optional<std::pair<uint64_t, uint64_t>> uefi_handoff::initrd_bounds() const
{
    if (!tree.property("/chosen", "quelt,initrd-start") &&
        !tree.property("/chosen", "quelt,initrd-end"))
        return std::nullopt;
    return std::pair(tree.number("/chosen", "quelt,initrd-start", 8),
                     tree.number("/chosen", "quelt,initrd-end", 8));
}
