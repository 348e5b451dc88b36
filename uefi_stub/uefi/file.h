// The simple file system, file and LoadFile2 protocols, as far as we call them.
#pragma once

#include "uefi_stub/uefi/base.h"

constexpr EFI_GUID EFI_FILE_INFO_ID = {
    0x09576E92, 0x6D3F, 0x11D2, {0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};

// The file's name follows.
struct EFI_FILE_INFO {
    // Counts the whole record with the name, so it is larger than the struct; FileSize is the
    // length of the contents.
    uint64_t Size;
    uint64_t FileSize;
    uint64_t PhysicalSize;
    uint8_t CreateTime[16];
    uint8_t LastAccessTime[16];
    uint8_t ModificationTime[16];
    uint64_t Attribute;
};
// Four 8-byte fields and three 16-byte times make 80, which is where the name starts.
ASSERT_UEFI_SIZE(EFI_FILE_INFO, 80);
ASSERT_UEFI_OFFSET(EFI_FILE_INFO, FileSize, 8);

inline constexpr uint64_t EFI_FILE_MODE_READ = 1;

// The firmware fills this table, so slots that are not called must still hold their place: Read is
// at 8 + 3 * 4 = 20. The firmware's table goes on after GetInfo, so use it through its pointer and
// do not copy it by sizeof.
struct EFI_FILE_PROTOCOL {
    uint64_t Revision;
    service<EFI_STATUS(EFI_FILE_PROTOCOL*, EFI_FILE_PROTOCOL** NewHandle, const char16_t* FileName,
                       uint64_t OpenMode, uint64_t Attributes)>
        Open;
    service<EFI_STATUS(EFI_FILE_PROTOCOL*)> Close;
    unused_service Delete;
    // BufferSize goes in as the room and comes back as the bytes read, which is 0 at the end of
    // the file.
    service<EFI_STATUS(EFI_FILE_PROTOCOL*, UINTN* BufferSize, void* Buffer)> Read;
    unused_service Write;
    unused_service GetPosition;
    unused_service SetPosition;
    service<EFI_STATUS(EFI_FILE_PROTOCOL*, const EFI_GUID* InformationType, UINTN* BufferSize,
                       void* Buffer)>
        GetInfo;
};
ASSERT_UEFI_SIZE(EFI_FILE_PROTOCOL, 40);
ASSERT_UEFI_OFFSET(EFI_FILE_PROTOCOL, Read, 20);
ASSERT_UEFI_OFFSET(EFI_FILE_PROTOCOL, GetInfo, 36);

constexpr EFI_GUID EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID = {
    0x964E5B22, 0x6459, 0x11D2, {0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};

struct EFI_SIMPLE_FILE_SYSTEM_PROTOCOL {
    uint64_t Revision;
    service<EFI_STATUS(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL*, EFI_FILE_PROTOCOL** Root)> OpenVolume;
};
// The fields end at 12; the 64-bit Revision aligns the struct to 8 and pads it to 16.
ASSERT_UEFI_SIZE(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL, 16);
ASSERT_UEFI_OFFSET(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL, OpenVolume, 8);

constexpr EFI_GUID EFI_LOAD_FILE2_PROTOCOL_GUID = {
    0x4006C0C1, 0xFCB3, 0x403E, {0x99, 0x6D, 0x4A, 0x6C, 0x87, 0x24, 0xE0, 0x6D}};

// Unlike the two protocols above, it has no Revision, so LoadFile is at offset 0.
struct EFI_LOAD_FILE2_PROTOCOL {
    service<EFI_STATUS(EFI_LOAD_FILE2_PROTOCOL*, const EFI_DEVICE_PATH_PROTOCOL* FilePath,
                       BOOLEAN BootPolicy, UINTN* BufferSize, void* Buffer)>
        LoadFile;
};
ASSERT_UEFI_SIZE(EFI_LOAD_FILE2_PROTOCOL, 4);
