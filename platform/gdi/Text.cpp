// Text on device contexts: single runs (TextOutA) and control labels with
// access-key underlines and wrapping (DrawLabel).
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/FontRegistry.h"
#include "platform/gdi/Gdi.h"
#include "platform/text/Utf8.h"

namespace {

// The setters below store colours with a zero top byte, so this failure value cannot equal a
// colour that they stored.
constexpr COLORREF kInvalidColor = 0xFFFFFFFF;

// A font handle that no longer resolves falls back to the system font. Callers still check for
// null.
plat::Font* currentFont(const plat::DeviceContext& dc) {
    if (plat::Font* f = plat::LookupFont(dc.font)) return f;
    return plat::LookupFont(plat::SystemFont());
}

// The context's font as it is drawn: rasterised at the surface's scale, not
// enlarged from its logical size.
plat::Font* drawingFont(const plat::DeviceContext& dc) {
    return plat::FontRegistry::instance().atScale(currentFont(dc), dc.scale());
}

// Resolves a (text, len) pair; false when the pair is unusable.
bool textSpan(LPCSTR text, int len, std::size_t* n) {
    // A length of -1 means NUL-terminated text. A null pointer then counts as empty text, not as
    // an error.
    if (len == -1) {
        *n = text ? std::strlen(text) : 0;
        return true;
    }
    // Null text is accepted only with length 0, and on failure *n keeps its old value.
    if (len < 0 || (len > 0 && !text)) return false;
    *n = static_cast<std::size_t>(len);
    return true;
}

// One run of text in the drawing font with its first cell's top-left at
// surface pixel (x, y), touching nothing outside clip (surface pixels) nor
// the run's own cell box. underline, when given, flags the characters to
// underline; the underline is one logical pixel thick.
void drawRun(plat::DeviceContext& dc, plat::Font& font, int x, int y, const std::u32string& text, const RECT& clip,
             const std::vector<bool>* underline) {
    const TEXTMETRICA& tm = font.metrics();
    const int width = font.textWidth(text);
    const RECT cell{x, y, x + width, y + tm.tmHeight};
    // Only the painted area is clipped. The glyphs and the underline are still placed from cell,
    // so text cut off at the left does not shift.
    const RECT box = plat::IntersectR(plat::IntersectR(cell, clip), dc.surface().bounds());
    if (plat::IsRectEmptyR(box)) return;
    plat::Surface& s = dc.surface();
    // The background has to go down before the glyphs, which it would otherwise cover.
    if (dc.bkMode == OPAQUE) s.fillRect(box, plat::ColorRefToXrgb(dc.bkColor));
    const std::uint32_t ink = plat::ColorRefToXrgb(dc.textColor);
    font.draw(s, box, cell.left, cell.top, text, ink);
    if (underline) {
        const int thick = dc.scale();
        // The line sits one logical pixel below the ascent but is held inside the cell. At scale 2
        // with height 32, an ascent of 26 puts it at row 28; an ascent of 31 would give 33, so it
        // is pulled up to 30 and fills the last two rows.
        const int uy = cell.top + std::max<int>(0, std::min<int>(tm.tmAscent + thick, tm.tmHeight - thick));
        int pen = cell.left;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const int adv = font.glyph(text[i]).advance;
            if (i < underline->size() && (*underline)[i])
                s.fillRect(plat::IntersectR(RECT{pen, uy, pen + adv, uy + thick}, box), ink);
            pen += adv;
        }
    }
    // Marks the whole box, so the glyph pixels are covered along with the fills, which mark
    // themselves.
    s.markDirty(box);
}

