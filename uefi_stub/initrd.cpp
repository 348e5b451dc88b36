#include "uefi_stub/initrd.h"

#include "uefi_stub/console.h"
#include "uefi_stub/firmware.h"
#include "uefi_stub/kernel_tables.h"
#include "uefi_stub/memory.h"
#include "uefi_stub/uefi/file.h"

namespace stub {
namespace {

constexpr struct {
    VENDOR_DEVICE_PATH vendor;
    EFI_DEVICE_PATH_PROTOCOL end;
} initrd_device_path = {
    {{MEDIA_DEVICE_PATH, MEDIA_VENDOR_DP, {sizeof(VENDOR_DEVICE_PATH), 0}},
     QUELT_EFI_INITRD_MEDIA_GUID},
    {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {sizeof(EFI_DEVICE_PATH_PROTOCOL), 0}},
};
static_assert(sizeof(initrd_device_path) == 24);

struct initrd_source {
    EFI_LOAD_FILE2_PROTOCOL* loader = nullptr;
    const EFI_DEVICE_PATH_PROTOCOL* path = &initrd_device_path.vendor.Header;

    // Also moves the path past the part that the loader's handle matches.
    EFI_STATUS locate()
    {
        EFI_HANDLE handle = nullptr;
        const EFI_STATUS status =
            boot_services().LocateDevicePath(&EFI_LOAD_FILE2_PROTOCOL_GUID, &path, &handle);
        return status != EFI_SUCCESS
                   ? status
                   : handle_protocol(handle, EFI_LOAD_FILE2_PROTOCOL_GUID, loader);
    }

    EFI_STATUS load(UINTN& size, uintptr_t buffer) const
    {
        constexpr BOOLEAN boot_policy = 0;
        return loader->LoadFile(loader, path, boot_policy, &size, reinterpret_cast<void*>(buffer));
    }
};

} // namespace

EFI_STATUS load_initrd(const EFI_LOADED_IMAGE_PROTOCOL* /*image*/, uintptr_t* address, UINTN* size,
                       uintptr_t /*soft_limit*/, uintptr_t hard_limit)
{
    if (address == nullptr || size == nullptr)
        return EFI_INVALID_PARAMETER;

    initrd_source source;
    const EFI_STATUS located = source.locate();
    if (located == EFI_NOT_FOUND) {
        *address = 0;
        *size = 0;
        return EFI_SUCCESS;
    }
    if (located != EFI_SUCCESS)
        return located;

    UINTN disk_size = 0;
    if (source.load(disk_size, 0) != EFI_BUFFER_TOO_SMALL)
        return EFI_LOAD_ERROR;
    page_range disk;
    if (const EFI_STATUS status = alloc_pages_below(disk_size, &disk.address, hard_limit);
        status != EFI_SUCCESS)
        return status;
    disk.size = disk_size;
    if (source.load(disk_size, disk.address) != EFI_SUCCESS || disk_size > disk.size)
        return EFI_LOAD_ERROR;

    // The caller frees by the size that it is told, so a disk that has shrunk keeps no spare page.
    const UINTN kept = page_count(disk_size) * EFI_PAGE_SIZE;
    if (kept < disk.size)
        free_page_range(disk.size - kept, disk.address + kept);

    *address = disk.address;
    *size = disk_size;
    disk.release();
    log_printf(LOG_INFO "Loaded initrd from QUELT_EFI_INITRD_MEDIA_GUID device path\n");
    return EFI_SUCCESS;
}

} // namespace stub
