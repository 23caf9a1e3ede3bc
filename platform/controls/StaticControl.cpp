#include "platform/controls/StaticControl.h"

#include <algorithm>

#include "platform/text/AccessKey.h"
#include "platform/controls/ControlInstances.h"

namespace plat {

namespace {

// Length of the UTF-8 sequence starting at s[i], never past the end; a
// stray byte counts as one character.
std::size_t charLength(const std::string& s, std::size_t i) {
    // The lead byte alone decides: 0xE4 announces three bytes. If the text is cut off after two,
    // the result is 2, so a caller's substr and index stay within the string.
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : (c >= 0xF0 && c <= 0xF7) ? 4 : (c >= 0xE0) ? 3 : (c >= 0xC0) ? 2 : 1;
    return std::min(n, s.size() - i);
}

// Three- and four-byte characters are the CJK ideographs, kana and hangul
// a label may hold; a line may break on either side of one.
bool breaksAround(std::size_t len) { return len >= 3; }

// What the label shows: single '&' removed, "&&" as one '&'.
std::string shown(const std::string& s, bool noPrefix) { return noPrefix ? s : StripAccessPrefix(s); }

// Measures the text without its markers, so "&Open" is as wide as "Open".
int textWidth(HDC dc, const std::string& s, bool noPrefix) {
    const std::string t = shown(s, noPrefix);
    SIZE sz{0, 0};
    if (!t.empty()) GetTextExtentPoint32A(dc, t.c_str(), static_cast<int>(t.size()), &sz);
    return sz.cx;
}

// A unit of line breaking: a word, one space, or one CJK character. A
// prefix '&' travels with the character it marks.
struct Unit {
    std::string text;
    bool space = false;
};

// Splits one paragraph without losing a byte: "Save &As" gives "Save", " " and "&As". Joining the
// units again gives back the paragraph.
std::vector<Unit> units(const std::string& para, bool noPrefix) {
    std::vector<Unit> out;
    std::string word;
    auto flush = [&] {
        if (!word.empty()) out.push_back(Unit{word, false});
        word.clear();
    };
    for (std::size_t i = 0; i < para.size();) {
        std::string prefix;
        if (!noPrefix && para[i] == '&') {
            if (i + 1 < para.size() && para[i + 1] == '&') {
                // Kept doubled, because the finished line is stripped again later; a single '&'
                // would then be taken for a marker.
                word += "&&";
                i += 2;
                continue;
            }
            prefix = "&";
            ++i;
            // A lone '&' at the very end marks nothing and stays in the last word.
            if (i >= para.size()) {
                word += prefix;
                break;
            }
        }
        // Measured without the prefix, so a marked CJK character still counts three or four bytes
        // and becomes a unit of its own.
        std::size_t n = charLength(para, i);
        std::string ch = prefix + para.substr(i, n);
        i += n;
        // A marked space is "& " here and does not match, so it joins the word: "R & D" gives "R",
        // " " and "& D".
        if (ch == " ") {
            flush();
            out.push_back(Unit{ch, true});
        } else if (breaksAround(n)) {
            flush();
            out.push_back(Unit{ch, false});
        } else {
            word += ch;
        }
    }
    flush();
    return out;
}

}  // namespace

// With characters 10 pixels wide and maxWidth 50, "ab cdefghi" gives "ab", "cdefg" and "hi". An
// empty paragraph still gives an empty line, so the result has at least one entry.
std::vector<std::string> StaticControl::wrapLines(HDC dc, const std::string& utf8, int maxWidth, bool noPrefix) {
    std::vector<std::string> lines;
    std::string text;
    for (char c : utf8)
        if (c != '\r') text.push_back(c);
    std::size_t start = 0;
    while (true) {
        std::size_t nl = text.find('\n', start);
        std::string para = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        std::string line, spaces;
        for (const Unit& u : units(para, noPrefix)) {
            if (u.space) {
                // Spaces wait here until a word follows on the same line. Those at the start of a
                // paragraph, at a break or at the end are dropped, so they do not shift centred or
                // right-aligned text.
                if (!line.empty()) spaces += u.text;
                continue;
            }
            if (!line.empty() && textWidth(dc, line + spaces + u.text, noPrefix) <= maxWidth) {
                line += spaces + u.text;
                spaces.clear();
                continue;
            }
            if (!line.empty()) lines.push_back(line);
            line.clear();
            spaces.clear();
            if (textWidth(dc, u.text, noPrefix) <= maxWidth) {
                line = u.text;
                continue;
            }
            // A word wider than the whole line: break it between characters.
            for (std::size_t i = 0; i < u.text.size();) {
                std::size_t n = charLength(u.text, i);
                // The marker and its character, or both halves of "&&", must stay in one piece; a
                // break between them would change what is shown.
                if (!noPrefix && u.text[i] == '&' && i + 1 < u.text.size()) n = 1 + charLength(u.text, i + 1);
                std::string piece = u.text.substr(i, n);
                // A piece goes onto an empty line even when it is too wide alone, so a tiny or
                // zero maxWidth gives one character per line and the loop still ends.
                if (!line.empty() && textWidth(dc, line + piece, noPrefix) > maxWidth) {
                    lines.push_back(line);
                    line.clear();
                }
                // The rest of the word stays in line, and the following units may join it.
                line += piece;
                i += n;
            }
        }
        lines.push_back(line);
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return lines;
}

LRESULT StaticControl::wndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    return ControlInstances<StaticControl>::dispatch(hwnd, msg, wp, lp);
}

StaticControl::StaticControl(HWND hwnd) : ControlBase(hwnd, true) {}

LRESULT StaticControl::handleOwn(UINT msg, WPARAM wp, LPARAM lp) {
    HWND self = m_hwnd;
    switch (msg) {
        case WM_GETDLGCODE: return DLGC_STATIC;
        case STM_SETICON: {
            HICON old = m_icon;
            m_icon = reinterpret_cast<HICON>(wp);
            int w = 0, h = 0;
            if (m_icon && (style() & SS_TYPEMASK) == SS_ICON && IconSize(m_icon, &w, &h))
                SetWindowPos(self, nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            if (IsWindow(self)) InvalidateRect(self, nullptr, TRUE);
            return reinterpret_cast<LRESULT>(old);
        }
        case STM_GETICON: return reinterpret_cast<LRESULT>(m_icon);
        default: return DefWindowProcA(self, msg, wp, lp);
    }
}

void StaticControl::draw(HDC dc, const RECT& rc) {
    DWORD st = style();
    if ((st & SS_TYPEMASK) == SS_ICON) {
        // Without an icon nothing is painted, not even the background.
        if (m_icon) {
            FillSolid(dc, rc, GetSysColor(COLOR_3DFACE));
            DrawIcon(dc, 0, 0, m_icon);
        }
    } else {
        FillSolid(dc, rc, GetSysColor(COLOR_3DFACE));
        paintText(dc, rc, st);
    }
}

void StaticControl::paintText(HDC dc, const RECT& rc, DWORD st) {
    const std::string label = text();
    if (label.empty()) return;
    const bool noPrefix = (st & SS_NOPREFIX) != 0;
    HFONT old = SelectFont(dc, font());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(enabled() ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
    const DWORD type = st & SS_TYPEMASK;
    if (type == SS_CENTER || type == SS_RIGHT) {
        TEXTMETRICA tm{};
        GetTextMetricsA(dc, &tm);
        // At least 1, so that y advances even if the font reports no height.
        const int lineHeight = std::max<LONG>(tm.tmHeight, 1);
        int y = rc.top;
        for (const std::string& line : wrapLines(dc, label, RectWidth(rc), noPrefix)) {
            if (y >= rc.bottom) break;
            RECT lr{rc.left, y, rc.right, y + lineHeight};
            if (type == SS_RIGHT) {
                lr.left = std::max<LONG>(rc.left, rc.right - textWidth(dc, line, noPrefix));
                DrawLabel(dc, lr, line, false, noPrefix, false);
            } else {
                // One line's height: centring within it centres horizontally only.
                DrawLabel(dc, lr, line, false, noPrefix, true);
            }
            y += lineHeight;
        }
    } else {
        DrawLabel(dc, rc, label, true, noPrefix, false);
    }
    SelectFont(dc, old);
}

}  // namespace plat
