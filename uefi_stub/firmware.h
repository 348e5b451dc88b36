// The stub's way to the firmware, and short forms of the calls that several steps make.
#pragma once

#include "uefi_stub/uefi/system_table.h"

namespace stub {

// Stored by uefi_entry before anything else runs.
[[gnu::visibility("hidden")]] extern EFI_SYSTEM_TABLE* system_table;

inline EFI_BOOT_SERVICES& boot_services()
{
    return *system_table->BootServices;
}

inline EFI_RUNTIME_SERVICES& runtime_services()
{
    return *system_table->RuntimeServices;
}

// The firmware speaks in 64-bit addresses, and runs us in a 32-bit identity map.
inline constexpr uint64_t address_space_end = uint64_t{1} << 32;

constexpr uintptr_t narrow_address(EFI_PHYSICAL_ADDRESS address)
{
    return static_cast<uint32_t>(address);
}

// The buffer reads null after a failure.
EFI_STATUS allocate_pool(EFI_MEMORY_TYPE type, UINTN size, void*& buffer);

EFI_STATUS install_config_table(const EFI_GUID& guid, void* table);

// These two undo something on the way out of a step, where a failure would change nothing.
void free_pool(void* buffer);
void withdraw_config_table(const EFI_GUID& guid);

// With a size of 0 and no buffer, asks how many bytes the handles need.
EFI_STATUS locate_handles(const EFI_GUID& protocol, UINTN& size, EFI_HANDLE* buffer);

EFI_STATUS handle_protocol(EFI_HANDLE handle, const EFI_GUID& protocol, void*& interface);

template <typename T>
EFI_STATUS handle_protocol(EFI_HANDLE handle, const EFI_GUID& protocol, T*& interface)
{
    return handle_protocol(handle, protocol, reinterpret_cast<void*&>(interface));
}

template <typename T>
EFI_STATUS locate_protocol(const EFI_GUID& protocol, T*& interface)
{
    return boot_services().LocateProtocol(&protocol, nullptr, reinterpret_cast<void**>(&interface));
}

} // namespace stub
