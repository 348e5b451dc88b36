// Boot images, made by the same tools as a user's.
#pragma once

#include <map>

#include "tests/support/data.h"

struct boot_image {
    byte_vector file;
    byte_vector kernel;
    std::map<std::string, uint32_t> symbols; // link addresses, which are also file offsets

    [[nodiscard]] uint32_t operator[](const std::string& symbol) const;
    [[nodiscard]] size_t stream_size() const;
};

// As `make image` does it.
boot_image pack(const byte_vector& kernel);

// Around any stream and any size word.
boot_image link_image(const byte_vector& stream, uint32_t kernel_size);

// A program built for the ARM side, such as "example_kernel", padded to at least this size.
byte_vector guest_program(const std::string& name, size_t size = 0);
