/*
 * Breaks text into lines and shortens a line, measuring each candidate piece with the caller's
 * width function. BreakLines splits at line breaks and hands each paragraph to breakParagraph,
 * which grows a line character by character and remembers the last place it could end. The spans
 * hold byte offsets into the caller's text, so they are good only while that text is unchanged.
 */
#include "platform/text/TextFit.h"

#include "platform/text/Utf8.h"

namespace plat {

namespace {

// A byte that does not decode comes back as its own value, at most 0xFF, and so is never taken for
// a CJK character. i must be inside s.
char32_t charAt(const std::string& s, std::size_t i) {
    char32_t cp = 0;
    if (DecodeUtf8(reinterpret_cast<const unsigned char*>(s.data()) + i, s.size() - i, &cp)) return cp;
    return static_cast<unsigned char>(s[i]);
}

std::size_t skipSpaces(const std::string& s, std::size_t i, std::size_t end) {
    while (i < end && s[i] == ' ') ++i;
    return i;
}

std::size_t trimSpaces(const std::string& s, std::size_t begin, std::size_t end) {
    while (end > begin && s[end - 1] == ' ') --end;
    return end;
}

// The lines of one paragraph [begin, end), which holds no line break.
void breakParagraph(const std::string& text, std::size_t begin, std::size_t end, std::size_t after, int maxWidth,
                    const TextWidth& width, std::vector<LineSpan>* out) {
    std::size_t start = begin;
    while (true) {
        // The last place the line may end, and where the next one then starts.
        std::size_t breakEnd = start, breakNext = start;
        bool broke = false;
        for (std::size_t i = start; i < end;) {
            const std::size_t j = NextCharBoundary(text, i);
            const char32_t c = charAt(text, i);
            // The first character of a line is accepted however wide it is, so each line moves on
            // and the loop ends even when maxWidth is 0.
            if (i > start && width(text.substr(start, j - start)) > maxWidth) {
                if (c == ' ') {
                    breakEnd = i;
                    breakNext = skipSpaces(text, i, end);
                } else if (BreaksAroundChar(c)) {
                    breakEnd = breakNext = i;
                } else if (breakEnd == start) {
                    // A word wider than the line: broken where it overflows.
                    breakEnd = breakNext = i;
                }
                // With one unit a byte and maxWidth 3, "ab  cd" overflows at the second space and
                // gives {0, 2, 4}, then {4, 6, 6}: the spaces belong to neither line.
                out->push_back(LineSpan{start, trimSpaces(text, start, breakEnd), breakNext});
                start = breakNext;
                broke = true;
                break;
            }
            if (c == ' ') {
                breakEnd = trimSpaces(text, start, i);
                breakNext = skipSpaces(text, i, end);
                if (breakEnd == start) breakEnd = breakNext = start;  // leading spaces are no break
            } else if (BreaksAroundChar(c)) {
                breakEnd = breakNext = j;
            } else if (j < end && BreaksAroundChar(charAt(text, j))) {
                // A word may also end just before a CJK character, so the look ahead records that
                // place while still on the word's last character.
                breakEnd = breakNext = j;
            }
            i = j;
        }
        if (!broke) {
            // The rest fits. Its trailing spaces are kept, and next skips the paragraph's line
            // break.
            out->push_back(LineSpan{start, end, after});
            return;
        }
        if (start >= end) {
            // The break swallowed the paragraph's last spaces: the line that
            // ended there was its last.
            out->back().next = after;
            return;
        }
    }
}

}  // namespace

bool BreaksAroundChar(char32_t c) {
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

std::vector<LineSpan> BreakLines(const std::string& text, int maxWidth, const TextWidth& width) {
    std::vector<LineSpan> lines;
    std::size_t begin = 0;
    while (true) {
        const std::size_t nl = text.find('\n', begin);
        if (nl == std::string::npos) {
            // Runs for an empty rest too, so "a\n" yields a second, empty line.
            breakParagraph(text, begin, text.size(), text.size(), maxWidth, width, &lines);
            return lines;
        }
        // The test against begin keeps the look back inside this paragraph, and inside the text
        // when it starts with a line break.
        const std::size_t end = (nl > begin && text[nl - 1] == '\r') ? nl - 1 : nl;
        breakParagraph(text, begin, end, nl + 1, maxWidth, width, &lines);
        begin = nl + 1;
    }
}

std::string FitWithEllipsis(const std::string& text, int maxWidth, const TextWidth& width) {
    if (width(text) <= maxWidth) return text;
    static const std::string kDots = "...";
    std::string best;
    bool any = false;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t j = NextCharBoundary(text, i);
        // Trailing spaces are dropped before measuring, so a cut after "ab " shows "ab...".
        std::string head = text.substr(0, trimSpaces(text, 0, j));
        if (width(head + kDots) > maxWidth) break;
        best = head;
        any = true;
        i = j;
    }
    if (any || width(kDots) <= maxWidth) return best + kDots;
    std::string dots = kDots;
    while (!dots.empty() && width(dots) > maxWidth) dots.pop_back();
    return dots;
}

}  // namespace plat
