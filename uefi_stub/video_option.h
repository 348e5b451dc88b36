// What "video=efifb:" asks of the graphics step.
#pragma once

#include <cstdint>

namespace stub {

enum video_request_kind : uint32_t {
    VIDEO_REQ_NONE = 0,
    VIDEO_REQ_MODE = 1,
    VIDEO_REQ_RESOLUTION = 2,
    VIDEO_REQ_AUTO = 3,
    VIDEO_REQ_LIST = 4,
};

inline constexpr int32_t any_format = -1;
inline constexpr uint8_t any_depth = 0;

struct video_request {
    video_request_kind kind;
    uint32_t mode_or_width;
    uint32_t height; // this and the rest only for a resolution
    int32_t format;
    uint8_t depth;
};
static_assert(sizeof(video_request) == 20);

[[gnu::visibility("hidden")]] extern video_request video_req;

// Takes a list of "mode=N", "WxH[-rgb|-bgr|-DEPTH]", "auto" and "list". The last of them wins, and
// any other item is passed over.
void parse_video_option(const char* list);

} // namespace stub
