#include "tests/stub_text/host_firmware.h"
#include "uefi_stub/console.h"
#include "uefi_stub/settings.h"

namespace {

using console_output = host_firmware;

TEST_F(console_output, utf8_becomes_utf16_in_batches)
{
    const std::u16string batch(126, 'x');
    const struct {
        std::string text;
        std::vector<std::u16string> expected;
    } cases[] = {
        {"", {}},
        {"ab\n", {u"ab\r\n"}},
        {"é€\U0001F600", {u"é€\U0001F600"}},
        {"\xE9", {u"\xE9"}},
        {"\xC0\x80", {u"\xC0\x80"}},                 // overlong
        {"\xED\xA0\x80", {u"\xED\xA0\x80"}},         // a surrogate
        {"\xF4\x90\x80\x80", {u"\xF4\x90\x80\x80"}}, // beyond Unicode
        {"\xF8\x88\x80\x80\x80", {u"\xF8\x88\x80\x80\x80"}},
        {"\xE2\x82z", {u"\xE2\x82z"}},
        {std::string(300, 'x'), {batch, batch, batch.substr(0, 48)}},
        {std::string(125, 'x') + "\ny", {batch.substr(1) + u"\r\n", u"y"}},
    };
    for (const auto& c : cases) {
        reset();
        stub::console_puts(c.text.c_str());
        EXPECT_EQ(writes, c.expected) << c.text;
    }
}

TEST_F(console_output, levels_and_the_cut)
{
    const std::string full(255, 'x');
    const struct {
        int threshold;
        const char* format;
        std::string argument;
        std::string expected;
        int result;
    } cases[] = {
        {7, LOG_INFO "%s\n", "a", "EFI stub: a\r\n", 2},
        {7, LOG_DEBUG "%s", "a", "", 0},
        {10, LOG_DEBUG "%s", "a", "EFI stub: a", 1},
        {4, LOG_WARNING "%s", "a", "", 0},
        {4, LOG_ERROR "%s", "a", "EFI stub: a", 1},
        {4, "%s", "a", "a", 1},
        {4, "\001c%s", "a", "a", 1},
        {4, "\0019%s", "a", "\0019a", 3},
        {7, "%s", full, full, 255},
        {7, "%s", full + "y", full + "[Message truncated]\r\n", -1},
    };
    for (const auto& c : cases) {
        reset();
        stub::log_threshold = c.threshold;
        EXPECT_EQ(stub::log_printf(c.format, c.argument.c_str()), c.result) << c.format;
        EXPECT_EQ(console(), c.expected);
    }
}

} // namespace
