#include "tests/stub_text/host_firmware.h"
#include "uefi_stub/command_line.h"
#include "uefi_stub/firmware.h"
#include "uefi_stub/options.h"
#include "uefi_stub/settings.h"
#include "uefi_stub/video_option.h"

namespace {

using namespace std::string_literals;
using options = host_firmware;

// The line, and the size of its buffer.
std::pair<std::string, int> convert(const void* units, size_t bytes)
{
    EFI_LOADED_IMAGE_PROTOCOL image = {};
    image.LoadOptions = units;
    image.LoadOptionsSize = static_cast<uint32_t>(bytes);
    int32_t size = 0;
    char* const line = stub::convert_command_line(&image, &size);
    std::pair<std::string, int> result = {line, size};
    stub::free_pool(line);
    return result;
}

TEST_F(options, become_the_command_line)
{
    const auto wide = [](size_t count) { return std::u16string(count, 'x'); };
    const auto narrow = [](size_t count) { return std::string(count, 'x'); };
    const struct {
        std::u16string units; // given without a NUL behind them
        std::string line;
        int size;
        bool cut = false;
    } cases[] = {
        {u"", "", 1},
        {u"quiet\nnokaslr", "quiet", 6},
        {u"a\0b"s, "a", 2},
        {u"é€\U0001F600\xDC00", "é€\U0001F600\xEF\xBF\xBD", 13},
        {u"a\xD800", "a", 2},
        {u"a\xD800\n", "a", 5},
        {u"\xD800z", "\xEF\xBF\xBDz", 5},
        {wide(1023), narrow(1023), 1024},
        {wide(1024), "", 1, true},
        {wide(100) + u" " + wide(399) + u"\t" + wide(600), narrow(100) + " " + narrow(399), 501,
         true},
        {u"a \"b c\"\xA0" + wide(1100), "a", 2, true},
    };
    for (const auto& c : cases) {
        reset();
        const std::vector<char16_t> exact(c.units.begin(), c.units.end());
        EXPECT_EQ(convert(exact.data(), 2 * exact.size() + 1), std::pair(c.line, c.size));
        const std::string message = "EFI stub: ERROR: Command line is too long: truncated to " +
                                    std::to_string(c.size - 1) + " bytes\r\n";
        EXPECT_EQ(console(), c.cut ? message : "");
    }
    EXPECT_EQ(convert(nullptr, 100), std::pair(""s, 1));
}

TEST_F(options, split_into_tokens)
{
    const struct {
        std::string text;
        const char* parameter;
        const char* value;
        const char* rest;
    } cases[] = {
        {"a \t b", "a", nullptr, "b"},
        {"a=", "a", "", ""},
        {"a=b=c d", "a", "b=c", "d"},
        {"=a", "=a", nullptr, ""},
        {"=a=b", "=a", "b", ""},
        {R"(a="b c" d)", "a", "b c", "d"},
        {R"("a=b c" d)", "a", "b c", "d"},
        {R"(a=b" c" d)", "a", R"(b" c")", "d"},
        {R"(a="b c)", "a", "b c", ""},
        {R"(a=")", "a", "", ""},
        {R"(")", "", nullptr, ""},
        {"à=b", "\xC3", nullptr, "=b"}, // its second byte is 0xA0
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.text);
        char* parameter = nullptr;
        char* value = nullptr;
        EXPECT_STREQ(stub::split_next_arg(c.text.data(), &parameter, &value), c.rest);
        EXPECT_STREQ(parameter, c.parameter);
        EXPECT_STREQ(value, c.value);
    }
}

TEST_F(options, change_the_settings)
{
    const struct {
        const char* line;
        int threshold = 7;
        std::string flags{};
    } cases[] = {
        {nullptr},
        {" nokaslr efi=nochunk quietly Quiet efi video"},
        {"quiet=0", 4},
        {R"("quiet" noinitrd)", 4, "noinitrd"},
        {"efi=debug quiet", 4},
        {"quiet efi=debug", 10},
        {"efi=,novamap,", 7, "novamap"},
        {"efi=novamap efi", 7, "novamap"},
        {"efi=novamap efi=debug", 10},
        {"efi=novamap efi="},
        {"efi=novamaps,xnovamap"},
        {"efi=disable_early_pci_dma efi=debug", 10, "pci"},
        {"efi=no_disable_early_pci_dma,disable_early_pci_dma"},
        {"-- quiet"},
        {"--=1 quiet", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line != nullptr ? c.line : "null");
        reset();
        EXPECT_EQ(stub::parse_stub_options(c.line), EFI_SUCCESS);
        EXPECT_EQ(stub::log_threshold, c.threshold);
        EXPECT_EQ(""s + (stub::opt_noinitrd ? "noinitrd" : "") +
                      (stub::opt_novamap ? "novamap" : "") +
                      (stub::opt_disable_pci_dma ? "pci" : ""),
                  c.flags);
    }
}

TEST_F(options, ask_for_a_video_mode)
{
    using namespace stub;
    const struct {
        const char* line;
        video_request expected;
    } cases[] = {
        {"video=vesafb:auto", {}},
        {"video=efifb:mode=12", {VIDEO_REQ_MODE, 12, 0, 0, 0}},
        {"video=efifb:mode=0X1f,junk", {VIDEO_REQ_MODE, 31, 0, 0, 0}},
        {"video=efifb:mode=010", {VIDEO_REQ_MODE, 8, 0, 0, 0}},
        {"video=efifb:mode=", {VIDEO_REQ_MODE, 0, 0, 0, 0}},
        {"video=efifb:mode=4294967298", {VIDEO_REQ_MODE, 2, 0, 0, 0}},
        {"video=efifb:mode=08,mode=0x,mode=1z", {}},
        {"video=efifb:0640x480", {VIDEO_REQ_RESOLUTION, 640, 480, -1, 0}},
        {"video=efifb:1x2-rgb", {VIDEO_REQ_RESOLUTION, 1, 2, 0, 0}},
        {"video=efifb:1x2-bgr", {VIDEO_REQ_RESOLUTION, 1, 2, 1, 0}},
        {"video=efifb:1x2-272", {VIDEO_REQ_RESOLUTION, 1, 2, -1, 16}},
        {"video=efifb:1x,1x2-,1x2-rgbx,1x2-8b,1X2,autos", {}},
        {"video=efifb:list,,auto", {VIDEO_REQ_AUTO, 0, 0, 0, 0}},
        {R"(video=efifb:auto video="efifb:list")", {VIDEO_REQ_LIST, 0, 0, 0, 0}},
    };
    const auto fields = [](const video_request& r) {
        return std::tuple(r.kind, r.mode_or_width, r.height, r.format, r.depth);
    };
    for (const auto& c : cases) {
        reset();
        EXPECT_EQ(parse_stub_options(c.line), EFI_SUCCESS);
        EXPECT_EQ(fields(video_req), fields(c.expected)) << c.line;
    }
}

} // namespace
