#include "uefi_stub/firmware.h"

namespace stub {

constinit EFI_SYSTEM_TABLE* system_table = nullptr;

EFI_STATUS allocate_pool(EFI_MEMORY_TYPE type, UINTN size, void*& buffer)
{
    const EFI_STATUS status = boot_services().AllocatePool(type, size, &buffer);
    if (status != EFI_SUCCESS)
        buffer = nullptr;
    return status;
}

EFI_STATUS install_config_table(const EFI_GUID& guid, void* table)
{
    return boot_services().InstallConfigurationTable(&guid, table);
}

void free_pool(void* buffer)
{
    (void)boot_services().FreePool(buffer);
}

void withdraw_config_table(const EFI_GUID& guid)
{
    (void)install_config_table(guid, nullptr);
}

EFI_STATUS locate_handles(const EFI_GUID& protocol, UINTN& size, EFI_HANDLE* buffer)
{
    return boot_services().LocateHandle(ByProtocol, &protocol, nullptr, &size, buffer);
}

EFI_STATUS handle_protocol(EFI_HANDLE handle, const EFI_GUID& protocol, void*& interface)
{
    return boot_services().HandleProtocol(handle, &protocol, &interface);
}

} // namespace stub
