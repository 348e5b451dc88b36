#pragma once

#include "uefi_stub/kernel_tables.h"

namespace stub {

// Picks a graphics device, puts it in the mode that video_req asks for if it can, and describes the
// mode that it ends up in. `handles_size` is what LocateHandle asked for. Fails, with the record
// untouched, only when it gets hold of no usable device.
EFI_STATUS gop_setup_screen(framebuffer_info* info, const EFI_GUID* protocol, UINTN handles_size);

} // namespace stub
