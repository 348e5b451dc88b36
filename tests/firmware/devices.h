// What can be plugged into the scripted firmware.
#pragma once

#include <memory>

#include "tests/firmware/firmware.h"

inline const guid global_variable_guid = parse_guid("8be4df61-93ca-11d2-aa0d-00e098032b8c");
inline const guid shim_variable_guid = parse_guid("605dab50-e046-4300-abb6-3dd810dd8b23");
inline const guid final_events_guid = parse_guid("1e2ed096-30e2-4254-bd89-863bbef82325");

struct volume_file {
    byte_vector content;
    uint64_t claimed_size = content.size();
};

// The image's own volume. A Read gives at most 2000 bytes. Returns the paths that get opened.
std::shared_ptr<std::vector<std::u16string>> add_volume(
    firmware& fw, const std::map<std::u16string, volume_file>& files);

// The size that it asks room for is the claimed one; the size that it then reports is the real one,
// though it writes no more than fits.
void add_initrd(firmware& fw, const volume_file& disk);

// It gives noise(32).
void add_rng(firmware& fw);

// Returns the table, which lies in pool memory.
uint32_t add_earlier_seed(firmware& fw, const byte_vector& seed);

void add_keyboard(firmware& fw, bool key_is_pressed);

// EFI_GRAPHICS_OUTPUT_MODE_INFORMATION, less its version.
struct video_mode {
    uint32_t width;
    uint32_t height;
    uint32_t format = 1;
    std::array<uint32_t, 4> masks{};
    uint32_t pixels_per_line = width;
};

struct display {
    std::vector<video_mode> modes;
    uint64_t framebuffer = 0x90000000;
    uint32_t current = 0;
    bool shows_console = false;
};

void add_display(firmware& fw, const display& device);

// The log lies at an odd address. `last_entry` is an offset into it; without one the log is empty.
void add_tpm(firmware& fw, uint32_t format, const byte_vector& log, std::optional<int> last_entry);

struct pci_function {
    uint32_t handle;
    uint32_t command_address; // where its command register can be read after the boot
};

pci_function add_pci_function(firmware& fw, uint32_t bus, uint16_t class_code, uint16_t command);
