#include <gtest/gtest.h>

#include <random>

#include "uefi_stub/format.h"

namespace {

using namespace std::string_literals;

template <typename... Arguments>
std::string format(const char* text, Arguments... arguments)
{
    char buffer[100];
    const int length = stub::snprintf(buffer, sizeof(buffer), text, arguments...);
    EXPECT_EQ(buffer[length], '\0') << text;
    return {buffer, static_cast<size_t>(length)};
}

TEST(format, integers_and_characters)
{
    const struct {
        const char* directive;
        int value;
        std::string expected;
    } cases[] = {
        {"%d", -42, "-42"},
        {"%+i", 42, "+42"},
        {"% d", 42, " 42"},
        {"%+ d", 42, "+42"},
        {"%05d", -42, "-0042"},
        {"%-05d", -42, "-42  "},
        {"%5.3d", 7, "  007"},
        {"%+.3d", -3, "-003"},
        {"% 05d", 3, " 0003"},
        {"%.0d", 0, ""},
        {"%#d", 10, "10"},
        {"%+u", 10, "10"},
        {"%u", -1, "4294967295"},
        {"%lx", -1, "ffffffff"},
        {"%#X", 255, "0XFF"},
        {"%#x", 0, "0x0"},
        {"%#.0x", 0, ""},
        {"%#5x", 1, "  0x1"},
        {"%-#6x", 1, "0x1   "},
        {"%#06x", 1, "0x0001"},
        {"%o", 8, "10"},
        {"%#o", 8, "010"},
        {"%#o", 0, "0"},
        {"%#.0o", 0, "0"},
        {"%#06o", 8, "000010"},
        {"%p", 0x1234, "00001234"},
        {"%+hhp", 0x1234, "00001234"},
        {"%.0p", 0, ""},
        {"%#012p", 0xABC, "0x0000000abc"},
        {"%hhu", 0x1FF, "255"},
        {"%hhd", 0xFF, "-1"},
        {"%hd", 0x18000, "-32768"},
        {"%hx", 0x12345, "2345"},
        {"%c", 0x141, "A"},
        {"%.0c", 'A', "A"},
        {"%05c", 'A', "    A"},
        {"a%cb", 0, "a\0b"s},
        {"%.1lc", 0x20AC, "\xE2\x82\xAC"},
        {"%lc", 0xD800, "\xEF\xBF\xBD"},
        {"%3lc", 0, "   "},
        {"1%%2", 0, "1%2"},
        {"ab%qc", 0, "ab"},
        {"ab%", 0, "ab"},
        {"%5%", 0, ""},
        {"%Ld", 0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format(c.directive, c.value), c.expected) << c.directive;
}

TEST(format, width_and_precision_from_arguments)
{
    EXPECT_EQ(format("%*d|", -4, 7), "7   |");
    EXPECT_EQ(format("%.*d", -1, 0), "0");
    EXPECT_EQ(format("%04.*d", -1, 7), "0007");
    EXPECT_EQ(format("%0*.*d", 4, 2, 7), "  07");
}

TEST(format, sixty_four_bits_agree_with_the_c_library)
{
    std::mt19937_64 random;
    std::vector<unsigned long long> values = {0, ~0ULL, 1ULL << 63, 10'000'000'000'000'000'000ULL};
    for (int i = 0; i < 5000; ++i)
        values.push_back(random() >> i % 64);
    for (const unsigned long long value : values) {
        char expected[100];
        std::snprintf(expected, sizeof(expected), "%llu %lld %llo %llX", value, value, value,
                      value);
        ASSERT_EQ(format("%llu %lld %llo %llX", value, value, value, value), expected);
    }
}

TEST(format, strings)
{
    const struct {
        const char* directive;
        const void* text;
        std::string expected;
    } cases[] = {
        {"%5s", "ab", "   ab"},
        {"%-05s", "ab", "ab   "},
        {"%.2s", "abc", "ab"},
        {"%8s", nullptr, "  (null)"},
        {"%.5s", nullptr, ""},
        {"%.6ls", nullptr, "(null)"},
        {"%5ls", u"hé", "  hé"},
        {"%.2ls", u"hé", "h"},
        {"%.3ls", u"hé", "hé"},
        {"%ls", u"\U0001F600", "\xF0\x9F\x98\x80"},
        {"%.3ls", u"\U0001F600", ""},
        {"%.3ls", u"\xD800z", ""},
        {"%.4ls", u"\xD800z", "\xEF\xBF\xBDz"},
        {"%ls", u"\xDC00z\xD800", "\xEF\xBF\xBDz\xEF\xBF\xBD"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format(c.directive, c.text), c.expected) << c.directive;
}

TEST(format, cut_text_is_terminated_and_whole_characters)
{
    const struct {
        const char16_t* text;
        std::string expected; // the whole buffer; '?' is not written
        int length;
    } cases[] = {
        {u"abcdef", "abcd\0"s, 6}, {u"abcdef", "\0"s, 6}, {u"abcdef", "", 6},
        {u"aé", "a\0\0"s, 3},      {u"aé", "aé\0"s, 3},   {u"ab€", "ab\0?\0"s, 5},
    };
    for (const auto& c : cases) {
        std::vector<char> buffer(c.expected.size(), '?');
        EXPECT_EQ(stub::snprintf(buffer.data(), buffer.size(), "%ls", c.text), c.length);
        EXPECT_EQ(std::string(buffer.begin(), buffer.end()), c.expected);
    }
}

} // namespace
