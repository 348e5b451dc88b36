#include "tests/stub_text/host_firmware.h"

#include "uefi_stub/firmware.h"
#include "uefi_stub/settings.h"
#include "uefi_stub/video_option.h"

host_firmware::host_firmware()
{
    static EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL output;
    static EFI_BOOT_SERVICES services;
    static EFI_SYSTEM_TABLE table;
    output.OutputString = [](EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL*, const char16_t* text) {
        writes.emplace_back(text);
        return EFI_SUCCESS;
    };
    services.AllocatePool = [](EFI_MEMORY_TYPE, UINTN size, void** buffer) {
        *buffer = operator new(size);
        return EFI_SUCCESS;
    };
    services.FreePool = [](void* buffer) {
        operator delete(buffer);
        return EFI_SUCCESS;
    };
    table.ConOut = &output;
    table.BootServices = &services;
    stub::system_table = &table;
    reset();
}

void host_firmware::reset()
{
    writes.clear();
    stub::log_threshold = stub::THRESHOLD_NORMAL;
    stub::opt_noinitrd = stub::opt_novamap = stub::opt_disable_pci_dma = false;
    stub::video_req = {};
}

std::string host_firmware::console()
{
    std::string text;
    for (const std::u16string& write : writes)
        text.append(write.begin(), write.end());
    return text;
}
