// ExitBootServices takes only the key of the current memory map, and any allocation makes a new
// map. So all that the final map goes into is allocated beforehand, and only filled in afterwards.

#include "uefi_stub/exit_boot.h"

#include "lib/bytes.h"
#include "uefi_stub/console.h"
#include "uefi_stub/device_tree.h"
#include "uefi_stub/memory.h"
#include "uefi_stub/owner.h"
#include "uefi_stub/pci.h"
#include "uefi_stub/runtime_map.h"
#include "uefi_stub/settings.h"

namespace stub {
namespace {

constexpr UINTN tree_capacity = 2 * MiB;

struct exit_boot_context {
    EFI_MEMORY_DESCRIPTOR* runtime_map;
    UINTN* runtime_count;
    void* new_fdt;
    UINTN runtime_capacity;
};

// Runs between the final GetMemoryMap and ExitBootServices, so it may not call the firmware.
using final_map_callback = EFI_STATUS (*)(const memory_map_request* request, void* context);

EFI_STATUS exit_boot_callback(const memory_map_request* request, void* opaque)
{
    const auto& context = *static_cast<const exit_boot_context*>(opaque);
    const bool done =
        build_runtime_map(*request->map, *request->memory_map_size, *request->descriptor_size,
                          context.runtime_map, context.runtime_capacity, context.runtime_count) &&
        record_memory_map(context.new_fdt, *request->map, *request->memory_map_size,
                          *request->descriptor_size, *request->descriptor_version);
    return done ? EFI_SUCCESS : EFI_LOAD_ERROR;
}

EFI_STATUS leave_boot_services(EFI_HANDLE image_handle, const memory_map_request* request,
                               void* context, final_map_callback callback)
{
    if (opt_disable_pci_dma)
        stop_pci_bus_mastering();

    EFI_STATUS status = fetch_memory_map(request);
    if (status != EFI_SUCCESS)
        return status;
    pool_buffer<EFI_MEMORY_DESCRIPTOR> final_map(*request->map);
    status = callback(request, context);
    if (status != EFI_SUCCESS)
        return status;

    // Even a refused exit may have shut the allocator down, so from here on the map is never freed.
    final_map.release();
    status = boot_services().ExitBootServices(image_handle, *request->key);
    if (status != EFI_INVALID_PARAMETER)
        return status;

    // An event changed the map under us. The first call has stopped events, so one retry is enough.
    *request->memory_map_size = *request->buffer_size;
    status = boot_services().GetMemoryMap(request->memory_map_size, *request->map, request->key,
                                          request->descriptor_size, request->descriptor_version);
    if (status == EFI_SUCCESS)
        status = callback(request, context);
    if (status == EFI_SUCCESS)
        status = boot_services().ExitBootServices(image_handle, *request->key);
    return status;
}

} // namespace

EFI_STATUS fdt_finalize_and_exit_boot(EFI_HANDLE image_handle, uintptr_t* new_fdt,
                                      uint64_t initrd_addr, uint64_t initrd_size,
                                      const char* command_line, uintptr_t fdt_addr, UINTN fdt_size)
{
    EFI_MEMORY_DESCRIPTOR* map = nullptr;
    UINTN map_size = 0;
    UINTN descriptor_size = 0;
    uint32_t version = 0;
    UINTN key = 0;
    UINTN buffer_size = 0;
    const memory_map_request request = {&map,     &map_size, &descriptor_size,
                                        &version, &key,      &buffer_size};

    // This first map is fetched only for its buffer, which has room for the runtime regions.
    if (const EFI_STATUS status = fetch_memory_map(&request); status != EFI_SUCCESS) {
        log_printf(LOG_ERROR "ERROR: Unable to retrieve UEFI memory map.\n");
        return status;
    }
    pool_buffer<EFI_MEMORY_DESCRIPTOR> runtime_map(map);
    log_printf(LOG_INFO "Exiting boot services...\n");

    page_range tree;
    if (alloc_pages_below(tree_capacity, &tree.address, no_address_limit) != EFI_SUCCESS) {
        log_printf(LOG_ERROR "ERROR: Unable to allocate memory for new device tree.\n");
        return EFI_LOAD_ERROR;
    }
    tree.size = tree_capacity;
    void* const fdt = reinterpret_cast<void*>(tree.address);
    const tree_contents contents = {reinterpret_cast<const void*>(fdt_addr), fdt_size, command_line,
                                    initrd_addr, initrd_size};
    if (!build_kernel_tree(fdt, tree.size, contents)) {
        log_printf(LOG_ERROR "ERROR: Unable to construct new device tree.\n");
        return EFI_LOAD_ERROR;
    }

    // The runtime map's capacity is the first fetch's: the final one overwrites buffer_size.
    UINTN runtime_count = 0;
    exit_boot_context context = {runtime_map.get(), &runtime_count, fdt, buffer_size};
    if (leave_boot_services(image_handle, &request, &context, exit_boot_callback) != EFI_SUCCESS) {
        log_printf(LOG_ERROR "ERROR: Exit boot services failed.\n");
        return EFI_LOAD_ERROR;
    }
    *new_fdt = tree.address;
    tree.release();
    runtime_map.release();

    if (!opt_novamap &&
        runtime_services().SetVirtualAddressMap(runtime_count * descriptor_size, descriptor_size,
                                                version, context.runtime_map) != EFI_SUCCESS)
        clear_virtual_addresses(map, map_size, descriptor_size);
    return EFI_SUCCESS;
}

} // namespace stub
