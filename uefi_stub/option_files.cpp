#include "uefi_stub/option_files.h"

#include <string.h>

#include "uefi_stub/command_line.h"
#include "uefi_stub/console.h"
#include "uefi_stub/memory.h"
#include "uefi_stub/owner.h"
#include "uefi_stub/uefi/file.h"

namespace stub {
namespace {

using utf16_text = std::span<const char16_t>;

constexpr size_t longest_path = 255;

// Holds the path until the file is open; GetInfo then overwrites all of it.
struct file_info_buffer {
    EFI_FILE_INFO header;
    char16_t name[longest_path + 1];
};
static_assert(sizeof(file_info_buffer) == 592);

struct address_limits {
    uintptr_t soft;
    uintptr_t hard;
};

void close_file(EFI_FILE_PROTOCOL* file)
{
    (void)file->Close(file);
}

using open_file = owner<EFI_FILE_PROTOCOL, close_file>;

// Moves past the next occurrence that has at least one unit behind it.
bool skip_past_prefix(utf16_text& options, utf16_text prefix)
{
    for (; options.size() > prefix.size(); options = options.subspan(1)) {
        if (memcmp(options.data(), prefix.data(), prefix.size_bytes()) == 0) {
            options = options.subspan(prefix.size());
            return true;
        }
    }
    return false;
}

bool is_separator(char16_t unit)
{
    return unit == '\\' || unit == '/';
}

void take_path(utf16_text& options, std::span<char16_t, longest_path + 1> path)
{
    while (!options.empty() && is_separator(options.front()))
        options = options.subspan(1);

    size_t length = 0;
    while (!options.empty() && length < longest_path) {
        const char16_t unit = options.front();
        options = options.subspan(1);
        if (unit == 0 || unit == '\n' || unit == ' ')
            break;
        path[length++] = is_separator(unit) ? u'\\' : unit;
    }
    path[length] = 0;
}

EFI_STATUS open_volume(EFI_HANDLE device, open_file& volume)
{
    EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* file_system = nullptr;
    if (const EFI_STATUS status =
            handle_protocol(device, EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, file_system);
        status != EFI_SUCCESS) {
        log_printf(LOG_ERROR "ERROR: Failed to handle fs_proto\n");
        return status;
    }
    EFI_FILE_PROTOCOL* root = nullptr;
    if (const EFI_STATUS status = file_system->OpenVolume(file_system, &root);
        status != EFI_SUCCESS) {
        log_printf(LOG_ERROR "ERROR: Failed to open volume\n");
        return status;
    }
    volume.reset(root);
    return EFI_SUCCESS;
}

// Adds room behind what the buffer holds, moving it if its pages do not suffice.
EFI_STATUS grow(page_range& buffer, uint64_t extra, address_limits limits)
{
    if (extra > UINT32_MAX - buffer.size)
        return EFI_OUT_OF_RESOURCES;
    const UINTN new_size = buffer.size + static_cast<UINTN>(extra);

    if (page_count(new_size) > page_count(buffer.size)) {
        uintptr_t new_address = 0;
        EFI_STATUS status = EFI_OUT_OF_RESOURCES;
        if (limits.soft < limits.hard)
            status = alloc_pages_below(new_size, &new_address, limits.soft);
        if (status == EFI_OUT_OF_RESOURCES)
            status = alloc_pages_below(new_size, &new_address, limits.hard);
        if (status != EFI_SUCCESS)
            return status;

        if (buffer.size != 0) {
            // NOLINTNEXTLINE(clang-analyzer-unix.*): a buffer with a size has an address
            memcpy(reinterpret_cast<void*>(new_address), reinterpret_cast<void*>(buffer.address),
                   buffer.size);
            free_page_range(buffer.size, buffer.address);
        }
        buffer.address = new_address;
    }
    buffer.size = new_size;
    return EFI_SUCCESS;
}

// Fills the buffer from `offset` to its end.
EFI_STATUS read_into(const page_range& buffer, UINTN offset, EFI_FILE_PROTOCOL* file)
{
    while (offset < buffer.size) {
        UINTN count = buffer.size - offset;
        const EFI_STATUS status =
            file->Read(file, &count, reinterpret_cast<void*>(buffer.address + offset));
        if (status != EFI_SUCCESS)
            return status;
        if (count == 0)
            return EFI_LOAD_ERROR; // the file is shorter than it claimed
        offset += count;
    }
    return EFI_SUCCESS;
}

EFI_STATUS append_file(page_range& buffer, EFI_FILE_PROTOCOL* volume, file_info_buffer& info,
                       address_limits limits)
{
    EFI_FILE_PROTOCOL* handle = nullptr;
    if (const EFI_STATUS status = volume->Open(volume, &handle, info.name, EFI_FILE_MODE_READ, 0);
        status != EFI_SUCCESS) {
        log_printf(LOG_ERROR "ERROR: Failed to open file: %ls\n", info.name);
        return status;
    }
    const open_file file(handle);

    UINTN info_size = sizeof(info);
    if (const EFI_STATUS status = file->GetInfo(file.get(), &EFI_FILE_INFO_ID, &info_size, &info);
        status != EFI_SUCCESS) {
        log_printf(LOG_ERROR "ERROR: Failed to get file info\n");
        return status;
    }
    const UINTN offset = buffer.size;
    if (const EFI_STATUS status = grow(buffer, info.header.FileSize, limits);
        status != EFI_SUCCESS) {
        log_printf(LOG_ERROR "ERROR: Failed to allocate memory for files\n");
        return status;
    }
    const EFI_STATUS status = read_into(buffer, offset, file.get());
    if (status != EFI_SUCCESS)
        log_printf(LOG_ERROR "ERROR: Failed to read file\n");
    return status;
}

} // namespace

EFI_STATUS load_option_files(const EFI_LOADED_IMAGE_PROTOCOL* image, const char16_t* prefix,
                             UINTN prefix_size, uintptr_t soft_limit, uintptr_t hard_limit,
                             uintptr_t* address, UINTN* size)
{
    if (address == nullptr || size == nullptr)
        return EFI_INVALID_PARAMETER;

    page_range buffer;
    open_file volume;
    utf16_text options = load_options(image);
    while (skip_past_prefix(options, {prefix, prefix_size / sizeof(char16_t)})) {
        file_info_buffer info;
        take_path(options, info.name);
        EFI_STATUS status = volume ? EFI_SUCCESS : open_volume(image->DeviceHandle, volume);
        if (status == EFI_SUCCESS)
            status = append_file(buffer, volume.get(), info, {soft_limit, hard_limit});
        if (status != EFI_SUCCESS)
            return status;
    }
    *address = buffer.address;
    *size = buffer.size;
    buffer.release();
    return EFI_SUCCESS;
}

} // namespace stub
