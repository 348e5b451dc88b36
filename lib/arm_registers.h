// Reading the processor's registers from C++.
#pragma once

#include <cstdint>

#include "lib/arm.h"

// Takes one of the names in arm.h: read_cp15<SCTLR>().
template <int Opc1, int CRn, int CRm, int Opc2>
uint32_t read_cp15()
{
    uint32_t value = 0;
    asm volatile("mrc p15, %c1, %0, c%c2, c%c3, %c4"
                 : "=r"(value)
                 : "i"(Opc1), "i"(CRn), "i"(CRm), "i"(Opc2));
    return value;
}

inline uint32_t read_cpsr()
{
    uint32_t value = 0;
    asm volatile("mrs %0, cpsr" : "=r"(value));
    return value;
}

inline bool in_hyp_mode()
{
    return (read_cpsr() & PSR_MODE_MASK) == PSR_MODE_HYP;
}

// The system control register that governs the current mode.
inline uint32_t read_own_sctlr()
{
    return in_hyp_mode() ? read_cp15<HSCTLR>() : read_cp15<SCTLR>();
}
