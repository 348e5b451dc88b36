// A UEFI firmware that does as the test says and keeps account of everything that it hands out.
// Its tables are laid out from the UEFI Specification, not from the stub's headers.
//
// A boot throws when the image touches memory that it does not hold, gives back what it does not
// hold, or calls a boot service that is gone.
#pragma once

#include <set>

#include "tests/support/kernel_view.h"
#include "tests/unicorn/machine.h"

enum status : uint32_t {
    success = 0,
    load_error = 0x80000001,
    invalid_parameter = 0x80000002,
    unsupported = 0x80000003,
    buffer_too_small = 0x80000005,
    device_error = 0x80000007,
    out_of_resources = 0x80000009,
    not_found = 0x8000000E,
};

// r0 to r3, then the stack.
using arguments = std::array<uint32_t, 8>;

struct firmware_call {
    std::string name;
    arguments args;
};

class firmware {
public:
    struct allocation {
        uint64_t size;
        uint32_t type;
    };

    struct variable {
        guid vendor;
        byte_vector value;
        uint32_t attributes = 6; // boot and runtime access
    };

    static constexpr uint32_t image_handle = 0x100;
    static constexpr uint32_t device_handle = 0x104;

    // Around a small kernel, and packed once for all tests.
    static const boot_image& usual_image();

    explicit firmware(const std::u16string& load_options = u"",
                      const boot_image& image = usual_image());

    // Gives `success` when the kernel is entered, having checked the entry contract.
    status boot();

    // Makes the call of this name fail, for the nth time (from 0) that it is made.
    void fail(const std::string& name, status result, int nth = 0);

    // For devices, and for what an earlier boot stage left.
    uint32_t place(const byte_vector& content);
    uint32_t service(const std::string& name, const std::function<status(const arguments&)>& body);
    uint32_t allocate_pool(uint32_t type, uint32_t size);
    void answer(uint32_t address, const byte_vector& content);
    void install_table(const guid& name, uint32_t address);
    void add_protocol(uint32_t handle, const guid& protocol, uint32_t interface);
    [[nodiscard]] std::u16string read_text(uint32_t address) const;

    [[nodiscard]] std::vector<arguments> calls_to(const std::string& name) const;
    [[nodiscard]] uefi_handoff handoff() const { return {memory, cpu.reg(2)}; }

    // The lines of the console that start with "ERROR: " or "WARNING: ", joined by " | ".
    [[nodiscard]] std::string complaints() const;

    machine cpu;
    const guest_memory& memory = cpu.memory;

    // The script.
    std::vector<memory_region> regions;
    uint32_t descriptor_size = 48;
    std::map<std::u16string, variable> variables;
    std::function<std::optional<status>(const firmware_call&)> interfere; // sees every call first
    bool expects_sound_tree = true; // false lets the kernel inherit the source's damage
    uint32_t system_table = 0;
    uint32_t loaded_image = 0;

    // The account.
    std::vector<firmware_call> calls;
    std::string console;
    std::map<uint32_t, allocation> pools;
    std::map<uint32_t, allocation> pages;
    std::map<guid, uint32_t> tables;
    std::set<uint32_t> open_objects; // files and events
    std::vector<memory_region> virtual_map;
    uint32_t map_key = 1;
    uint32_t kernel_address = 0;

private:
    uint32_t make_boot_services();
    uint32_t make_runtime_services();
    [[nodiscard]] bool may_access(uint32_t address, uint32_t size, bool is_write) const;
    [[nodiscard]] std::vector<memory_region> memory_map() const;
    [[nodiscard]] std::vector<uint32_t> handles_with(uint32_t protocol) const;

    status allocate_pages(const arguments& a);
    status free_pages(const arguments& a);
    status get_memory_map(const arguments& a);
    status handle_protocol(uint32_t handle, uint32_t protocol, uint32_t interface_out);
    status locate_handle(const arguments& a);
    status locate_device_path(const arguments& a);
    status get_variable(const arguments& a);

    std::map<uint32_t, allocation> own_memory_;
    std::map<std::pair<uint32_t, guid>, uint32_t> protocols_;
    uint32_t next_own_ = 0x0F000000;
    uint32_t next_pool_ = 0x0C000000;
    uint32_t table_entries_ = 0;
    uint32_t data_start_ = 0;
    uint32_t image_size_ = 0;
    bool exit_tried_ = false;
    bool exited_ = false;
};
