#pragma once

#include <cstdint>
#include <span>

namespace xz {

using bytes = std::span<const uint8_t>;

// Reads the fields of untrusted input. A read past the end yields zeros and marks the reader as
// failed for good, so one test can follow a run of reads.
class reader {
public:
    explicit reader(bytes input) : next_(input.data()), end_(next_ + input.size()) {}

    [[nodiscard]] bool failed() const { return failed_; }
    [[nodiscard]] const uint8_t* position() const { return next_; }
    [[nodiscard]] bytes rest() const { return {next_, end_}; }
    [[nodiscard]] bytes since(const uint8_t* start) const { return {start, next_}; }

    // Empty on failure.
    bytes take(size_t count);

    uint8_t byte();
    uint32_t be16();
    uint32_t le32();

    // The format's variable-length integer: up to 63 bits, in its shortest form. One that is
    // too large reads as SIZE_MAX, which is the size of nothing and the number of no filter.
    size_t varint();

    // Takes the zeros that fill up to a multiple of four bytes from `start`.
    void padding(const uint8_t* start);

private:
    const uint8_t* next_;
    const uint8_t* end_;
    bool failed_ = false;
};

} // namespace xz
