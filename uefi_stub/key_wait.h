#pragma once

#include "uefi_stub/uefi/text.h"

namespace stub {

// EFI_SUCCESS with a key, EFI_TIMEOUT without one, or the reason why we could not wait.
EFI_STATUS wait_key_or_timeout(uint32_t microseconds, EFI_INPUT_KEY* key);

} // namespace stub
