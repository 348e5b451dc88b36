// What a kernel can find, starting from r2. Nothing here shares a definition with the stub.
#pragma once

#include <array>
#include <map>
#include <optional>

#include "tests/support/data.h"
#include "tests/support/process.h"

using guid = std::array<uint8_t, 16>;

// From the registry form, into the byte order of EFI_GUID.
guid parse_guid(const std::string& text);

inline const guid tree_guid = parse_guid("b1b621d5-f19c-41a5-830b-d9152c69aae0");
inline const guid cpu_state_guid = parse_guid("ef79e4aa-3c3d-4989-b902-07a943e550d2");
inline const guid framebuffer_guid = parse_guid("e03fc20a-85dc-406e-b90e-4ab502371d95");
inline const guid memreserve_guid = parse_guid("888eb0c6-8ede-4ff5-a8f0-9aee5cb977c2");
inline const guid seed_guid = parse_guid("1ce1e5bc-7ceb-42f2-81e5-8aadf180f57b");
inline const guid event_log_guid = parse_guid("b7799cb0-eca2-4943-9667-1fae07b747fa");

// A blob from the source of the root node's inside, and of what goes before the root.
byte_vector compile_tree(const std::string& root, const std::string& preamble = "",
                         const command_line& dtc_options = {});

class device_tree {
public:
    device_tree(const guest_memory& memory, uint32_t address);

    [[nodiscard]] std::optional<byte_vector> property(const char* path, const char* name) const;

    // These throw unless the property is exactly a string, or exactly this many bytes.
    [[nodiscard]] std::string text(const char* path, const char* name) const;
    [[nodiscard]] uint64_t number(const char* path, const char* name, size_t size) const;

    [[nodiscard]] int reservations() const;
    [[nodiscard]] size_t size() const { return blob_.size(); }

private:
    byte_vector blob_;
};

// EFI_MEMORY_DESCRIPTOR
struct memory_region {
    uint32_t type;
    uint64_t physical;
    uint64_t virtual_start;
    uint64_t pages;
    uint64_t attribute;

    static constexpr uint32_t loader_data = 2;
    static constexpr uint32_t runtime_data = 6;
    static constexpr uint32_t conventional = 7;
    static constexpr uint32_t acpi_reclaim = 9;
    static constexpr uint64_t runtime = uint64_t{1} << 63;

    [[nodiscard]] uint64_t end() const { return physical + pages * 4096; }
};

// What the UEFI road leaves. Throws when a link in the chain from r2 to the tables is broken.
struct uefi_handoff {
    uefi_handoff(const guest_memory& memory, uint32_t r2);

    // The type of the region that holds all of the range.
    [[nodiscard]] std::optional<uint32_t> type_of(uint64_t start, uint64_t size) const;

    // From /chosen; nothing when there is no disk.
    [[nodiscard]] std::optional<std::pair<uint64_t, uint64_t>> initrd_bounds() const;

    device_tree tree;
    std::vector<memory_region> map;
    bool pointers_are_virtual = false;
    std::map<guid, uint32_t> tables;
};
