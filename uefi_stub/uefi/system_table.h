// The system table, the boot and runtime services, and the standard configuration tables.
#pragma once

#include "uefi_stub/uefi/base.h"
#include "uefi_stub/uefi/text.h"

struct EFI_TABLE_HEADER {
    uint64_t Signature;
    uint32_t Revision;
    uint32_t HeaderSize;
    uint32_t CRC32;
    uint32_t Reserved;
};
ASSERT_UEFI_SIZE(EFI_TABLE_HEADER, 24);
ASSERT_UEFI_OFFSET(EFI_TABLE_HEADER, Revision, 8);

enum EFI_ALLOCATE_TYPE : uint32_t { AllocateMaxAddress = 1, AllocateAddress = 2 };

enum EFI_MEMORY_TYPE : uint32_t {
    EfiLoaderData = 2,
    EfiRuntimeServicesData = 6,
    EfiConventionalMemory = 7,
    EfiACPIReclaimMemory = 9,
};

inline constexpr uint32_t EFI_PAGE_SIZE = 4096;
inline constexpr uint64_t EFI_MEMORY_HOT_PLUGGABLE = uint64_t{1} << 20;
inline constexpr uint64_t EFI_MEMORY_RUNTIME = uint64_t{1} << 63;

// The firmware's descriptors may be longer than this: step by the size that it reports.
struct EFI_MEMORY_DESCRIPTOR {
    EFI_MEMORY_TYPE Type;
    EFI_PHYSICAL_ADDRESS PhysicalStart;
    uint64_t VirtualStart;
    uint64_t NumberOfPages;
    uint64_t Attribute;
};
ASSERT_UEFI_SIZE(EFI_MEMORY_DESCRIPTOR, 40);
ASSERT_UEFI_OFFSET(EFI_MEMORY_DESCRIPTOR, PhysicalStart, 8);
ASSERT_UEFI_OFFSET(EFI_MEMORY_DESCRIPTOR, Attribute, 32);

inline constexpr uint32_t EVT_TIMER = 0x80000000;
enum EFI_TIMER_DELAY : uint32_t { TimerRelative = 2 };
enum EFI_LOCATE_SEARCH_TYPE : uint32_t { ByProtocol = 2 };

struct EFI_BOOT_SERVICES {
    EFI_TABLE_HEADER Hdr;
    unused_service RaiseTPL;
    unused_service RestoreTPL;
    service<EFI_STATUS(EFI_ALLOCATE_TYPE, EFI_MEMORY_TYPE, UINTN Pages,
                       EFI_PHYSICAL_ADDRESS* Memory)>
        AllocatePages;
    service<EFI_STATUS(EFI_PHYSICAL_ADDRESS Memory, UINTN Pages)> FreePages;
    service<EFI_STATUS(UINTN* MemoryMapSize, EFI_MEMORY_DESCRIPTOR* MemoryMap, UINTN* MapKey,
                       UINTN* DescriptorSize, uint32_t* DescriptorVersion)>
        GetMemoryMap;
    service<EFI_STATUS(EFI_MEMORY_TYPE, UINTN Size, void** Buffer)> AllocatePool;
    service<EFI_STATUS(void* Buffer)> FreePool;
    service<EFI_STATUS(uint32_t Type, UINTN NotifyTpl, void (*NotifyFunction)(EFI_EVENT, void*),
                       void* NotifyContext, EFI_EVENT*)>
        CreateEvent;
    service<EFI_STATUS(EFI_EVENT, EFI_TIMER_DELAY, uint64_t TriggerTime)> SetTimer;
    service<EFI_STATUS(UINTN NumberOfEvents, const EFI_EVENT*, UINTN* Index)> WaitForEvent;
    unused_service SignalEvent;
    service<EFI_STATUS(EFI_EVENT)> CloseEvent;
    unused_service CheckEvent;
    unused_service InstallProtocolInterface;
    unused_service ReinstallProtocolInterface;
    unused_service UninstallProtocolInterface;
    service<EFI_STATUS(EFI_HANDLE, const EFI_GUID* Protocol, void** Interface)> HandleProtocol;
    unused_service Reserved;
    unused_service RegisterProtocolNotify;
    service<EFI_STATUS(EFI_LOCATE_SEARCH_TYPE, const EFI_GUID* Protocol, void* SearchKey,
                       UINTN* BufferSize, EFI_HANDLE* Buffer)>
        LocateHandle;
    service<EFI_STATUS(const EFI_GUID* Protocol, const EFI_DEVICE_PATH_PROTOCOL**,
                       EFI_HANDLE* Device)>
        LocateDevicePath;
    service<EFI_STATUS(const EFI_GUID*, void* Table)> InstallConfigurationTable;
    unused_service LoadImage;
    unused_service StartImage;
    unused_service Exit;
    unused_service UnloadImage;
    service<EFI_STATUS(EFI_HANDLE ImageHandle, UINTN MapKey)> ExitBootServices;
    unused_service GetNextMonotonicCount;
    service<EFI_STATUS(UINTN Microseconds)> Stall;
    unused_service SetWatchdogTimer;
    unused_service ConnectController;
    service<EFI_STATUS(EFI_HANDLE Controller, EFI_HANDLE DriverImage, EFI_HANDLE Child)>
        DisconnectController;
    unused_service OpenProtocol;
    unused_service CloseProtocol;
    unused_service OpenProtocolInformation;
    unused_service ProtocolsPerHandle;
    unused_service LocateHandleBuffer;
    service<EFI_STATUS(const EFI_GUID* Protocol, void* Registration, void** Interface)>
        LocateProtocol;
};
ASSERT_UEFI_SIZE(EFI_BOOT_SERVICES, 176); // as far as we declare it
ASSERT_UEFI_OFFSET(EFI_BOOT_SERVICES, AllocatePages, 32);
ASSERT_UEFI_OFFSET(EFI_BOOT_SERVICES, CloseEvent, 68);
ASSERT_UEFI_OFFSET(EFI_BOOT_SERVICES, HandleProtocol, 88);
ASSERT_UEFI_OFFSET(EFI_BOOT_SERVICES, LocateHandle, 100);
ASSERT_UEFI_OFFSET(EFI_BOOT_SERVICES, ExitBootServices, 128);
ASSERT_UEFI_OFFSET(EFI_BOOT_SERVICES, Stall, 136);
ASSERT_UEFI_OFFSET(EFI_BOOT_SERVICES, DisconnectController, 148);
ASSERT_UEFI_OFFSET(EFI_BOOT_SERVICES, LocateProtocol, 172);

