#include "uefi_stub/secure_boot.h"

#include "uefi_stub/console.h"
#include "uefi_stub/firmware.h"

namespace stub {
namespace {

// The variables of the shim boot loader.
constexpr EFI_GUID MOK_VARIABLE_GUID = {
    0x605DAB50, 0xE046, 0x4300, {0xAB, 0xB6, 0x3D, 0xD8, 0x10, 0xDD, 0x8B, 0x23}};

EFI_STATUS read_byte_variable(const char16_t* name, const EFI_GUID& vendor, uint8_t& value,
                              uint32_t* attributes = nullptr)
{
    UINTN size = sizeof(value);
    return runtime_services().GetVariable(name, &vendor, attributes, &size, &value);
}

bool in_setup_mode()
{
    uint8_t setup_mode = 0;
    return read_byte_variable(u"SetupMode", EFI_GLOBAL_VARIABLE, setup_mode) == EFI_SUCCESS &&
           setup_mode == 1;
}

// The shim publishes its state afresh on each boot. A non-volatile copy could be anybody's.
bool disabled_in_shim()
{
    uint8_t disabled = 0;
    uint32_t attributes = 0;
    return read_byte_variable(u"MokSBStateRT", MOK_VARIABLE_GUID, disabled, &attributes) ==
               EFI_SUCCESS &&
           (attributes & EFI_VARIABLE_NON_VOLATILE) == 0 && disabled == 1;
}

} // namespace

secure_boot_mode query_secure_boot_mode()
{
    uint8_t secure_boot = 0;
    const EFI_STATUS status = read_byte_variable(u"SecureBoot", EFI_GLOBAL_VARIABLE, secure_boot);
    if (status == EFI_NOT_FOUND)
        return SECURE_BOOT_DISABLED;
    if (status != EFI_SUCCESS) {
        log_printf(LOG_ERROR "ERROR: Could not determine UEFI Secure Boot status.\n");
        return SECURE_BOOT_UNDETERMINED;
    }
    // SetupMode comes first because it overrides SecureBoot: with no platform key enrolled nothing
    // is enforced, whatever that says.
    if (in_setup_mode() || secure_boot == 0 || disabled_in_shim())
        return SECURE_BOOT_DISABLED;

    log_printf(LOG_INFO "UEFI Secure Boot is enabled.\n");
    return SECURE_BOOT_ENABLED;
}

} // namespace stub
