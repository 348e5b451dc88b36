// Just enough firmware for the stub's text handling to run on the host.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

class host_firmware : public testing::Test {
protected:
    host_firmware();

    // Also puts the stub's settings back to their initial values.
    static void reset();

    // All that was written, for texts that are ASCII.
    static std::string console();

    static inline std::vector<std::u16string> writes;
};
