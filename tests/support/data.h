// Bytes, files, and a view of a guest's memory. Whatever goes wrong here throws.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;
using byte_vector = std::vector<uint8_t>;
using byte_span = std::span<const uint8_t>;

std::string hex(uint64_t value);

inline byte_vector to_bytes(std::string_view text)
{
    return {text.begin(), text.end()};
}

inline byte_vector operator+(byte_vector left, const byte_vector& right)
{
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

// The values' bytes, little endian and back to back.
template <typename... T>
byte_vector packed(const T&... values)
{
    byte_vector result((sizeof(T) + ...));
    uint8_t* next = result.data();
    ((std::memcpy(next, &values, sizeof(T)), next += sizeof(T)), ...);
    return result;
}

// The same bytes for the same seed. Noise does not compress; the other looks like A32 code to a
// compressor, with calls, near and far repeats, and runs.
byte_vector noise(size_t size, unsigned seed = 1);
byte_vector code_like(size_t size, unsigned seed = 1);

byte_vector read_file(const fs::path& path);
void write_file(const fs::path& path, byte_span content);

// In the source tree, and among what was built for the ARM side.
fs::path source_path(const fs::path& relative);
fs::path target_path(const fs::path& relative);

class temp_directory {
public:
    temp_directory();
    temp_directory(const temp_directory&) = delete;
    temp_directory& operator=(const temp_directory&) = delete;
    ~temp_directory();

    fs::path operator/(const fs::path& name) const { return path_ / name; }

    // Writes a file here.
    // NOLINTNEXTLINE(modernize-use-nodiscard): not everyone needs its path
    fs::path add(const fs::path& name, byte_span content) const;

private:
    fs::path path_;
};

// A stretch of a guest's physical memory: a file that an emulator shares with us, or without a
// path zeros of our own, which cost nothing until they are touched.
class guest_memory {
public:
    guest_memory(uint64_t base, uint64_t size, const fs::path& file = {});
    guest_memory(const guest_memory&) = delete;
    guest_memory& operator=(const guest_memory&) = delete;
    ~guest_memory();

    [[nodiscard]] std::span<uint8_t> view(uint64_t address, uint64_t size) const;
    [[nodiscard]] byte_vector read(uint64_t address, uint64_t size) const;
    void write(uint64_t address, byte_span content) const;

    template <typename T = uint32_t>
    [[nodiscard]] T get(uint64_t address) const
    {
        T value;
        std::memcpy(&value, view(address, sizeof(T)).data(), sizeof(T));
        return value;
    }

    template <typename T>
    void put(uint64_t address, const T& value) const
    {
        write(address, packed(value));
    }

private:
    uint64_t base_;
    std::span<uint8_t> bytes_;
};
