/*
 * Checks CString as a value: assignment, copying, formatting, slicing, searching, direct buffer
 * access, comparison and loading from a string table. Most tests look at the edges, where null,
 * negative or oversized arguments must give a defined text or index and not a failure. The string
 * loader is static state of the class, so the test that installs one takes it out again at its
 * end.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "framework/CString.h"

TEST(CString, AssignsCharactersAndTexts) {
    CString s;
    s = 'R';
    EXPECT_EQ(s.GetLength(), 1);
    EXPECT_STREQ(s, "R");
    s = "关于 Pelmora(&A)...";
    // The length counts bytes: in UTF-8 the two Chinese characters take six, so the text is 21
    // long and not 17.
    EXPECT_EQ(s.GetLength(), static_cast<int>(std::strlen("关于 Pelmora(&A)...")));
    EXPECT_EQ(s, "关于 Pelmora(&A)...");
    // The cast picks the overload for texts; a null text counts as empty.
    s = static_cast<const char*>(nullptr);
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_STREQ(s, "");

    CString repeated('x', 3);
    EXPECT_EQ(repeated, "xxx");
    EXPECT_TRUE(CString('x', 0).IsEmpty());
    EXPECT_TRUE(CString('x', -5).IsEmpty());
    // A high byte (a key code above 0x7F) is kept as that one byte.
    CString high(static_cast<char>(0xE9));
    ASSERT_EQ(high.GetLength(), 1);
    EXPECT_EQ(static_cast<unsigned char>(high[0]), 0xE9);
}

TEST(CString, SelfAssignmentAndSelfAppendKeepTheText) {
    CString s("abc");
    // The source lies in the string's own buffer, so it must not be released or overwritten before
    // it is copied. The appends below have the same hazard when the buffer grows.
    s = s.GetString();
    EXPECT_EQ(s, "abc");
    s += s.GetString();
    EXPECT_EQ(s, "abcabc");
    s += s;
    EXPECT_EQ(s, "abcabcabcabc");
}

TEST(CString, CopiesAreIndependent) {
    CString a("left");
    CString b(a);
    // Changing the copy would show in a if the two shared a buffer.
    b.SetAt(0, 'L');
    b += "!";
    EXPECT_EQ(a, "left");
    EXPECT_EQ(b, "Left!");

    CString c;
    c = a;
    char* buf = c.GetBuffer(10);
    std::strcpy(buf, "changed");
    // Without an argument the new length is found from the terminator strcpy wrote.
    c.ReleaseBuffer();
    EXPECT_EQ(a, "left");
    EXPECT_EQ(c, "changed");

    CString moved(std::move(c));
    EXPECT_EQ(moved, "changed");
}

TEST(CString, EmptyTest) {
    CString s;
    EXPECT_TRUE(s.IsEmpty());
    s = "x";
    EXPECT_FALSE(s.IsEmpty());
    s.Empty();
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_EQ(s.GetLength(), 0);
    s = "";
    EXPECT_TRUE(s.IsEmpty());
}

TEST(CString, FormatProducesLongOutputWhole) {
    // Far longer than a fixed formatting buffer would hold. The width 5 with a leading zero turns
    // 3.1 into 003.1.
    const std::string big(70000, 'q');
    CString s;
    s.Format("[%s|%d|%05.1f]", big.c_str(), -42, 3.14159);
    const std::string expected = "[" + big + "|-42|003.1]";
    EXPECT_EQ(s.GetLength(), static_cast<int>(expected.size()));
    EXPECT_EQ(s.str(), expected);

    s.Format("%s", "");
    EXPECT_TRUE(s.IsEmpty());
}

struct SliceCase {
    const char* what;
    int first;
    int count;
    const char* mid;
    const char* left;   // Left(count)
    const char* right;  // Right(count)
};

TEST(CString, SlicesClampOutOfRangeArguments) {
    const CString s("abcdef");
    // A negative first counts as 0 without shortening the count, so Mid(-3, 2) is "ab". With the
    // huge count, first + count would overflow an int, so it has to be limited by the characters
    // left.
    const SliceCase cases[] = {
        {"inside", 1, 3, "bcd", "abc", "def"},
        {"whole", 0, 6, "abcdef", "abcdef", "abcdef"},
        {"count past end", 4, 100, "ef", "abcdef", "abcdef"},
        {"first past end", 10, 2, "", "ab", "ef"},
        {"negative first", -3, 2, "ab", "ab", "ef"},
        {"negative count", 2, -1, "", "", ""},
        {"zero count", 3, 0, "", "", ""},
        {"huge count", 5, 0x7FFFFFFF, "f", "abcdef", "abcdef"},
        {"most negative", -0x7FFFFFFF - 1, -0x7FFFFFFF - 1, "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(s.Mid(c.first, c.count), c.mid);
        EXPECT_EQ(s.Left(c.count), c.left);
        EXPECT_EQ(s.Right(c.count), c.right);
    }
    EXPECT_EQ(s.Mid(2), "cdef");
    EXPECT_EQ(s.Mid(99), "");
    EXPECT_EQ(s.Mid(-1), "abcdef");
}

TEST(CString, CharacterAccessOutsideGivesNul) {
    CString s("ab");
    EXPECT_EQ(s[0], 'a');
    EXPECT_EQ(s[std::size_t{1}], 'b');
    EXPECT_EQ(s.GetAt(2), '\0');
    EXPECT_EQ(s.GetAt(-1), '\0');
    // Writing outside the text neither extends it nor changes it.
    s.SetAt(5, 'z');
    s.SetAt(-1, 'z');
    EXPECT_EQ(s, "ab");
}

TEST(CString, Find) {
    CString s("R F H L R");
    EXPECT_EQ(s.Find('R'), 0);
    EXPECT_EQ(s.Find('R', 1), 8);
    EXPECT_EQ(s.Find('X'), -1);
    EXPECT_EQ(s.Find("H L"), 4);
    EXPECT_EQ(s.Find("H L", 5), -1);
    EXPECT_EQ(s.Find(static_cast<const char*>(nullptr)), -1);
    EXPECT_EQ(s.Find('R', 100), -1);
    // A negative start finds nothing here, whereas Mid takes it as 0.
    EXPECT_EQ(s.Find('R', -1), -1);
    EXPECT_EQ(s.ReverseFind('R'), 8);
}

TEST(CString, ReleaseBufferStopsAtTheBufferEnd) {
    CString s;
    char* buf = s.GetBuffer(4);
    std::memcpy(buf, "wxyz", 4);  // no terminator written by the caller
    s.ReleaseBuffer();
    EXPECT_EQ(s, "wxyz");

    buf = s.GetBuffer(8);
    std::strcpy(buf, "ab");
    s.ReleaseBuffer();
    EXPECT_EQ(s, "ab");

    s.GetBuffer(3);
    s.ReleaseBuffer(100);  // longer than the buffer: clamped
    EXPECT_LE(s.GetLength(), 3);
    // GetBuffer kept the earlier "ab", so a length of 1 leaves "a".
    s.ReleaseBuffer(1);
    EXPECT_EQ(s, "a");
}

TEST(CString, ConcatenationAndComparison) {
    CString a("ab");
    EXPECT_EQ(a + "cd", "abcd");
    EXPECT_EQ("x" + a, "xab");
    EXPECT_EQ(a + 'c', "abc");
    EXPECT_EQ('c' + a, "cab");
    EXPECT_EQ(a + a, "abab");
    EXPECT_TRUE(a == CString("ab"));
    EXPECT_TRUE(a != "abc");
    EXPECT_TRUE(a < "abc");
    EXPECT_TRUE("b" > a);
    // The characters are compared, not the addresses; below, a null text equals an empty one.
    EXPECT_TRUE(a == static_cast<const char*>("ab"));
    EXPECT_TRUE(CString() == static_cast<const char*>(nullptr));
    EXPECT_EQ(a.CompareNoCase("AB"), 0);
    EXPECT_LT(a.CompareNoCase("ABC"), 0);
    EXPECT_GT(CString("abc").CompareNoCase("AB"), 0);
}

namespace {
// An empty answer stands for an unknown id, which LoadString reports as FALSE.
std::string TestTable(unsigned id) {
    switch (id) {
        case 101: return "关于 Pelmora(&A)...";
        case 7: return "seven";
        default: return "";
    }
}
}  // namespace

TEST(CString, LoadStringFromTheTable) {
    CString::SetStringLoader(&TestTable);
    CString s("old");
    EXPECT_TRUE(s.LoadString(101));
    EXPECT_EQ(s, "关于 Pelmora(&A)...");
    EXPECT_FALSE(s.LoadString(999));
    EXPECT_TRUE(s.IsEmpty());
    // The framework idiom: a small integer passed as a text is a table id.
    CString byId(reinterpret_cast<const char*>(std::uintptr_t{7}));
    EXPECT_EQ(byId, "seven");

    // Besides testing the case without a loader, this leaves none behind for later tests.
    CString::SetStringLoader(nullptr);
    CString none("old");
    EXPECT_FALSE(none.LoadString(101));
    EXPECT_TRUE(none.IsEmpty());
}
