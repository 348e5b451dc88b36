#pragma once

#include "uefi_stub/uefi/base.h"

namespace stub {

// Publishes fresh random bytes for the kernel, followed by the seed of an earlier boot stage if
// there is one. On failure the earlier seed stays as it was.
EFI_STATUS install_boot_seed();

} // namespace stub
