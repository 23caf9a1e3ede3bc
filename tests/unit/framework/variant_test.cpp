/*
 * Checks how COleVariant, VARIANT and BSTR handle values and text: narrow bytes to UTF-16 and
 * back, ownership through copy, move, attach and detach, scalar type tags, and equality. Text is
 * mostly compared through Chars, which relies on the length stored with the BSTR, not on a
 * terminator. BSTRs allocated directly are freed by the test or handed to a variant; text inside a
 * COleVariant is left for that object to release.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "framework/COleDispatchException.h"
#include "framework/Variant.h"

namespace {
// Takes the stored length instead of scanning for a NUL, so a BSTR of three NULs compares as three
// characters, not as empty.
std::u16string Chars(BSTR s) { return std::u16string(s, SysStringLen(s)); }
}  // namespace

TEST(COleVariant, CommandTextIsOneWideCharacter) {
    COleVariant v("R");
    EXPECT_EQ(v.vt, VT_BSTR);
    ASSERT_NE(v.bstrVal, nullptr);
    ASSERT_EQ(SysStringLen(v.bstrVal), 1u);
    EXPECT_EQ(v.bstrVal[0], L'R');
    // The terminator lies outside the counted length: index 1 is readable although SysStringLen is
    // 1.
    EXPECT_EQ(v.bstrVal[1], u'\0');
    // Counted in bytes without the terminator: 1 character x 2 bytes = 2.
    EXPECT_EQ(SysStringByteLen(v.bstrVal), 2u);
}

// The tests pass narrow through c_str(), so a case cannot hold an embedded NUL; Utf8ToWide with an
// explicit length is tested for that.
struct TextCase {
    const char* what;
    std::string narrow;
    std::u16string wide;
};

TEST(COleVariant, NarrowTextBecomesWideCharacters) {
    // Valid UTF-8 is decoded, and a byte that belongs to no valid sequence becomes the character
    // with the same code. In "a\xE5\x85" the E5 announces three bytes but only two are there, so
    // E5 and 85 each become a character and the result has length 3.
    const TextCase cases[] = {
        {"empty", "", u""},
        {"ascii", "RFHL", u"RFHL"},
        {"CJK", "关于", u"\u5173\u4E8E"},
        {"two-byte", "\xC3\xA9", u"\u00E9"},
        {"outside the BMP", "\xF0\x9F\x98\x80", u"\U0001F600"},
        {"lone 0x80", "\x80", u"\u0080"},
        {"lone 0xFF", "\xFF", u"\u00FF"},
        {"lone 0xE9 (a key code)", "\xE9", u"\u00E9"},
        {"truncated CJK", "a\xE5\x85", u"a\u00E5\u0085"},
        {"overlong slash", "\xC0\xAF", u"\u00C0\u00AF"},
        {"encoded surrogate", "\xED\xA0\x80", u"\u00ED\u00A0\u0080"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\u00F4\u0090\u0080\u0080"},
        {"continuation first",
         "\x85"
         "A",
         u"\u0085A"},
        {"valid after invalid", "\xFF\xE5\x85\xB3", u"\u00FF\u5173"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        COleVariant v(c.narrow.c_str());
        ASSERT_EQ(v.vt, VT_BSTR);
        EXPECT_EQ(Chars(v.bstrVal), c.wide);
        EXPECT_EQ(v.bstrVal[SysStringLen(v.bstrVal)], u'\0');
    }
}

TEST(COleVariant, EveryOneByteTextIsOneCharacterWithThatCode) {
    // Starts at 1 because a 0 byte would just end the text. Bytes from 0x80 up cannot stand alone
    // in UTF-8, so they exercise the byte-to-same-code fallback.
    for (int b = 1; b < 256; ++b) {
        const char text[2] = {static_cast<char>(b), '\0'};
        COleVariant v(text);
        ASSERT_EQ(SysStringLen(v.bstrVal), 1u) << b;
        // Where char is signed, 0xFF is -1; a conversion that sign-extended it would give 0xFFFF
        // instead of 0x00FF.
        EXPECT_EQ(v.bstrVal[0], static_cast<char16_t>(b));
    }
}

TEST(COleVariant, EmbeddedNulBytesAreKeptWithExplicitLength) {
    const char text[] = {'a', '\0', 'b'};
    // The array has no terminator, so the length 3 must be passed; the expected string needs its
    // own 3 too, or it would stop after the a.
    EXPECT_EQ(Utf8ToWide(text, 3), std::u16string(u"a\0b", 3));
}

TEST(COleVariant, WideTextGoesBackToUtf8) {
    // The length counts UTF-16 units: 2 Chinese characters + 1 space + 7 letters = 10.
    EXPECT_EQ(WideToUtf8(u"关于 Pelmora", 10), "关于 Pelmora");
    const std::u16string emoji = u"\U0001F600";
    EXPECT_EQ(WideToUtf8(emoji.data(), emoji.size()), "\xF0\x9F\x98\x80");
    // A high surrogate without its partner becomes U+FFFD, the bytes EF BF BD, and the x after it
    // is not swallowed.
    const char16_t lone[] = {0xD800, u'x'};
    EXPECT_EQ(WideToUtf8(lone, 2), "\xEF\xBF\xBDx");
    COleVariant v("R\xC3\xA9");
    EXPECT_EQ(BstrToUtf8(v.bstrVal), "R\xC3\xA9");
}

TEST(Bstr, AllocationAndLength) {
    // A null BSTR stands for empty text: its length is 0 and freeing it does nothing.
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    SysFreeString(nullptr);

    // With a null source the length still counts, and the three characters come out as zeros.
    BSTR zeros = SysAllocStringLen(nullptr, 3);
    ASSERT_NE(zeros, nullptr);
    EXPECT_EQ(SysStringLen(zeros), 3u);
    EXPECT_EQ(Chars(zeros), std::u16string(3, u'\0'));
    SysFreeString(zeros);

    BSTR s = SysAllocString(u"abc");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SysStringLen(s), 3u);
    EXPECT_EQ(Chars(s), u"abc");
    SysFreeString(s);

    // A length whose byte count cannot be stored is refused, not wrapped.
    EXPECT_EQ(SysAllocStringLen(nullptr, std::numeric_limits<UINT>::max()), nullptr);
}

TEST(COleVariant, CopiesOwnTheirText) {
    COleVariant a("关于");
    COleVariant b(a);
    ASSERT_EQ(b.vt, VT_BSTR);
    // Different pointers show that the copy has its own text, which is why clearing b below leaves
    // a intact.
    EXPECT_NE(a.bstrVal, b.bstrVal);
    EXPECT_TRUE(a == b);
    b.Clear();
    EXPECT_EQ(b.vt, VT_EMPTY);
    EXPECT_EQ(Chars(a.bstrVal), u"\u5173\u4E8E");

    COleVariant c;
    c = a;
    c = c;  // self-assignment keeps the value
    EXPECT_TRUE(c == a);
    // The cast presents c as a plain VARIANT, so assignment from that type also meets its own
    // storage as the source.
    c = static_cast<const VARIANT&>(c);
    EXPECT_TRUE(c == a);

    COleVariant moved(std::move(c));
    EXPECT_EQ(c.vt, VT_EMPTY);
    EXPECT_TRUE(moved == a);

    // Detach passes ownership to raw and leaves moved empty, so raw needs its own VariantClear to
    // release the text.
    VARIANT raw = moved.Detach();
    EXPECT_EQ(moved.vt, VT_EMPTY);
    EXPECT_EQ(raw.vt, VT_BSTR);
    EXPECT_EQ(VariantClear(&raw), S_OK);
    EXPECT_EQ(raw.vt, VT_EMPTY);
}

TEST(COleVariant, ScalarTypes) {
    COleVariant t(true), f(false);
    EXPECT_EQ(t.vt, VT_BOOL);
    EXPECT_EQ(t.boolVal, VARIANT_TRUE);
    EXPECT_EQ(f.boolVal, VARIANT_FALSE);

    COleVariant i2(SHORT{-7});
    EXPECT_EQ(i2.vt, VT_I2);
    EXPECT_EQ(i2.iVal, -7);

    COleVariant i4(LONG{2400});
    EXPECT_EQ(i4.vt, VT_I4);
    EXPECT_EQ(i4.lVal, 2400);

    // A nonzero number becomes exactly VARIANT_TRUE, not 5, so booleans made from different
    // numbers compare equal.
    COleVariant b4(LONG{5}, VT_BOOL);
    EXPECT_EQ(b4.vt, VT_BOOL);
    EXPECT_EQ(b4.boolVal, VARIANT_TRUE);

    COleVariant fromLong(2400L);
    EXPECT_EQ(fromLong.vt, VT_I4);
    EXPECT_EQ(fromLong.lVal, 2400);
    // Where long is wider than 32 bits, LONG's maximum 2147483647 plus 1 still fits the long but
    // not VT_I4, and must throw. Where it is not wider, the sum itself would overflow, so the
    // block is skipped.
    if (sizeof(long) > 4) {
        try {
            COleVariant tooBig(static_cast<long>(std::numeric_limits<LONG>::max()) + 1);
            FAIL() << "no exception";
        } catch (const COleDispatchException& e) {
            EXPECT_EQ(e.m_scError, DISP_E_OVERFLOW);
        }
    }
}

TEST(COleVariant, Equality) {
    EXPECT_TRUE(COleVariant("R") == COleVariant("R"));
    EXPECT_FALSE(COleVariant("R") == COleVariant("F"));
    EXPECT_FALSE(COleVariant("R") == COleVariant("RR"));
    // Equality compares the type as well: 1 as VT_I2 differs from 1 as VT_I4.
    EXPECT_FALSE(COleVariant(SHORT{1}) == COleVariant(LONG{1}));
    EXPECT_TRUE(COleVariant() == COleVariant());
    EXPECT_TRUE(COleVariant(true) == COleVariant(LONG{3}, VT_BOOL));
    EXPECT_FALSE(COleVariant(true) == COleVariant(false));
}

TEST(COleVariant, ReassignmentFreesTheOldText) {
    // Under the address sanitizer a leak or double free here fails the run.
    COleVariant v("first");
    v = "second";
    EXPECT_EQ(Chars(v.bstrVal), u"second");
    v = LONG{9};
    EXPECT_EQ(v.vt, VT_I4);
    v = CString("third");
    EXPECT_EQ(Chars(v.bstrVal), u"third");
    VARIANT src;
    VariantInit(&src);
    src.vt = VT_BSTR;
    src.bstrVal = SysAllocString(u"attached");
    // After Attach the variant owns the BSTR and src is VT_EMPTY, so the test must not free src.
    v.Attach(src);
    EXPECT_EQ(src.vt, VT_EMPTY);
    EXPECT_EQ(Chars(v.bstrVal), u"attached");
}
