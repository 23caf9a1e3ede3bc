// Fitting UTF-8 text into a width: lines broken at word boundaries, and one
// line cut short with an ellipsis. The width of a piece of text comes from
// the caller (a font on a device context, or a table in a test); both only
// ever cut between characters as NextCharBoundary counts them.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace plat {

using TextWidth = std::function<int(const std::string&)>;

// One line of broken text: bytes [begin, end) are shown; the next line
// starts at next (past the spaces or the line break the break swallowed).
struct LineSpan {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t next = 0;
};

// Lines no wider than maxWidth: broken at spaces (which the break
// swallows) and on either side of a CJK character; "\n" and "\r\n" always
// break. A word is broken between its characters only when it alone is
// wider than a line. Text always yields at least one (maybe empty) line.
std::vector<LineSpan> BreakLines(const std::string& text, int maxWidth, const TextWidth& width);

// The text as it fits maxWidth: whole, or its longest start that fits with
// "..." after it (only "..." or as much of it as fits when nothing does).
std::string FitWithEllipsis(const std::string& text, int maxWidth, const TextWidth& width);

// Characters a line may break on either side of: CJK ideographs, kana,
// hangul and their punctuation and full-width forms.
bool BreaksAroundChar(char32_t c);

}  // namespace plat
