// Fitting text into a width: character boundaries of UTF-8 with stray bytes,
// lines broken at word boundaries, and a line cut short with "...". Widths
// come from a table: one unit a character, two for a CJK one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text/TextFit.h"
#include "platform/text/Utf8.h"

namespace {

// Gives the width of text as these tests count it. The lenient decoder yields a character even for
// a stray byte, so such a byte weighs one unit. "see日" is 3 + 2 = 5.
int Units(const std::string& s) {
    int w = 0;
    for (char32_t c : plat::DecodeLenientUtf8(s.data(), s.size())) w += plat::BreaksAroundChar(c) ? 2 : 1;
    return w;
}

// Passed as the measuring function, Units decides where lines end. The result keeps [begin, end)
// of each span; the bytes from end to next, such as swallowed spaces, do not appear.
std::vector<std::string> Shown(const std::string& text, int width) {
    std::vector<std::string> out;
    for (const plat::LineSpan& l : plat::BreakLines(text, width, Units))
        out.push_back(text.substr(l.begin, l.end - l.begin));
    return out;
}

// Uses the strict decoder, where a result of 0 means that no valid character starts here.
// Returning at once on 0 also matters for the loop, which would otherwise stay on the same byte.
bool WellFormed(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        char32_t cp;
        const std::size_t n = plat::DecodeUtf8(reinterpret_cast<const unsigned char*>(s.data()) + i, s.size() - i, &cp);
        if (!n) return false;
        i += n;
    }
    return true;
}

TEST(CharBoundaries, StepOverWholeCharactersAndStrayBytesOneByOne) {
    // a, é (2 bytes), 日 (3), a stray continuation byte, 😀 (4), a lone lead byte, z
    const std::string s = "a\xC3\xA9\xE6\x97\xA5\x80\xF0\x9F\x98\x80\xE6z";
    // Traced by byte: a 0-1, é 1-3, 日 3-6, the stray byte 6-7, 😀 7-11, the lone lead byte 11-12, z
    // 12-13. The lead byte takes one step because z does not continue it.
    const std::vector<std::size_t> bounds = {0, 1, 3, 6, 7, 11, 12, 13};
    std::vector<std::size_t> forward{0}, backward{s.size()};
    // The assignment inside the call both records the boundary and advances the loop.
    for (std::size_t i = 0; i < s.size();) forward.push_back(i = plat::NextCharBoundary(s, i));
    // Boundaries are found from the end backwards, so each goes to the front to leave the list
    // ascending and comparable with the forward one.
    for (std::size_t i = s.size(); i > 0;) backward.insert(backward.begin(), i = plat::PrevCharBoundary(s, i));
    EXPECT_EQ(forward, bounds);
    EXPECT_EQ(backward, bounds);
    // The two ends are fixed points: stepping past either stays in place.
    EXPECT_EQ(plat::NextCharBoundary(s, s.size()), s.size());
    EXPECT_EQ(plat::PrevCharBoundary(s, 0), 0u);
    // A truncated sequence at the end is bytes, not a character.
    const std::string cut = "x\xE6\x97";
    EXPECT_EQ(plat::PrevCharBoundary(cut, 3), 2u);
    EXPECT_EQ(plat::NextCharBoundary(cut, 1), 2u);
}

struct BreakCase {
    const char* name;
    std::string text;
    int width;
    std::vector<std::string> lines;
};

TEST(BreakLines, BreaksAtWordsAndCjkAndOnlyInsideAWordTooWideForALine) {
    // "see日本now" at width 6 gives "see日" with 5 units, since 本 would make 7, and then "本now" with
    // 5. In the permission text the first line stops at 18 units because " yourself" would bring
    // it to 27, while the last line fills its 24 exactly. A width of 0 still places one character
    // on a line, so breaking always advances.
    const std::vector<BreakCase> cases = {
        {"fits", "alpha beta", 20, {"alpha beta"}},
        {"at the last space that fits", "alpha beta gamma", 10, {"alpha beta", "gamma"}},
        {"the space that overflows is swallowed", "alpha beta", 5, {"alpha", "beta"}},
        {"a run of spaces is swallowed", "ab    cd", 3, {"ab", "cd"}},
        {"a word wider than the line", "abcdefghij", 4, {"abcd", "efgh", "ij"}},
        {"a long word after a short one", "ab abcdefgh", 4, {"ab", "abcd", "efgh"}},
        {"line breaks always break", "ab\ncd\r\n\nef", 10, {"ab", "cd", "", "ef"}},
        {"a trailing line break makes an empty line", "ab\n", 10, {"ab", ""}},
        {"CJK breaks between characters", "日本語のテキスト", 6, {"日本語", "のテキ", "スト"}},
        {"CJK next to a word", "see日本now", 6, {"see日", "本now"}},
        {"permission reason",
         "no permission: add yourself to the dialout group, then log in again",
         24,
         {"no permission: add", "yourself to the dialout", "group, then log in again"}},
        {"empty", "", 5, {""}},
        {"no room: a character a line", "abc", 0, {"a", "b", "c"}},
        {"spaces at the end of a paragraph", "ab   \ncd", 2, {"ab", "cd"}},
    };
    for (const BreakCase& c : cases) EXPECT_EQ(Shown(c.text, c.width), c.lines) << c.name;
}

