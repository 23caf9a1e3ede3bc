/*
 * Runs tables of strings through ResourceText in both directions. Going to UTF-8, each lone
 * surrogate becomes U+FFFD and raises a flag; going to UTF-16, malformed input is refused
 * outright. A round trip with a surrogate pair ties the two directions together.
 */
#include <gtest/gtest.h>

#include "platform/resource/ResourceText.h"

using plat::ResourceText;

namespace {

struct Utf16Case {
    const char* name;
    std::u16string in;
    std::string out;
    bool lone;
};

TEST(ResText, Utf16ToUtf8) {
    const Utf16Case cases[] = {
        {"ascii", u"Pelmora", "Pelmora", false},
        {"cjk", u"\u5173\u4E8E", "关于", false},
        {"pair", u"a\xD83D\xDCF7z", "a\xF0\x9F\x93\xB7z", false},  // U+1F4F7 camera
        {"lone high at end", u"a\xD83D", "a\xEF\xBF\xBD", true},
        {"lone high before text", u"\xD83Dx", "\xEF\xBF\xBDx", true},
        {"lone low", u"\xDCF7", "\xEF\xBF\xBD", true},
        {"reversed pair", u"\xDCF7\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD", true},
        {"two-byte form", u"\u00E9", "\xC3\xA9", false},
        {"empty", u"", "", false},
    };
    for (const auto& c : cases) {
        // Starts as the opposite of the expected value, so a toUtf8 that leaves the flag unwritten
        // fails in either case, the empty string included.
        bool lone = !c.lone;
        EXPECT_EQ(ResourceText::toUtf8(c.in, &lone), c.out) << c.name;
        EXPECT_EQ(lone, c.lone) << c.name;
    }
}

TEST(ResText, Utf8ToUtf16RoundTripsAndRefusesMalformed) {
    std::u16string out;
    ASSERT_TRUE(ResourceText::toUtf16("回车 \xF0\x9F\x93\xB7", &out));
    EXPECT_EQ(out, std::u16string(u"\u56DE\u8F66 \xD83D\xDCF7"));
    EXPECT_EQ(ResourceText::toUtf8(out), "回车 \xF0\x9F\x93\xB7");

    const char* bad[] = {
        "\x80",              // stray continuation
        "\xE5\x9B",          // truncated sequence
        "\xC0\xAF",          // over-long
        "\xED\xA0\x80",      // encoded surrogate
        "\xF4\x90\x80\x80",  // above U+10FFFF
        "ok\xFF",            // invalid lead byte
    };
    for (const char* s : bad) {
        // A refused conversion must leave the caller's string as it was; "ok\xFF" checks this even
        // where valid text comes before the bad byte.
        std::u16string keep = u"unchanged";
        EXPECT_FALSE(ResourceText::toUtf16(s, &keep)) << s;
        EXPECT_EQ(keep, std::u16string(u"unchanged"));
    }
}

}  // namespace