// wrapParagraph allows a line break on either side of a character in these ranges, both ends
// included. They are not limited to ideographs: U+FF00 to U+FFEF also takes in full-width Latin
// letters.
bool isCjk(char32_t c) {
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

// The two members run in parallel, one flag for each character, so they must be filled and cut
// together. DrawLabel also uses this type for a whole paragraph before it is wrapped.
struct LabelLine {
    std::u32string text;
    std::vector<bool> underline;
};

// Greedy line breaking: at spaces (which are dropped at a break), before and
// after CJK characters, and inside a word only when the word alone is wider
// than the line.
void wrapParagraph(plat::Font& font, const LabelLine& para, int maxWidth, bool wrap, std::vector<LabelLine>* out) {
    const std::size_t n = para.text.size();
    // Cuts characters b up to but not including e into a line. Trailing spaces go first, so the
    // flags are cut to the same shortened range and centring does not count those spaces.
    auto emit = [&](std::size_t b, std::size_t e) {
        while (e > b && para.text[e - 1] == U' ') --e;
        LabelLine l;
        l.text = para.text.substr(b, e - b);
        l.underline.assign(para.underline.begin() + static_cast<std::ptrdiff_t>(b),
                           para.underline.begin() + static_cast<std::ptrdiff_t>(e));
        out->push_back(std::move(l));
    };
    // Without wrapping a paragraph is one line, however wide. An empty paragraph still yields an
    // empty line, which keeps blank lines in the label's height.
    if (!wrap || n == 0) {
        emit(0, n);
        return;
    }
    std::size_t start = 0;
    bool first = true;
    while (start < n || first) {
        // Spaces are skipped only at the start of later lines, so an indent at the start of the
        // paragraph is not skipped.
        if (!first)
            while (start < n && para.text[start] == U' ') ++start;
        if (start >= n && !first) break;
        first = false;
        int width = 0;
        std::size_t i = start, breakEnd = 0, breakNext = 0;
        bool haveBreak = false;
        for (; i < n; ++i) {
            const int w = font.glyph(para.text[i]).advance;
            // The first character of a line is accepted even when it is too wide, so every pass
            // moves forward, also at maxWidth 0. A space never ends the line, since emit trims it
            // if it hangs over the edge.
            if (width + w > maxWidth && i > start && para.text[i] != U' ') break;
            width += w;
            const char32_t c = para.text[i];
            if (c == U' ') {
                // The latest break wins. With advances of 10 and maxWidth 50, "one two" overflows
                // at the w; the break at the space has breakEnd 3 and breakNext 4, giving "one"
                // and "two".
                haveBreak = true, breakEnd = i, breakNext = i + 1;
            } else if (isCjk(c) || (i + 1 < n && isCjk(para.text[i + 1]))) {
                // Breaking after this character serves both cases: it is CJK itself, or the next
                // one is. Nothing is dropped between the two lines.
                haveBreak = true, breakEnd = i + 1, breakNext = i + 1;
            }
        }
        if (i >= n) {
            emit(start, n);
            break;
        }
        // A break at start itself would give an empty line, so it is ignored and the word is cut
        // at i, which lies beyond start.
        if (haveBreak && breakEnd > start) {
            emit(start, breakEnd);
            start = breakNext;
        } else {
            emit(start, i);
            start = i;
        }
    }
}

}  // namespace

BOOL TextOutA(HDC hdc, int x, int y, LPCSTR text, int len) {
    plat::DeviceContext* dc = plat::LookupDC(hdc);
    std::size_t n = 0;
    if (!dc || !textSpan(text, len, &n)) return FALSE;
    plat::Font* font = drawingFont(*dc);
    if (!font) return FALSE;
    // Empty text succeeds without drawing, but only once the context and font have been found.
    if (n == 0) return TRUE;
    // A zero-size rectangle carries the point through the scaling; only its left and top are used.
    const RECT at = dc->toSurface(RECT{x, y, x, y});
    drawRun(*dc, *font, at.left, at.top, plat::DecodeLenientUtf8(text, n), dc->clip(), nullptr);
    return TRUE;
}

BOOL GetTextExtentPoint32A(HDC hdc, LPCSTR text, int len, SIZE* size) {
    plat::DeviceContext* dc = plat::LookupDC(hdc);
    std::size_t n = 0;
    if (!dc || !size || !textSpan(text, len, &n)) return FALSE;
    plat::Font* font = currentFont(*dc);
    plat::Font* drawn = drawingFont(*dc);
    if (!font || !drawn) return FALSE;
    // Wide enough for the text as drawn, whose glyphs at the larger size
    // need not be exactly scale times as wide.
    const int s = dc->scale();
    // Rounds up: at scale 2 a run drawn 101 pixels wide needs 51 logical pixels, and 50 would cut
    // its last column.
    size->cx = (drawn->textWidth(plat::DecodeLenientUtf8(text, n)) + s - 1) / s;
    // The height comes from the unscaled font, in agreement with GetTextMetricsA.
    size->cy = font->metrics().tmHeight;
    return TRUE;
}

