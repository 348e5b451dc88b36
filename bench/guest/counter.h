#pragma once

#include <cstdint>

#include "bench/guest/addresses.h"

// Instructions since reset, to within 16. Under `-icount shift=0` each takes a nanosecond, and
// QEMU's generic timer ticks every 16.
inline uint64_t instruction_count()
{
    uint64_t ticks = 0;
    asm volatile("mrrc p15, 1, %Q0, %R0, c14" : "=r"(ticks) : : "memory"); // CNTVCT
    return ticks * 16;
}

inline void report_count(uint64_t count)
{
    *reinterpret_cast<volatile uint64_t*>(count_address) = count;
}
