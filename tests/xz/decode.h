// Runs our decoder on the host, with every buffer a heap block of its exact size, so that
// AddressSanitizer sees a step outside it.
#pragma once

#include "lib/xz/xz.h"
#include "tests/support/data.h"

struct decoded {
    xz_ret result;
    size_t consumed;
    byte_vector output;
};

// The output starts `offset` bytes into its buffer, and so at that alignment.
decoded decode(const byte_vector& stream, size_t room, size_t offset = 0);
