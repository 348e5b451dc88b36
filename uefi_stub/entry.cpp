// The UEFI road, from the PE/COFF entry point to the hand-over. Start at uefi_entry, at the end.
//
// The stub runs wherever the firmware put it, without relocations and before the decompressor's
// GOT is fixed up: it reaches everything relative to the program counter.

#include <libfdt.h>

#include <algorithm>

#include "decompressor/handover.h"
#include "lib/bytes.h"
#include "uefi_stub/boot_seed.h"
#include "uefi_stub/command_line.h"
#include "uefi_stub/console.h"
#include "uefi_stub/cpu_state.h"
#include "uefi_stub/device_tree.h"
#include "uefi_stub/exit_boot.h"
#include "uefi_stub/framebuffer.h"
#include "uefi_stub/graphics.h"
#include "uefi_stub/initrd.h"
#include "uefi_stub/kernel_placement.h"
#include "uefi_stub/memory.h"
#include "uefi_stub/option_files.h"
#include "uefi_stub/options.h"
#include "uefi_stub/owner.h"
#include "uefi_stub/secure_boot.h"
#include "uefi_stub/settings.h"
#include "uefi_stub/tpm_log.h"

namespace stub {
namespace {

// The owners stand in the order in which they are filled, so a refused boot frees newest first.
// The hand-over does not return, so a boot that succeeds frees none of them.
struct boot_state {
    EFI_HANDLE image_handle;
    EFI_LOADED_IMAGE_PROTOCOL* loaded_image = nullptr;
    pool_buffer<char> cmdline_ptr{};
    owner<framebuffer_info, remove_framebuffer_info> fb_info{};
    page_range reserve{};
    page_range fdt_from_files{};
    page_range initrd{};

