#include <gmock/gmock.h>

#include "tests/firmware/devices.h"

namespace {

constexpr uint32_t rgb = 0;
constexpr uint32_t bgr = 1;
constexpr uint32_t bit_mask = 2;
constexpr uint32_t blt_only = 3;
constexpr std::array<uint32_t, 4> masks_565 = {0xF800, 0x07E0, 0x001F, 0};

const display many_modes = {
    .modes = {{1024, 768, bit_mask, masks_565},
              {800, 600, bgr},
              {1024, 768, bgr},
              {2000, 2000, blt_only},
              {1024, 768, rgb},
              {640, 480, 9}},
    .current = 1,
};

TEST(graphics, choice_of_device)
{
    const video_mode usable = {800, 600};
    const video_mode unusable = {800, 600, blt_only};
    const std::pair<std::vector<display>, uint32_t> cases[] = {
        {{{{usable}, 1}, {{usable}, 2}}, 1},
        {{{{usable}, 1}, {{usable}, 2, 0, true}, {{usable}, 3, 0, true}}, 2},
        {{{{unusable, usable}, 1, 0, true}, {{usable}, 2}}, 2},
        {{{{unusable, usable}, 1, 0, true}}, 0},
    };
    for (const auto& [displays, framebuffer] : cases) {
        firmware fw;
        for (const display& device : displays)
            add_display(fw, device);
        ASSERT_EQ(fw.boot(), success);
        EXPECT_EQ(fw.tables.contains(framebuffer_guid)
                      ? fw.memory.get(fw.tables.at(framebuffer_guid) + 0x18)
                      : 0,
                  framebuffer);
        EXPECT_EQ(fw.pools.size(), framebuffer != 0 ? 6U : 5U);
    }
}

TEST(graphics, choice_of_mode)
{
    const struct {
        std::u16string request;
        std::optional<uint32_t> set;
        std::string complaint{};
    } cases[] = {
        {u"mode=1", {}},
        {u"mode=4", 4},
        {u"mode=3", {}, "Invalid PixelFormat"},
        {u"mode=6", {}, "Requested mode is invalid"},
        {u"800x600", {}},
        {u"1024x768", 0},
        {u"1024x768-rgb", 4},
        {u"1024x768-bgr", 2},
        {u"1024x768-32", 2},
        {u"1024x768-16", 0},
        {u"1024x600", {}, "Couldn't find requested mode"},
        {u"2000x2000", {}, "Couldn't find requested mode"},
        {u"auto", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(&c - cases);
        firmware fw(u"video=efifb:" + c.request);
        add_display(fw, many_modes);
        ASSERT_EQ(fw.boot(), success);
        EXPECT_EQ(fw.complaints(), c.complaint);
        const std::vector<arguments> sets = fw.calls_to("SetMode");
        EXPECT_EQ(sets.empty() ? std::nullopt : std::optional(sets[0][1]), c.set);
        EXPECT_EQ(fw.memory.get<uint16_t>(fw.tables.at(framebuffer_guid) + 0x12),
                  many_modes.modes[c.set.value_or(1)].width);
        EXPECT_EQ(fw.pools.size(), 6U);
    }
}

TEST(graphics, framebuffer_description)
{
    const struct {
        video_mode mode;
        uint64_t base;
        uint16_t depth, line_length;
        byte_vector sizes_and_positions;
        uint32_t capabilities;
    } cases[] = {
        {{800, 600, rgb, {}, 832}, 0x90000000, 32, 3328, {8, 0, 8, 8, 8, 16, 8, 24}, 1},
        {{800, 600, bgr}, 0x1234567800000000, 32, 3200, {8, 16, 8, 8, 8, 0, 8, 24}, 3},
        {{1920, 1080, bit_mask, masks_565}, 0x1000, 16, 3840, {5, 11, 6, 5, 5, 0, 0, 0}, 1},
        {{801, 1, bit_mask, {0x80000000, 0x5, 0, 0x100}},
         0x1000,
         5,
         500,
         {1, 31, 3, 0, 0, 0, 1, 8},
         1},
        {{0x14100, 0x10002, bgr}, 0x1000, 32, 0x400, {8, 16, 8, 8, 8, 0, 8, 24}, 1}, // the fields
                                                                                     // have 16 bits
    };
    for (const auto& c : cases) {
        firmware fw;
        add_display(fw, {{c.mode}, c.base});
        ASSERT_EQ(fw.boot(), success);
        const auto height = static_cast<uint16_t>(c.mode.height);
        const byte_vector expected =
            byte_vector(15) + byte_vector{0x70, 0, 0} +
            packed(static_cast<uint16_t>(c.mode.width), height, c.depth,
                   static_cast<uint32_t>(c.base), uint32_t{c.line_length} * height, 0U,
                   c.line_length) +
            c.sizes_and_positions +
            packed(0U, 1U, c.capabilities, static_cast<uint32_t>(c.base >> 32), uint16_t{0});
        EXPECT_EQ(fw.memory.read(fw.tables.at(framebuffer_guid), 64), expected) << c.mode.width;
    }
}

TEST(graphics, mode_list_and_its_wait)
{
    const std::string list = "Available graphics modes are 0-5\n"
                             "  * = current mode\n"
                             "  - = unusable mode\n"
                             "Mode   0   : Resolution 1024x768-16\n"
                             "Mode   1 * : Resolution 800x600-bgr\n"
                             "Mode   3  -: Resolution 2000x2000-blt\n"
                             "Mode   4   : Resolution 1024x768-rgb\n"
                             "Mode   5  -: Resolution 640x480-xxx\n"
                             "\nPress any key to continue (or wait 10 seconds)\n";
    const struct {
        std::optional<bool> key_is_pressed; // no keyboard at all without it
        const char* failing;
        size_t keys_read;
        bool stalls;
    } cases[] = {
        {true, "", 1, false},
        {false, "", 0, false},
        {{}, "", 0, true},
        {true, "CreateEvent", 0, true},
        {true, "SetTimer", 0, true},
        {true, "WaitForEvent", 0, true},
        {true, "ReadKeyStroke", 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(&c - cases);
        firmware fw(u"quiet video=efifb:list");
        add_display(fw, many_modes);
        if (c.key_is_pressed)
            add_keyboard(fw, *c.key_is_pressed);
        fw.fail("QueryMode", device_error, 2);
        fw.fail(c.failing, device_error);
        ASSERT_EQ(fw.boot(), success);

        EXPECT_THAT(
            fw.console,
            testing::EndsWith(
                list + (c.stalls ? "EFI stub: ERROR: Unable to read key, continuing in 10 seconds\n"
                                 : "")));
        EXPECT_EQ(fw.calls_to("ReadKeyStroke").size(), c.keys_read);
        EXPECT_THAT(fw.calls_to("SetMode"), testing::IsEmpty());
        EXPECT_THAT(fw.open_objects, testing::IsEmpty());
        for (const arguments& a : fw.calls_to("CreateEvent"))
            EXPECT_EQ(a[0], 0x80000000U) << "a timer, and no notification";
        for (const arguments& a : fw.calls_to("SetTimer"))
            EXPECT_EQ((std::array{a[1], a[2], a[3]}), (std::array{2U, 100'000'000U, 0U}));
        const std::vector<arguments> stalls = fw.calls_to("Stall");
        EXPECT_EQ(stalls.empty() ? 0 : stalls[0][0], c.stalls ? 10'000'000U : 0);
    }
}

} // namespace
