// The virtual addresses at which the kernel will map the firmware's runtime regions.
#pragma once

#include "uefi_stub/uefi/system_table.h"

namespace stub {

// Sets VirtualStart in every runtime region of the map and, unless opt_novamap is set, copies those
// regions to `runtime_map` and counts them. The same map always gets the same addresses.
// False when they need more than `runtime_capacity` bytes.
[[nodiscard]] bool build_runtime_map(EFI_MEMORY_DESCRIPTOR* map, UINTN map_size,
                                     UINTN descriptor_size, EFI_MEMORY_DESCRIPTOR* runtime_map,
                                     UINTN runtime_capacity, UINTN* runtime_count);

// Zeroes those addresses again, which tells the kernel that it cannot use runtime services.
void clear_virtual_addresses(EFI_MEMORY_DESCRIPTOR* map, UINTN map_size, UINTN descriptor_size);

} // namespace stub