// For every width, nothing is lost but the spaces at breaks, no line is too
// wide unless it is one character, and a word is broken only when it alone
// is wider than the line.
TEST(BreakLines, NeverCutsAWordThatFitsAtAnyWidth) {
    const std::string text =
        "Line /dev/ttyUSB0 refused: Permission denied — add yourself to dialout 串口已被占用 then log in again";
    std::vector<std::string> words;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t j = text.find(' ', i);
        if (j == std::string::npos) j = text.size();
        // Two spaces in a row would give j == i, an empty word, which is left out.
        if (j > i) words.push_back(text.substr(i, j - i));
        i = j + 1;
    }
    // Starting at 1 matters: a CJK character takes two units and cannot fit there, which exercises
    // the one-character exception below.
    for (int width = 1; width <= 60; ++width) {
        SCOPED_TRACE("width " + std::to_string(width));
        const std::vector<plat::LineSpan> lines = plat::BreakLines(text, width, Units);
        std::string joined;
        for (std::size_t k = 0; k < lines.size(); ++k) {
            const plat::LineSpan& l = lines[k];
            const std::string shown = text.substr(l.begin, l.end - l.begin);
            EXPECT_TRUE(WellFormed(shown)) << "line " << k << " is cut inside a character";
            // An overlong line is accepted if the first boundary after 0 is already its end, that
            // is, if it holds a single character.
            if (Units(shown) > width) {
                EXPECT_EQ(plat::NextCharBoundary(shown, 0), shown.size()) << shown;
            }
            EXPECT_LE(l.end, l.next);
            // Each line starts where the one before said the next would, so no bytes are skipped
            // or shown twice between spans.
            if (k + 1 < lines.size()) {
                EXPECT_EQ(l.next, lines[k + 1].begin);
            }
            for (std::size_t s = l.end; s < l.next; ++s) EXPECT_EQ(text[s], ' ') << "only spaces are swallowed";
            joined += shown;
        }
        // Spaces are removed from both sides before comparing, because those at breaks are gone
        // from the joined lines while those inside a line remain.
        std::string letters;
        for (char ch : text)
            if (ch != ' ') letters += ch;
        std::string got;
        for (char ch : joined)
            if (ch != ' ') got += ch;
        EXPECT_EQ(got, letters);
        // A word that fits a line lies whole on one line; CJK runs may break
        // between their characters.
        for (const std::string& w : words) {
            if (Units(w) > width) continue;
            bool cjk = false;
            for (char32_t ch : plat::DecodeLenientUtf8(w.data(), w.size())) cjk |= plat::BreaksAroundChar(ch);
            if (cjk) continue;
            bool whole = false;
            for (const plat::LineSpan& l : lines) {
                const std::string shown = text.substr(l.begin, l.end - l.begin);
                // The padding makes the search match whole words, also at the ends of a line.
                // Without it "in" would be found inside "again".
                whole |= (" " + shown + " ").find(" " + w + " ") != std::string::npos;
            }
            EXPECT_TRUE(whole) << "\"" << w << "\" was cut";
        }
    }
}

struct FitCase {
    const char* name;
    std::string text;
    int width;
    std::string shown;
};

TEST(FitWithEllipsis, CutsBetweenCharactersAndSaysSo) {
    // The dots are paid for first. At width 9 they leave 6 units, three CJK characters; at width 8
    // they leave 5, which holds two characters and wastes a unit. "in use by cu" at 6 leaves "in
    // ", whose space is dropped, so the result has 5 units.
    const std::vector<FitCase> cases = {
        {"fits", "/dev/ttyS0", 10, "/dev/ttyS0"},
        {"cut", "/dev/ttyUSB0 (FTDI)", 10, "/dev/tt..."},
        {"CJK is cut between characters", "串口已被占用", 9, "串口已..."},
        {"CJK that cannot take half a character", "串口已被占用", 8, "串口..."},
        {"spaces before the dots go", "in use by cu", 6, "in..."},
        {"stray bytes are characters",
         "\xFF\xFE"
         "abcdef",
         5, "\xFF\xFE..."},
        {"room for the dots only", "abcdef", 3, "..."},
        {"room for less than the dots", "abcdef", 2, ".."},
        {"no room", "abcdef", 0, ""},
    };
    for (const FitCase& c : cases) {
        const std::string got = plat::FitWithEllipsis(c.text, c.width, Units);
        EXPECT_EQ(got, c.shown) << c.name;
        // An upper bound, not equality: a dropped space or a wide character that does not fit
        // leaves the result narrower than allowed.
        EXPECT_LE(Units(got), c.width) << c.name;
    }
}

}  // namespace
