// The PCI I/O protocol, as far as we call it.
#pragma once

#include "uefi_stub/uefi/base.h"

constexpr EFI_GUID EFI_PCI_IO_PROTOCOL_GUID = {
    0x4CF5B200, 0x68B8, 0x4CA5, {0x9E, 0xEC, 0xB2, 0x3E, 0x3F, 0x50, 0x02, 0x9A}};

enum EFI_PCI_IO_PROTOCOL_WIDTH : uint32_t { EfiPciIoWidthUint16 = 1 };

struct EFI_PCI_IO_PROTOCOL {
    using config_access = EFI_STATUS (*)(EFI_PCI_IO_PROTOCOL*, EFI_PCI_IO_PROTOCOL_WIDTH,
                                         uint32_t Offset, UINTN Count, void* Buffer);

    unused_service PollMem;
    unused_service PollIo;
    unused_service Mem[2];
    unused_service Io[2];
    struct {
        config_access Read;
        config_access Write;
    } Pci;
    unused_service CopyMem;
    unused_service Map;
    unused_service Unmap;
    unused_service AllocateBuffer;
    unused_service FreeBuffer;
    unused_service Flush;
    service<EFI_STATUS(EFI_PCI_IO_PROTOCOL*, UINTN* Segment, UINTN* Bus, UINTN* Device,
                       UINTN* Function)>
        GetLocation;
};
ASSERT_UEFI_SIZE(EFI_PCI_IO_PROTOCOL, 60);
ASSERT_UEFI_OFFSET(EFI_PCI_IO_PROTOCOL, Pci, 24);
ASSERT_UEFI_OFFSET(EFI_PCI_IO_PROTOCOL, GetLocation, 56);