constexpr EFI_GUID EFI_GLOBAL_VARIABLE = {
    0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}};
inline constexpr uint32_t EFI_VARIABLE_NON_VOLATILE = 1U << 0;

struct EFI_RUNTIME_SERVICES {
    EFI_TABLE_HEADER Hdr;
    unused_service GetTime;
    unused_service SetTime;
    unused_service GetWakeupTime;
    unused_service SetWakeupTime;
    service<EFI_STATUS(UINTN MemoryMapSize, UINTN DescriptorSize, uint32_t DescriptorVersion,
                       EFI_MEMORY_DESCRIPTOR* VirtualMap)>
        SetVirtualAddressMap;
    unused_service ConvertPointer;
    service<EFI_STATUS(const char16_t* Name, const EFI_GUID* Vendor, uint32_t* Attributes,
                       UINTN* DataSize, void* Data)>
        GetVariable;
};
ASSERT_UEFI_SIZE(EFI_RUNTIME_SERVICES, 56); // as far as we declare it, and padding
ASSERT_UEFI_OFFSET(EFI_RUNTIME_SERVICES, SetVirtualAddressMap, 40);
ASSERT_UEFI_OFFSET(EFI_RUNTIME_SERVICES, GetVariable, 48);

struct EFI_CONFIGURATION_TABLE {
    EFI_GUID VendorGuid;
    void* VendorTable;
};
ASSERT_UEFI_SIZE(EFI_CONFIGURATION_TABLE, 20);
ASSERT_UEFI_OFFSET(EFI_CONFIGURATION_TABLE, VendorTable, 16);

inline constexpr uint64_t EFI_SYSTEM_TABLE_SIGNATURE = 0x5453595320494249;

struct EFI_SYSTEM_TABLE {
    EFI_TABLE_HEADER Hdr;
    const char16_t* FirmwareVendor;
    uint32_t FirmwareRevision;
    EFI_HANDLE ConsoleInHandle;
    EFI_SIMPLE_TEXT_INPUT_PROTOCOL* ConIn;
    EFI_HANDLE ConsoleOutHandle;
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* ConOut;
    EFI_HANDLE StandardErrorHandle;
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* StdErr;
    EFI_RUNTIME_SERVICES* RuntimeServices;
    EFI_BOOT_SERVICES* BootServices;
    UINTN NumberOfTableEntries;
    EFI_CONFIGURATION_TABLE* ConfigurationTable;
};
ASSERT_UEFI_SIZE(EFI_SYSTEM_TABLE, 72);
ASSERT_UEFI_OFFSET(EFI_SYSTEM_TABLE, ConIn, 36);
ASSERT_UEFI_OFFSET(EFI_SYSTEM_TABLE, ConOut, 44);
ASSERT_UEFI_OFFSET(EFI_SYSTEM_TABLE, RuntimeServices, 56);
ASSERT_UEFI_OFFSET(EFI_SYSTEM_TABLE, ConfigurationTable, 68);

constexpr EFI_GUID EFI_DTB_TABLE_GUID = {
    0xB1B621D5, 0xF19C, 0x41A5, {0x83, 0x0B, 0xD9, 0x15, 0x2C, 0x69, 0xAA, 0xE0}};

constexpr EFI_GUID EFI_PROPERTIES_TABLE_GUID = {
    0x880AACA3, 0x4ADC, 0x4A04, {0x90, 0x79, 0xB7, 0x47, 0x34, 0x08, 0x25, 0xE5}};
inline constexpr uint64_t EFI_PROPERTIES_RUNTIME_MEMORY_PROTECTION_NON_EXECUTABLE_PE_DATA = 1;

struct EFI_PROPERTIES_TABLE {
    uint32_t Version;
    uint32_t Length;
    uint64_t MemoryProtectionAttribute;
};
ASSERT_UEFI_SIZE(EFI_PROPERTIES_TABLE, 16);
ASSERT_UEFI_OFFSET(EFI_PROPERTIES_TABLE, MemoryProtectionAttribute, 8);

constexpr EFI_GUID EFI_RT_PROPERTIES_TABLE_GUID = {
    0xEB66918A, 0x7EEF, 0x402A, {0x84, 0x2E, 0x93, 0x1D, 0x21, 0xC3, 0x8A, 0xE9}};
inline constexpr uint32_t EFI_RT_SUPPORTED_SET_VIRTUAL_ADDRESS_MAP = 0x80;

struct EFI_RT_PROPERTIES_TABLE {
    uint16_t Version;
    uint16_t Length;
    uint32_t RuntimeServicesSupported;
};
ASSERT_UEFI_SIZE(EFI_RT_PROPERTIES_TABLE, 8);
ASSERT_UEFI_OFFSET(EFI_RT_PROPERTIES_TABLE, RuntimeServicesSupported, 4);
