// Reading and aligning raw memory on a processor that may fault on an unaligned access.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

static_assert(std::endian::native == std::endian::little);

// An aligned word of memory that may hold objects of any type.
using raw_word [[gnu::may_alias]] = uint32_t;

inline bool is_word_aligned(const void* address)
{
    return reinterpret_cast<uintptr_t>(address) % sizeof(raw_word) == 0;
}

// The alignment is a power of two.
template <typename T>
constexpr T align_down(T value, std::type_identity_t<T> alignment)
{
    return value & ~(alignment - 1);
}

template <typename T>
constexpr T align_up(T value, std::type_identity_t<T> alignment)
{
    return align_down<T>(value + alignment - 1, alignment);
}

// These take any address.
constexpr uint16_t load_le16(const uint8_t* bytes)
{
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

constexpr uint32_t load_le32(const uint8_t* bytes)
{
    return load_le16(bytes) | uint32_t{load_le16(bytes + 2)} << 16;
}

inline constexpr uint32_t KiB = 1024;
inline constexpr uint32_t MiB = 1024 * KiB;
