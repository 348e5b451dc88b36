// ARMv7-A need not have a divide instruction, so the compiler calls this helper of the ARM
// run-time ABI. The toolchain's own is Thumb code and would not trap.

#include <bit>
#include <cstdint>

#include "lib/environment.h"

extern "C" uint32_t __aeabi_uidiv(uint32_t dividend, uint32_t divisor)
{
    if (divisor == 0)
        fatal_error("Attempting division by 0!");

    uint32_t quotient = 0;
    for (int bit = std::countl_zero(divisor) - std::countl_zero(dividend); bit >= 0; --bit) {
        if (dividend >= divisor << bit) {
            dividend -= divisor << bit;
            quotient |= 1U << bit;
        }
    }
    return quotient;
}
