/*
 * Cuts off DMA at the PCI bridges in two passes over one list of handles. The first disconnects
 * drivers from devices behind a bridge, displays excepted, and the second clears the bus master
 * bit in the bridges themselves. Failures are logged or passed over, and the caller is not told.
 */
#include "uefi_stub/pci.h"

#include <optional>
#include <span>

#include "uefi_stub/console.h"
#include "uefi_stub/owner.h"
#include "uefi_stub/uefi/pci_io.h"

namespace stub {
namespace {

// A 16-bit read at 0x0A takes in the subclass and, above it, the base class: 0x0604 is base class
// 06, subclass 04.
enum config_offset : uint32_t { PCI_COMMAND = 0x04, PCI_CLASS = 0x0A };

constexpr uint16_t PCI_COMMAND_BUS_MASTER = 1U << 2;
constexpr uint16_t PCI_CLASS_VGA = 0x0300;
constexpr uint16_t PCI_CLASS_PCI_BRIDGE = 0x0604;

EFI_PCI_IO_PROTOCOL* open_device(EFI_HANDLE handle)
{
    EFI_PCI_IO_PROTOCOL* pci = nullptr;
    return handle_protocol(handle, EFI_PCI_IO_PROTOCOL_GUID, pci) == EFI_SUCCESS ? pci : nullptr;
}

std::optional<uint16_t> read_config(EFI_PCI_IO_PROTOCOL* pci, config_offset offset)
{
    uint16_t value = 0;
    if (pci->Pci.Read(pci, EfiPciIoWidthUint16, offset, 1, &value) != EFI_SUCCESS)
        return std::nullopt;
    return value;
}

// Bus 0 counts as the root side. A device whose location cannot be read counts as not behind a
// bridge, so its driver stays.
bool is_behind_bridge(EFI_PCI_IO_PROTOCOL* pci)
{
    UINTN segment = 0;
    UINTN bus = 0;
    UINTN device = 0;
    UINTN function = 0;
    return pci->GetLocation(pci, &segment, &bus, &device, &function) == EFI_SUCCESS && bus != 0;
}

// A driver should not find its device's DMA cut off. A display keeps its driver, because the
// kernel's framebuffer would go with it.
void stop_drivers_behind_bridge(EFI_HANDLE handle)
{
    EFI_PCI_IO_PROTOCOL* const pci = open_device(handle);
    if (pci == nullptr || !is_behind_bridge(pci))
        return;
    // A device whose class cannot be read keeps its driver too, as it might be a display.
    if (const std::optional<uint16_t> kind = read_config(pci, PCI_CLASS);
        kind && *kind != PCI_CLASS_VGA)
        (void)boot_services().DisconnectController(handle, nullptr, nullptr);
}

void stop_bridge_mastering(EFI_HANDLE handle)
{
    EFI_PCI_IO_PROTOCOL* const pci = open_device(handle);
    if (pci == nullptr || read_config(pci, PCI_CLASS) != PCI_CLASS_PCI_BRIDGE)
        return;
    // A failed read becomes 0, which looks like mastering already off, so nothing is written.
    uint16_t command = read_config(pci, PCI_COMMAND).value_or(0);
    if ((command & PCI_COMMAND_BUS_MASTER) == 0)
        return;
    // The bit is known to be set here, so the XOR clears it and keeps the others.
    command ^= PCI_COMMAND_BUS_MASTER;
    if (pci->Pci.Write(pci, EfiPciIoWidthUint16, PCI_COMMAND, 1, &command) != EFI_SUCCESS)
        log_printf(LOG_ERROR "ERROR: Failed to disable PCI busmastering\n");
}

} // namespace

void stop_pci_bus_mastering()
{
    UINTN size = 0;
    // Without a buffer this call asks for the size in bytes. Success or "not found" means that
    // there are no handles to treat.
    EFI_STATUS status = locate_handles(EFI_PCI_IO_PROTOCOL_GUID, size, nullptr);
    if (status == EFI_SUCCESS || status == EFI_NOT_FOUND)
        return;

    pool_buffer<EFI_HANDLE> buffer;
    if (status == EFI_BUFFER_TOO_SMALL) {
        if (allocate(buffer, size) != EFI_SUCCESS) {
            log_printf(LOG_ERROR "ERROR: Failed to allocate memory for 'pci_handle'\n");
            return;
        }
        status = locate_handles(EFI_PCI_IO_PROTOCOL_GUID, size, buffer.get());
    }
    if (status != EFI_SUCCESS) {
        log_printf(LOG_ERROR "ERROR: Failed to locate PCI I/O handles'\n");
        return;
    }

    const std::span handles(buffer.get(), size / sizeof(EFI_HANDLE));
    // This pass must be complete before the next: a bridge that stops mastering also blocks the
    // DMA of devices behind it, whose drivers may still be running.
    for (EFI_HANDLE handle : handles)
        stop_drivers_behind_bridge(handle);
    for (EFI_HANDLE handle : handles)
        stop_bridge_mastering(handle);
}

} // namespace stub
