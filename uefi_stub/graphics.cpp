#include "uefi_stub/graphics.h"

#include <optional>
#include <span>

#include "uefi_stub/console.h"
#include "uefi_stub/framebuffer.h"
#include "uefi_stub/key_wait.h"
#include "uefi_stub/owner.h"
#include "uefi_stub/video_option.h"

namespace stub {
namespace {

using device = EFI_GRAPHICS_OUTPUT_PROTOCOL;
using mode_info = EFI_GRAPHICS_OUTPUT_MODE_INFORMATION;

constexpr uint32_t list_pause_microseconds = 10'000'000;

// The kernel needs a framebuffer that it can write to by itself.
bool is_usable(const mode_info& mode)
{
    return mode.PixelFormat <= PixelBitMask;
}

uint8_t depth_of(const mode_info& mode)
{
    return gop_pixel_depth(mode.PixelFormat, mode.PixelInformation);
}

// The first usable device that shows the console, or else the first usable one.
device* choose_device(std::span<const EFI_HANDLE> handles, const EFI_GUID& protocol)
{
    device* first = nullptr;
    for (EFI_HANDLE handle : handles) {
        device* gop = nullptr;
        if (handle_protocol(handle, protocol, gop) != EFI_SUCCESS || !is_usable(*gop->Mode->Info))
            continue;
        if (void* marker = nullptr;
            handle_protocol(handle, CONSOLE_OUT_DEVICE_GUID, marker) == EFI_SUCCESS)
            return gop;
        if (first == nullptr)
            first = gop;
    }
    return first;
}

std::optional<mode_info> query_mode(device& gop, uint32_t number)
{
    UINTN size = 0;
    mode_info* answer = nullptr;
    if (gop.QueryMode(&gop, number, &size, &answer) != EFI_SUCCESS)
        return std::nullopt;
    const pool_buffer<mode_info> owned(answer);
    return *answer;
}

// A mode that we could change to.
std::optional<mode_info> query_alternative(device& gop, uint32_t number)
{
    if (number == gop.Mode->Mode)
        return std::nullopt;
    const std::optional<mode_info> mode = query_mode(gop, number);
    return mode && is_usable(*mode) ? mode : std::nullopt;
}

uint32_t choose_by_number(device& gop, uint32_t number)
{
    if (number == gop.Mode->Mode)
        return number;
    if (number >= gop.Mode->MaxMode)
        log_printf(LOG_ERROR "ERROR: Requested mode is invalid\n");
    else if (const std::optional<mode_info> mode = query_mode(gop, number); !mode)
        log_printf(LOG_ERROR "ERROR: Couldn't get mode information\n");
    else if (!is_usable(*mode))
        log_printf(LOG_ERROR "ERROR: Invalid PixelFormat\n");
    else
        return number;
    return gop.Mode->Mode;
}

bool has_requested_resolution(const mode_info& mode)
{
    return mode.HorizontalResolution == video_req.mode_or_width &&
           mode.VerticalResolution == video_req.height &&
           (video_req.format == any_format || video_req.format == mode.PixelFormat) &&
           (video_req.depth == any_depth || video_req.depth == depth_of(mode));
}

uint32_t choose_by_resolution(device& gop)
{
    if (has_requested_resolution(*gop.Mode->Info))
        return gop.Mode->Mode;
    for (uint32_t number = 0; number < gop.Mode->MaxMode; ++number) {
        const std::optional<mode_info> mode = query_alternative(gop, number);
        if (mode && has_requested_resolution(*mode))
            return number;
    }
    log_printf(LOG_ERROR "ERROR: Couldn't find requested mode\n");
    return gop.Mode->Mode;
}

// Area counts first, then depth.
uint64_t rank_of(const mode_info& mode)
{
    const uint32_t area = mode.HorizontalResolution * mode.VerticalResolution;
    return uint64_t{area} << 32 | depth_of(mode);
}

uint32_t choose_largest(device& gop)
{
    uint32_t best = gop.Mode->Mode;
    uint64_t best_rank = rank_of(*gop.Mode->Info);
    for (uint32_t number = 0; number < gop.Mode->MaxMode; ++number) {
        const std::optional<mode_info> mode = query_alternative(gop, number);
        if (const uint64_t rank = mode ? rank_of(*mode) : 0; rank > best_rank) {
            best = number;
            best_rank = rank;
        }
    }
    return best;
}

const char* format_word(EFI_GRAPHICS_PIXEL_FORMAT format)
{
    switch (format) {
    case PixelRedGreenBlueReserved8BitPerColor:
        return "rgb";
    case PixelBlueGreenRedReserved8BitPerColor:
        return "bgr";
    case PixelBitMask:
        return "";
    case PixelBltOnly:
        return "blt";
    default:
        return "xxx";
    }
}

// The user asked for these lines, so they have no level and show under "quiet" too.
void list_modes(device& gop)
{
    log_printf("Available graphics modes are 0-%u\n", gop.Mode->MaxMode - 1);
    console_puts("  * = current mode\n  - = unusable mode\n");
    for (uint32_t number = 0; number < gop.Mode->MaxMode; ++number) {
        if (const std::optional<mode_info> mode = query_mode(gop, number)) {
            log_printf("Mode %3u %c%c: Resolution %ux%u-%s%.0hhu\n", number,
                       number == gop.Mode->Mode ? '*' : ' ', is_usable(*mode) ? ' ' : '-',
                       mode->HorizontalResolution, mode->VerticalResolution,
                       format_word(mode->PixelFormat),
                       mode->PixelFormat == PixelBitMask ? depth_of(*mode) : 0);
        }
    }

    console_puts("\nPress any key to continue (or wait 10 seconds)\n");
    EFI_INPUT_KEY key;
    const EFI_STATUS status = wait_key_or_timeout(list_pause_microseconds, &key);
    if (status != EFI_SUCCESS && status != EFI_TIMEOUT) {
        log_printf(LOG_ERROR "ERROR: Unable to read key, continuing in 10 seconds\n");
        (void)boot_services().Stall(list_pause_microseconds);
    }
}

uint32_t choose_mode(device& gop)
{
    switch (video_req.kind) {
    case VIDEO_REQ_MODE:
        return choose_by_number(gop, video_req.mode_or_width);
    case VIDEO_REQ_RESOLUTION:
        return choose_by_resolution(gop);
    case VIDEO_REQ_AUTO:
        return choose_largest(gop);
    case VIDEO_REQ_LIST:
        list_modes(gop);
        break;
    case VIDEO_REQ_NONE:
        break;
    }
    return gop.Mode->Mode;
}

} // namespace

EFI_STATUS gop_setup_screen(framebuffer_info* info, const EFI_GUID* protocol, UINTN handles_size)
{
    pool_buffer<EFI_HANDLE> handles;
    if (const EFI_STATUS status = allocate(handles, handles_size); status != EFI_SUCCESS)
        return status;
    if (const EFI_STATUS status = locate_handles(*protocol, handles_size, handles.get());
        status != EFI_SUCCESS)
        return status;
    device* const gop =
        choose_device({handles.get(), handles_size / sizeof(EFI_HANDLE)}, *protocol);
    if (gop == nullptr)
        return EFI_NOT_FOUND;

    const uint32_t choice = choose_mode(*gop);
    if (choice != gop->Mode->Mode && gop->SetMode(gop, choice) != EFI_SUCCESS)
        log_printf(LOG_ERROR "ERROR: Failed to set requested mode\n");
    fill_framebuffer_info(*info, *gop->Mode);
    return EFI_SUCCESS;
}

} // namespace stub