    uintptr_t image_addr = 0;
    uintptr_t fdt_addr = 0; // the source tree
    UINTN fdt_size = 0;
    uintptr_t new_fdt = 0;
};

EFI_STATUS report_failure(EFI_STATUS status, const char* message)
{
    if (status != EFI_SUCCESS)
        log_printf(message);
    return status;
}

EFI_STATUS read_command_line(boot_state& boot)
{
    const EFI_STATUS status =
        handle_protocol(boot.image_handle, EFI_LOADED_IMAGE_PROTOCOL_GUID, boot.loaded_image);
    if (status != EFI_SUCCESS) {
        log_printf(LOG_ERROR "ERROR: Failed to get loaded image protocol\n");
        return status;
    }

    int32_t cmdline_size = 0;
    boot.cmdline_ptr.reset(convert_command_line(boot.loaded_image, &cmdline_size));
    if (!boot.cmdline_ptr) {
        log_printf(LOG_ERROR "ERROR: getting command line via LOADED_IMAGE_PROTOCOL\n");
        return EFI_OUT_OF_RESOURCES;
    }
    return report_failure(parse_stub_options(boot.cmdline_ptr.get()),
                          LOG_ERROR "ERROR: Failed to parse options\n");
}

void set_up_graphics(boot_state& boot)
{
    const EFI_GUID& protocol = EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID;
    UINTN handles_size = 0;
    if (locate_handles(protocol, handles_size, nullptr) != EFI_BUFFER_TOO_SMALL)
        return;
    boot.fb_info.reset(install_framebuffer_info());
    if (boot.fb_info &&
        gop_setup_screen(boot.fb_info.get(), &protocol, handles_size) != EFI_SUCCESS)
        boot.fb_info.reset();
}

EFI_STATUS reserve_kernel_region(boot_state& boot)
{
    return report_failure(
        place_kernel_image(&boot.image_addr, &boot.reserve.address, &boot.reserve.size),
        LOG_ERROR "ERROR: Failed to relocate kernel\n");
}

// Nothing vouches for a file, so Secure Boot must be known to be off.
EFI_STATUS load_tree_files(boot_state& boot)
{
    if (query_secure_boot_mode() != SECURE_BOOT_DISABLED) {
        if (strstr(boot.cmdline_ptr.get(), "dtb=") != nullptr)
            log_printf(LOG_ERROR "ERROR: Ignoring DTB from command line.\n");
        return EFI_SUCCESS;
    }
    static constexpr char16_t prefix[] = {'d', 't', 'b', '='};
    return report_failure(load_option_files(boot.loaded_image, prefix, sizeof(prefix),
                                            no_address_limit, no_address_limit,
                                            &boot.fdt_from_files.address,
                                            &boot.fdt_from_files.size),
                          LOG_ERROR "ERROR: Failed to load device tree!\n");
}

void choose_source_tree(boot_state& boot)
{
    if (boot.fdt_from_files.address != 0) {
        boot.fdt_addr = boot.fdt_from_files.address;
        boot.fdt_size = boot.fdt_from_files.size;
        log_printf(LOG_INFO "Using DTB from command line\n");
    } else if (const void* fdt = fdt_from_config_table(&boot.fdt_size)) {
        boot.fdt_addr = reinterpret_cast<uintptr_t>(fdt);
        log_printf(LOG_INFO "Using DTB from configuration table\n");
    } else {
        log_printf(LOG_INFO "Generating empty DTB\n");
    }
}

void fetch_initrd(boot_state& boot)
{
    if (opt_noinitrd)
        return;
    // The disk must lie within reach of the kernel's early map of memory.
    constexpr uintptr_t reach = 512 * MiB;
    const uintptr_t base = align_down(boot.image_addr, 4 * MiB);
    const uintptr_t limit = std::min(base, no_address_limit - reach) + reach;
    if (load_initrd(boot.loaded_image, &boot.initrd.address, &boot.initrd.size, no_address_limit,
                    limit) != EFI_SUCCESS)
        log_printf(LOG_ERROR "ERROR: Failed to load initrd!\n");
}

void read_properties_tables()
{
    // Firmware that splits its runtime images into code and data needs the parts kept together.
    const auto* properties =
        static_cast<const EFI_PROPERTIES_TABLE*>(find_config_table(EFI_PROPERTIES_TABLE_GUID));
    flat_runtime_map = properties != nullptr &&
                       (properties->MemoryProtectionAttribute &
                        EFI_PROPERTIES_RUNTIME_MEMORY_PROTECTION_NON_EXECUTABLE_PE_DATA) != 0;

    const auto* runtime = static_cast<const EFI_RT_PROPERTIES_TABLE*>(
        find_config_table(EFI_RT_PROPERTIES_TABLE_GUID));
    if (runtime != nullptr &&
        (runtime->RuntimeServicesSupported & EFI_RT_SUPPORTED_SET_VIRTUAL_ADDRESS_MAP) == 0)
        opt_novamap = true;
}

void install_memreserve_table()
{
    pool_buffer<memreserve_header> table;
    if (allocate(table, sizeof(memreserve_header)) != EFI_SUCCESS) {
        log_printf(LOG_ERROR "ERROR: Failed to allocate memreserve entry!\n");
        return;
    }
    *table.get() = {};
    if (install_config_table(QUELT_EFI_MEMRESERVE_CONFIG_GUID, table.release()) != EFI_SUCCESS)
        log_printf(LOG_ERROR "ERROR: Failed to install memreserve config table!\n");
}

EFI_STATUS leave_firmware(boot_state& boot)
{
    return report_failure(fdt_finalize_and_exit_boot(boot.image_handle, &boot.new_fdt,
                                                     boot.initrd.address, boot.initrd.size,
                                                     boot.cmdline_ptr.get(), boot.fdt_addr,
                                                     boot.fdt_size),
                          LOG_ERROR "ERROR: Failed to update FDT and exit boot services\n");
}

} // namespace

// Returns only when the boot is refused.
extern "C" EFI_STATUS uefi_entry(EFI_HANDLE image_handle, EFI_SYSTEM_TABLE* firmware_table)
{
    system_table = firmware_table;
    if (system_table->Hdr.Signature != EFI_SYSTEM_TABLE_SIGNATURE)
        return EFI_INVALID_PARAMETER;
    install_stack_guard();

    boot_state boot = {.image_handle = image_handle};
    if (const EFI_STATUS status = record_entry_cpu_state(); status != EFI_SUCCESS)
        return status;
    if (const EFI_STATUS status = read_command_line(boot); status != EFI_SUCCESS)
        return status;
    log_printf(LOG_INFO "Booting Quelt Kernel...\n");

    set_up_graphics(boot);
    if (const EFI_STATUS status = reserve_kernel_region(boot); status != EFI_SUCCESS)
        return status;
    publish_tpm_event_log();
    if (const EFI_STATUS status = load_tree_files(boot); status != EFI_SUCCESS)
        return status;
    choose_source_tree(boot);
    fetch_initrd(boot);
    (void)install_boot_seed();
    read_properties_tables();
    install_memreserve_table();
    if (const EFI_STATUS status = leave_firmware(boot); status != EFI_SUCCESS)
        return status;

    record_exit_cpu_state();
    uefi_handover_entry(boot.image_addr, boot.new_fdt,
                        fdt_totalsize(reinterpret_cast<const void*>(boot.new_fdt)));
}

} // namespace stub
