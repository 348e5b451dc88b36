/*
 * Reports whether UEFI Secure Boot is enforced, disabled or undetermined.
 */
#pragma once

namespace stub {

enum secure_boot_mode {
    SECURE_BOOT_UNDETERMINED = 1,
    SECURE_BOOT_DISABLED = 2,
    SECURE_BOOT_ENABLED = 3,
};

[[nodiscard]] secure_boot_mode query_secure_boot_mode();

} // namespace stub