BOOL GetTextMetricsA(HDC hdc, TEXTMETRICA* tm) {
    plat::DeviceContext* dc = plat::LookupDC(hdc);
    if (!dc || !tm) return FALSE;
    plat::Font* font = currentFont(*dc);
    if (!font) return FALSE;
    *tm = font->metrics();
    return TRUE;
}

COLORREF SetTextColor(HDC hdc, COLORREF color) {
    plat::DeviceContext* dc = plat::LookupDC(hdc);
    if (!dc) return kInvalidColor;
    const COLORREF old = dc->textColor;
    dc->textColor = color & 0x00FFFFFF;
    return old;
}

COLORREF SetBkColor(HDC hdc, COLORREF color) {
    plat::DeviceContext* dc = plat::LookupDC(hdc);
    if (!dc) return kInvalidColor;
    const COLORREF old = dc->bkColor;
    dc->bkColor = color & 0x00FFFFFF;
    return old;
}

int SetBkMode(HDC hdc, int mode) {
    plat::DeviceContext* dc = plat::LookupDC(hdc);
    // Zero is neither TRANSPARENT nor OPAQUE, so callers can tell a refusal from a previous mode.
    if (!dc || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
    const int old = dc->bkMode;
    dc->bkMode = mode;
    return old;
}

HFONT SelectFont(HDC hdc, HFONT font) {
    plat::DeviceContext* dc = plat::LookupDC(hdc);
    // An unknown font is refused and the current selection stays.
    if (!dc || !plat::LookupFont(font)) return nullptr;
    const HFONT old = dc->font;
    dc->font = font;
    return old;
}

namespace plat {

// Decodes the text, splits it into paragraphs at line feeds while removing access-key marks, wraps
// each paragraph, then draws the lines downwards from the top or from the centred start.
void DrawLabel(HDC hdc, const RECT& r, const std::string& utf8, bool wrap, bool noPrefix, bool centre) {
    DeviceContext* dc = LookupDC(hdc);
    if (!dc) return;
    Font* font = drawingFont(*dc);
    if (!font) return;

    const std::u32string decoded = DecodeLenientUtf8(utf8.data(), utf8.size());
    std::vector<LabelLine> paragraphs(1);
    bool underlineNext = false;
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        const char32_t c = decoded[i];
        // Dropping the carriage return makes CR LF count as one line break.
        if (c == U'\r') continue;
        if (c == U'\n') {
            paragraphs.emplace_back();
            underlineNext = false;
            continue;
        }
        // A doubled mark gives one literal ampersand, and a single one flags the next character:
        // "Save && E&xit" becomes "Save & Exit" with the x underlined. A single mark at the end of
        // a line disappears.
        if (c == U'&' && !noPrefix) {
            if (i + 1 < decoded.size() && decoded[i + 1] == U'&') {
                ++i;
            } else {
                underlineNext = true;
                continue;
            }
        }
        paragraphs.back().text.push_back(c);
        paragraphs.back().underline.push_back(underlineNext);
        underlineNext = false;
    }

    // Laid out in surface pixels, with the font as drawn.
    const RECT box = dc->toSurface(r);
    const int maxWidth = std::max<int>(0, box.right - box.left);
    std::vector<LabelLine> lines;
    for (const LabelLine& p : paragraphs) wrapParagraph(*font, p, maxWidth, wrap, &lines);

    const int lineHeight = font->metrics().tmHeight;
    const int total = static_cast<int>(lines.size()) * lineHeight;
    // Centring applies to both directions. Three lines of 20 in a box 100 high start 20 down; if
    // the lines are taller than the box the offset is negative, and the clip cuts both ends.
    int y = centre ? box.top + ((box.bottom - box.top) - total) / 2 : box.top;
    const RECT clip = IntersectR(box, dc->clip());
    for (const LabelLine& line : lines) {
        const int w = font->textWidth(line.text);
        const int x = centre ? box.left + (maxWidth - w) / 2 : box.left;
        // An empty line draws nothing, not even an opaque background, but still moves y down.
        if (!line.text.empty()) drawRun(*dc, *font, x, y, line.text, clip, &line.underline);
        y += lineHeight;
    }
}

}  // namespace plat
