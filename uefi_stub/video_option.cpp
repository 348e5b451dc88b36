#include "uefi_stub/video_option.h"

#include "lib/char_class.h"
#include "lib/number.h"
#include "uefi_stub/option_list.h"
#include "uefi_stub/uefi/graphics_output.h"

namespace stub {

constinit video_request video_req = {};

namespace {

void parse_mode_number(const char* text)
{
    const uint32_t mode = parse_number(text, detect_base);
    if (at_item_end(text)) {
        video_req.kind = VIDEO_REQ_MODE;
        video_req.mode_or_width = mode;
    }
}

void parse_resolution(const char* text)
{
    const uint32_t width = parse_number(text, 10);
    if (!take_prefix(text, "x") || !is_digit(*text))
        return;
    const uint32_t height = parse_number(text, 10);

    int32_t format = any_format;
    uint8_t depth = any_depth;
    if (take_prefix(text, "-")) {
        if (take_prefix(text, "rgb"))
            format = PixelRedGreenBlueReserved8BitPerColor;
        else if (take_prefix(text, "bgr"))
            format = PixelBlueGreenRedReserved8BitPerColor;
        else if (is_digit(*text))
            depth = static_cast<uint8_t>(parse_number(text, 10));
        else
            return;
    }
    if (at_item_end(text))
        video_req = {VIDEO_REQ_RESOLUTION, width, height, format, depth};
}

void parse_item(const char* item)
{
    if (take_prefix(item, "mode="))
        parse_mode_number(item);
    else if (is_digit(*item))
        parse_resolution(item);
    else if (item_is(item, "auto"))
        video_req.kind = VIDEO_REQ_AUTO;
    else if (item_is(item, "list"))
        video_req.kind = VIDEO_REQ_LIST;
}

} // namespace

void parse_video_option(const char* list)
{
    for (const char* item = list; *item != '\0'; item = next_item(item))
        parse_item(item);
}

} // namespace stub
