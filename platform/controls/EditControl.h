// The "Edit" window class: a field of text the operator types into.
//
// One line, scrolled sideways to keep the caret in view (ES_AUTOHSCROLL is
// taken as always set: no typed text is refused for the field's width), or
// ES_MULTILINE: broken into lines at word boundaries (a word only when it
// alone is wider than the field, "\n" and "\r\n" always) and scrolled by
// whole lines, with a mark at the right while lines lie above or below.
// ES_READONLY (or EM_SETREADONLY) refuses every change from the keyboard and
// shows a grey field; the caret and the selection still move.
//
// The text is UTF-8, held as the window text. Positions (EM_SETSEL,
// EM_GETSEL) are byte offsets, moved back to the start of the character they
// fall in; bytes that are no UTF-8 are one character each, drawn as given.
//
// Keys: Left/Right a character (Up/Down too on one line), Ctrl+Left/Right a
// word, Home/End the line, Ctrl+Home/End the text, Up/Down and PgUp/PgDn
// lines of a multi-line field; with Shift each extends the selection;
// Ctrl+A selects all; Backspace and Delete delete; a typed character
// (WM_CHAR: a code point of at least U+0020) replaces the selection. Tab,
// Enter and Escape are the dialog's. The mouse places the caret, Shift with
// it extends the selection, dragging selects.
//
// The parent hears WM_COMMAND(MAKEWPARAM(id, code), hwnd): EN_CHANGE after
// every change of the text, by the keyboard or by WM_SETTEXT (but not a
// multi-line field's WM_SETTEXT); EN_SETFOCUS and EN_KILLFOCUS. While it has
// the focus the field asks for the screen's text input.
//
// UI thread only.
#pragma once

#include <string>
#include <vector>

#include "platform/controls/ControlBase.h"
#include "platform/controls/TextMeasure.h"
#include "platform/text/TextFit.h"

namespace plat {

class EditControl : public ControlBase {
public:
    static constexpr const char* kClassName = WC_EDIT;
    static LRESULT wndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

    explicit EditControl(HWND hwnd);

    // Logical pixels of text scrolled out on the left (one line).
    int scrollX() const { return m_scrollX; }

private:
    LRESULT handleOwn(UINT msg, WPARAM wp, LPARAM lp) override;
    void draw(HDC dc, const RECT& client) override;
    void onEnable(bool enabled) override;
    void onTextSet() override;
    void onFontSet() override { scrollToCaret(); }

    bool multiline() const { return (style() & ES_MULTILINE) != 0; }
    bool readOnly() const { return (style() & ES_READONLY) != 0; }
    TextMeasure measure() const;
    // Where the text goes: the client area less the edge and margins (and a
    // multi-line field's column of scroll marks).
    RECT textRect() const;
    std::vector<LineSpan> lines(const TextMeasure& m) const;
    int visibleLines(const TextMeasure& m) const;
    static int lineOf(const std::vector<LineSpan>& lines, std::size_t pos);
    int xOf(const TextMeasure& m, const LineSpan& line, std::size_t pos) const;
    std::size_t posAt(const TextMeasure& m, const LineSpan& line, int x) const;
    std::size_t posAtPoint(POINT client) const;

    // Caret positions: characters, "\r\n" counting as one.
    std::size_t nextPos(std::size_t p) const;
    std::size_t prevPos(std::size_t p) const;
    std::size_t wordLeft(std::size_t p) const;
    std::size_t wordRight(std::size_t p) const;
    std::size_t snap(std::size_t p) const;

    bool hasSelection() const { return m_anchor != m_caret; }
    void select(std::size_t anchor, std::size_t caret);
    void moveTo(std::size_t to, bool extend) { select(extend ? m_anchor : to, to); }
    void moveLines(int delta, bool extend);
    // Replaces the selection and tells the parent; the field may be gone after.
    void replaceSelection(const std::string& with);
    void keyDown(UINT vk);
    void typed(char32_t c);
    void scrollToCaret();
    void drawLine(HDC dc, const TextMeasure& m, const LineSpan& line, int x, int y, bool showSelection) const;

    std::string m_text;
    std::size_t m_anchor = 0;
    std::size_t m_caret = 0;
    int m_scrollX = 0;
    int m_firstLine = 0;
    int m_goalX = -1;  // where Up and Down aim, kept across a run of them
    bool m_dragging = false;
};

}  // namespace plat
