// The edit field on the in-memory screen: typing, caret moves, selection,
// deletion, a read-only field refusing every change, UTF-8 and stray bytes,
// the selection messages, scrolling sideways and by lines, the mouse, the
// notifications, text input following the focus, and its look.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/unit/support/ControlTestSupport.h"
#include "platform/controls/ControlInstances.h"
#include "platform/controls/EditControl.h"
#include "platform/controls/TextMeasure.h"

using testsupport::ControlScreenTest;
using testsupport::seen;

namespace {

// Pixels are compared as whole values, so these must match the drawn colours exactly, with nothing
// in the top byte.
constexpr std::uint32_t kFace = 0xD4D0C8;
constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint32_t kBlack = 0x000000;
constexpr std::uint32_t kShadow = 0x808080;
constexpr std::uint32_t kDark = 0x404040;
constexpr std::uint32_t kHighlight = 0x0A246A;
// The same distance is kept on the right, so a field 80 pixels wide has 80 - 2 * 3 = 74 pixels for
// text and caret.
constexpr int kTextLeft = 3;  // the edge and the margin

class Edit : public ControlScreenTest {
protected:
    using ControlScreenTest::SetUp;

    // The default rectangle is 200 by 24 pixels. A style passed in replaces ES_AUTOHSCROLL and is
    // not added to it, so a caller that wants both must name both.
    HWND makeEdit(const char* text, DWORD style = ES_AUTOHSCROLL, RECT r = RECT{20, 20, 220, 44}) {
        return makeControl("Edit", WS_TABSTOP | style, text, r);
    }
    std::string textOf(HWND e) const {
        char buf[512] = {};
        GetWindowTextA(e, buf, sizeof buf);
        return buf;
    }
    // EM_GETSEL gives the lower end first whichever end the caret is on. A test that cares about
    // the direction has to move the caret with Shift and see which end follows.
    std::pair<DWORD, DWORD> selection(HWND e) const {
        DWORD a = 0, b = 0;
        SendMessageA(e, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
        return {a, b};
    }
    // Measures with the system font at the screen's scale, so expected positions follow the font
    // and need no fixed pixel numbers.
    int width(const std::string& s) const { return plat::TextMeasure(plat::SystemFont(), screen->scale()).width(s); }
    // Columns of the field in the caret's colour all the height of a line
    // of text (no glyph is that tall): where the caret stands.
    std::vector<int> caretColumns(HWND e) {
        TEXTMETRICA tm{};
        plat::FontMetrics(plat::SystemFont(), &tm);
        RECT rc;
        GetClientRect(e, &rc);
        std::vector<int> out;
        // Each column is judged by its longest unbroken run of black, not by its count of black
        // pixels, so several short strokes one above another do not pass for a caret. The edge and
        // margin are left out on both sides. The result is empty when no caret is drawn.
        for (int x = kTextLeft; x < rc.right - kTextLeft; ++x) {
            int run = 0, longest = 0;
            for (int y = 0; y < rc.bottom; ++y) {
                run = pixel(e, x, y) == kBlack ? run + 1 : 0;
                longest = std::max(longest, run);
            }
            if (longest >= tm.tmHeight) out.push_back(x);
        }
        return out;
    }
};

// ---- keys ----------------------------------------------------------------------------------

struct Act {
    // One step of a case: for Key, vk and mods are used and text stays empty; for Text, only text
    // is used.
    enum Kind { Key, Text } kind;
    UINT vk;
    int mods;
    std::string text;
};
Act K(UINT vk, int mods = 0) { return Act{Act::Key, vk, mods, {}}; }
Act T(const std::string& s) { return Act{Act::Text, 0, 0, s}; }
constexpr int S = testsupport::kShift;
constexpr int C = testsupport::kCtrl;

struct KeyCase {
    const char* what;
    std::string text;
    // Kept as two ends and not as a sorted range, because the caret may come first: the case with
    // 3 and 1 starts from a reversed selection.
    DWORD anchor, caret;  // the selection before
    DWORD style;
    std::vector<Act> acts;
    std::string after;
    DWORD selStart, selEnd;  // EM_GETSEL after
    int changes;             // EN_CHANGE heard
};

TEST_F(Edit, KeysTypeMoveSelectAndDelete) {
    // Each of these characters takes three bytes, and offsets in the cases count bytes: the caret
    // after the first stands at 3, after the second at 6.
    const std::string ri = "\xE6\x97\xA5", ben = "\xE6\x9C\xAC", yu = "\xE8\xAA\x9E";  // 日 本 語
    // EN_CHANGE is expected once for each character typed and once for each deletion that removes
    // something; typing over a selection counts once, not twice. In the CJK case three characters
    // and one Backspace make 4. By words, the caret goes from 13 to 8 to 4, "^" takes it to 5,
    // Ctrl+Right to 9, after the space, and "|" to 10. The literal with the stray byte is split
    // because "\xFFb" would be read as one longer escape.
    const std::vector<KeyCase> cases = {
        {"typing into an empty field", "", 0, 0, 0, {T("abc")}, "abc", 3, 3, 3},
        {"typing replaces the selection", "hello", 0, 5, 0, {T("x")}, "x", 1, 1, 1},
        {"typing in the middle", "ac", 2, 2, 0, {K(VK_LEFT), T("b")}, "abc", 2, 2, 1},
        {"Home and End", "abc", 1, 1, 0, {K(VK_HOME), T("<"), K(VK_END), T(">")}, "<abc>", 5, 5, 2},
        {"Up and Down are Left and Right on one line",
         "abc",
         1,
         1,
         0,
         {K(VK_DOWN), K(VK_DOWN), K(VK_UP), T("-")},
         "ab-c",
         3,
         3,
         1},
        {"Shift+Left selects", "abcd", 4, 4, 0, {K(VK_LEFT, S), K(VK_LEFT, S)}, "abcd", 2, 4, 0},
        {"Shift+Home selects to the start", "abcd", 2, 2, 0, {K(VK_HOME, S)}, "abcd", 0, 2, 0},
        {"Shift+End after Shift+Home turns the selection",
         "abcd",
         2,
         2,
         0,
         {K(VK_HOME, S), K(VK_END, S)},
         "abcd",
         2,
         4,
         0},
        {"Left ends a selection at its start", "abcd", 1, 3, 0, {K(VK_LEFT), T("-")}, "a-bcd", 2, 2, 1},
        {"Right ends a selection at its end", "abcd", 1, 3, 0, {K(VK_RIGHT), T("-")}, "abc-d", 4, 4, 1},
        {"Ctrl+A selects all", "abcd", 2, 2, 0, {K('A', C)}, "abcd", 0, 4, 0},
        {"Ctrl+A and typing", "abcd", 2, 2, 0, {K('A', C), T("z")}, "z", 1, 1, 1},
        {"Backspace", "abc", 3, 3, 0, {K(VK_BACK)}, "ab", 2, 2, 1},
        {"Backspace at the start does nothing", "abc", 0, 0, 0, {K(VK_BACK)}, "abc", 0, 0, 0},
        {"Backspace takes the selection", "abcd", 1, 3, 0, {K(VK_BACK)}, "ad", 1, 1, 1},
        {"Delete", "abc", 0, 0, 0, {K(VK_DELETE)}, "bc", 0, 0, 1},
        {"Delete at the end does nothing", "abc", 3, 3, 0, {K(VK_DELETE)}, "abc", 3, 3, 0},
        {"Delete takes the selection", "abcd", 3, 1, 0, {K(VK_DELETE)}, "ad", 1, 1, 1},
        {"Ctrl+Left and Ctrl+Right go by words",
         "one two three",
         13,
         13,
         0,
         {K(VK_LEFT, C), K(VK_LEFT, C), T("^"), K(VK_RIGHT, C), T("|")},
         "one ^two |three",
         10,
         10,
         2},
        {"Ctrl+Shift+Left selects a word", "one two", 7, 7, 0, {K(VK_LEFT, C | S)}, "one two", 4, 7, 0},
        {"CJK: a character is one step", "", 0, 0, 0, {T(ri + ben + yu), K(VK_LEFT), K(VK_BACK)}, ri + yu, 3, 3, 4},
        {"CJK: Shift+Right selects a whole character", ri + ben, 0, 0, 0, {K(VK_RIGHT, S)}, ri + ben, 0, 3, 0},
        {"CJK: typed among Latin", "ab", 1, 1, 0, {T(ri)}, "a" + ri + "b", 4, 4, 1},
        {"a stray byte is one character",
         "a\xFF"
         "b",
         3,
         3,
         0,
         {K(VK_LEFT), K(VK_LEFT), K(VK_DELETE)},
         "ab",
         1,
         1,
         1},
        {"control keys type nothing", "ab", 2, 2, 0, {K(VK_TAB), K(VK_ESCAPE), K(VK_RETURN), K('B', C)}, "ab", 2, 2, 0},
        {"read-only refuses typing and deleting",
         "abc",
         3,
         3,
         ES_READONLY,
         {T("x"), K(VK_BACK), K(VK_HOME), K(VK_DELETE)},
         "abc",
         0,
         0,
         0},
        {"read-only still selects", "abc", 3, 3, ES_READONLY, {K('A', C)}, "abc", 0, 3, 0},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new field for each case, destroyed at the end, so that no caret, style or scroll
        // position carries over to the next.
        HWND e = makeEdit(c.text.c_str(), ES_AUTOHSCROLL | c.style);
        SetFocus(e);
        // The selection is set after the focus, so that taking the focus cannot disturb it.
        // Draining and then clearing drops what the setup itself caused, leaving only the case's
        // own notifications to be counted.
        SendMessageA(e, EM_SETSEL, c.anchor, c.caret);
        drain();
        seen().clear();
        for (const Act& a : c.acts) {
            if (a.kind == Act::Key)
                press(a.vk, a.mods);
            else
                typeText(a.text);
        }
        EXPECT_EQ(textOf(e), c.after);
        EXPECT_EQ(GetWindowTextLengthA(e), static_cast<int>(c.after.size()));
        EXPECT_EQ(selection(e), std::make_pair(c.selStart, c.selEnd));
        EXPECT_EQ(notified(e, EN_CHANGE), c.changes);
        DestroyWindow(e);
    }
}

// Where the screen gives no text, the keys type as a US keyboard does.
TEST_F(Edit, KeysTypeWhenTheScreenGivesNoText) {
    // With no text from the screen, the field has to make the characters from the key codes. 'P'
    // is the code of the key and not a capital letter, so it gives "p" without Shift, while Shift
    // with '2' gives "@". Five keys make five changes.
    screen->setDeliversText(false);
    HWND e = makeEdit("");
    SetFocus(e);
    press('P');
    press('2', testsupport::kShift);
    press(VK_OEM_2);
    press(VK_SPACE);
    press('X', testsupport::kShift);
    EXPECT_EQ(textOf(e), "p@/ X");
    EXPECT_EQ(notified(e, EN_CHANGE), 5);
}

// ---- messages --------------------------------------------------------------------------------

TEST_F(Edit, SelectionMessagesCountBytesAndKeepCharactersWhole) {
    // Eight bytes in four characters, which start at 0, 3, 6 and 7; with the end at 8 these are
    // the places where the caret may stand.
    const std::string text = "\xE6\x97\xA5\xE6\x9C\xAC"
                             "ab";  // 日本ab
    HWND e = makeEdit(text.c_str());
    struct Case {
        WPARAM start;
        LPARAM end;
        DWORD a, b;
    } cases[] = {
        {0, -1, 0, 8},                       // all
        {1, 4, 0, 3},                        // inside characters: back to their starts
        {7, 2, 0, 7},                        // reversed
        {3, 100, 3, 8},                      // past the end
        {static_cast<WPARAM>(-1), 0, 8, 8},  // none: the caret stays where it was
    };
    // The cases share one field and their order matters: the last one, with a start of -1, drops
    // the selection at the caret, which the case before it left at 8.
    for (const Case& c : cases) {
        SendMessageA(e, EM_SETSEL, c.start, c.end);
        EXPECT_EQ(selection(e), std::make_pair(c.a, c.b)) << c.start << "," << c.end;
    }
    // With no pointers given, the two ends come back packed in the result, the start in the low
    // word and the end in the high one.
    EXPECT_EQ(SendMessageA(e, EM_GETSEL, 0, 0), MAKELPARAM(8, 8));

    // A reversed selection keeps its caret at the start: Shift+Right
    // shrinks it from there.
    SetFocus(e);
    // Anchor 8 and caret 3: Shift+Right takes the caret over one three-byte character to 6. With
    // the caret at 8 the key would have nowhere to go and the selection would stay 3 to 8.
    SendMessageA(e, EM_SETSEL, 8, 3);
    press(VK_RIGHT, testsupport::kShift);
    EXPECT_EQ(selection(e), std::make_pair(DWORD{6}, DWORD{8}));
}

TEST_F(Edit, SetTextPutsTheCaretFirstAndTellsOnlyForOneLine) {
    HWND one = makeEdit("old");
    HWND many = makeEdit("old", ES_MULTILINE | ES_READONLY, RECT{20, 60, 220, 120});
    // The caret is moved off the start first, or the later check that a new text puts it at 0
    // would prove nothing.
    SendMessageA(one, EM_SETSEL, 3, 3);
    seen().clear();
    SetWindowTextA(one, "fresh text");
    SetWindowTextA(many, "fresh text");
    EXPECT_EQ(selection(one), std::make_pair(DWORD{0}, DWORD{0}));
    EXPECT_EQ(notifications(one), std::vector<WORD>{EN_CHANGE});
    EXPECT_TRUE(notifications(many).empty());
    EXPECT_EQ(textOf(many), "fresh text");

    // Read-only is kept in the window's style, so the message has to change the ES_READONLY bit as
    // well as the behaviour. The caret is still at 0 from the new text, which is why the "x"
    // accepted later lands in front.
    EXPECT_TRUE(SendMessageA(one, EM_SETREADONLY, TRUE, 0));
    EXPECT_TRUE(GetWindowLongPtrA(one, GWL_STYLE) & ES_READONLY);
    SetFocus(one);
    typeText("x");
    EXPECT_EQ(textOf(one), "fresh text");
    SendMessageA(one, EM_SETREADONLY, FALSE, 0);
    typeText("x");
    EXPECT_EQ(textOf(one), "xfresh text");
}

TEST_F(Edit, FocusTellsTheParentAndHoldsTheTextInput) {
    HWND a = makeEdit("a");
    HWND b = makeEdit("b", ES_AUTOHSCROLL, RECT{20, 60, 220, 84});
    seen().clear();
    SetFocus(a);
    EXPECT_TRUE(screen->textInputOn());
    // One field loses the focus as the other gains it, so the loser must not switch the text input
    // off after the winner has switched it on.
    SetFocus(b);
    EXPECT_TRUE(screen->textInputOn()) << "the next field has it now";
    EXPECT_EQ(notifications(a), (std::vector<WORD>{EN_SETFOCUS, EN_KILLFOCUS}));
    EXPECT_EQ(notifications(b), std::vector<WORD>{EN_SETFOCUS});
    SetFocus(parent);
    EXPECT_FALSE(screen->textInputOn());
    SetFocus(a);
    // The field is destroyed while it holds the focus, and must give up the text input on this
    // path too.
    DestroyWindow(a);
    EXPECT_FALSE(screen->textInputOn()) << "a field destroyed with the focus lets go of the text input";
    EXPECT_EQ(SendMessageA(b, WM_GETDLGCODE, 0, 0), DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS);
}

// The parent may destroy the field when it hears of a change.
TEST_F(Edit, AChangeThatDestroysTheFieldIsSurvived) {
    HWND e = makeEdit("abc");
    SetFocus(e);
    // The handler runs inside the field's own handling of a typed character, since notifications
    // reach the parent by a direct call. When it returns, the window is gone, and the field's code
    // must not touch its state again. Returning true with a result in r marks the message as
    // handled.
    testsupport::overrides()[parent] = [&](HWND, UINT msg, WPARAM wp, LPARAM, LRESULT* r) {
        if (msg != WM_COMMAND || HIWORD(static_cast<DWORD_PTR>(wp)) != EN_CHANGE) return false;
        DestroyWindow(e);
        *r = 0;
        return true;
    };
    // The "x" destroys the field, so the "y" and the Backspace arrive with no field left to take
    // them.
    typeText("xy");
    press(VK_BACK);
    EXPECT_FALSE(IsWindow(e));
    // This test makes one field, so a count of 0 shows that its state was freed along with the
    // window.
    EXPECT_EQ(plat::ControlInstances<plat::EditControl>::liveCount(), 0u);
}

// ---- scrolling and the caret ------------------------------------------------------------------

TEST_F(Edit, OneLineScrollsSidewaysToKeepTheCaretInView) {
    HWND e = makeEdit("", ES_AUTOHSCROLL, RECT{20, 20, 100, 44});  // 74 pixels of text
    SetFocus(e);
    // The sideways scroll is read from the control's own object, and the drawn caret is checked
    // beside it, so that the number and the picture must agree.
    auto* state = plat::ControlInstances<plat::EditControl>::find(e);
    ASSERT_NE(state, nullptr);
    const std::string longText = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0";
    typeText(longText);
    EXPECT_EQ(textOf(e), longText) << "nothing is refused for the field's width";
    // 80 - 6 - 1 = 73: the last pixel of the text's room is kept for the caret. At the end of a
    // long text the caret is drawn at 3 + 73 = 76, the same column as 80 - 3 - 1.
    const int room = 80 - 2 * kTextLeft - 1;
    EXPECT_EQ(state->scrollX(), width(longText) - room) << "the caret at the right end";
    std::vector<int> caret = caretColumns(e);
    ASSERT_EQ(caret.size(), 1u);
    EXPECT_EQ(caret[0], 80 - kTextLeft - 1);

    press(VK_HOME);
    EXPECT_EQ(state->scrollX(), 0);
    caret = caretColumns(e);
    ASSERT_EQ(caret.size(), 1u);
    EXPECT_EQ(caret[0], kTextLeft);

    // Stepping right scrolls only once the caret would leave the field.
    int steps = 0;
    // Ends at the first step that scrolls; the limit of 100 keeps the loop finite if none does.
    // The checks below then hold the step to the exact place: the text up to this step is wider
    // than the room, and the text one step earlier still fits. Cutting by steps works because the
    // path is ASCII, one byte a character.
    while (state->scrollX() == 0 && steps < 100) {
        press(VK_RIGHT);
        ++steps;
    }
    EXPECT_GT(width(longText.substr(0, static_cast<std::size_t>(steps))), room);
    EXPECT_LE(width(longText.substr(0, static_cast<std::size_t>(steps - 1))), room);

    // Deleting back to a short text leaves no empty room on the left.
    press(VK_END);
    press('A', testsupport::kCtrl);
    typeText("short");
    EXPECT_EQ(state->scrollX(), 0);
    // The caret and the view go back to the start here, unlike after typing the same text, where
    // the view follows the caret to the right end.
    SetWindowTextA(e, longText.c_str());
    EXPECT_EQ(state->scrollX(), 0) << "a new text is shown from its start";
}

TEST_F(Edit, TheMousePlacesTheCaretAndDragsASelection) {
    const std::string text = "alpha beta gamma";
    HWND e = makeEdit(text.c_str());
    const int y = 12;
    click(e, kTextLeft + width("alpha"), y);
    EXPECT_EQ(GetFocus(), e);
    EXPECT_EQ(selection(e), std::make_pair(DWORD{5}, DWORD{5}));
    // Nearer the next boundary than this one: the next.
    click(e, kTextLeft + width("alpha b") - 1, y);
    // The click fell one pixel left of the boundary after "alpha b", so it is rounded to that
    // boundary, 7, and not cut down to 6.
    EXPECT_EQ(selection(e), std::make_pair(DWORD{7}, DWORD{7}));

    // Pressed at offset 6 and released at 10, which selects "beta". The queue is drained before
    // the move, so that the capture can be seen while the button is still down; with it the field
    // goes on hearing the mouse outside its own area.
    screen->injectMouseMove(screenPoint(e, kTextLeft + width("alpha "), y));
    screen->injectButton(1, true);
    drain();
    EXPECT_EQ(GetCapture(), e);
    moveTo(e, kTextLeft + width("alpha beta"), y);
    screen->injectButton(1, false);
    drain();
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(selection(e), std::make_pair(DWORD{6}, DWORD{10}));

    // Shift with a click extends from the anchor.
    screen->injectKey(VK_SHIFT, true);
    // 20 pixels past the end of the text counts as the end, 16. The anchor stays at 6, where the
    // drag began, so the selection grows from 6 to 10 into 6 to 16.
    click(e, kTextLeft + width("alpha beta gamma") + 20, y);
    screen->injectKey(VK_SHIFT, false);
    drain();
    EXPECT_EQ(selection(e), std::make_pair(DWORD{6}, DWORD{16}));
}

// ---- several lines ------------------------------------------------------------------------------

TEST_F(Edit, SeveralLinesWrapAtWordsAndScrollByLines) {
    const std::string text =
        "Line: /dev/ttyUSB0 refused: Permission denied. No permission: add yourself to the dialout group, then log "
        "in again. The camera is live at 25 pictures a second.";
    TEXTMETRICA tm{};
    ASSERT_TRUE(plat::FontMetrics(plat::SystemFont(), &tm));
    const int lh = tm.tmHeight;
    // Three lines of text show.
    HWND e = makeEdit(text.c_str(), ES_MULTILINE | ES_READONLY, RECT{20, 20, 180, 20 + 3 * lh + 2 * kTextLeft});
    const int lines = static_cast<int>(SendMessageA(e, EM_GETLINECOUNT, 0, 0));
    // The width to wrap at is 160 less the margins and less 7 pixels for the column of marks, 147
    // in all. Lines are counted with BreakLines itself, so this checks the width the field gives
    // it; the loop below checks the breaks.
    const std::vector<plat::LineSpan> expect =
        plat::BreakLines(text, 160 - 2 * kTextLeft - 7, [&](const std::string& s) { return width(s); });
    EXPECT_EQ(lines, static_cast<int>(expect.size()));
    // More than three lines are needed for there to be anything to scroll, and for expect[3]
    // further down to exist.
    ASSERT_GT(lines, 3);
    // No line of the field ends inside a word.
    for (const plat::LineSpan& l : expect)
        EXPECT_TRUE(l.end == text.size() || text[l.end] == ' ') << text.substr(l.begin, l.end - l.begin);

    drain();
    // The column of marks, inside the edge.
    auto markAt = [&](int y0, int y1) {
        // The sunken edge is drawn in the same shadow colour, so the search starts below it, and
        // callers stop 3 pixels above the bottom. The seven columns, 151 to 157, end inside the
        // two-pixel edge on the right.
        for (int y = std::max(y0, 3); y < y1; ++y)
            for (int x = 160 - 9; x < 160 - 2; ++x)
                if (pixel(e, x, y) == kShadow) return true;
        return false;
    };
    const int bottom = 3 * lh + 2 * kTextLeft;
    EXPECT_FALSE(markAt(0, bottom / 2)) << "nothing above: no mark at the top";
    EXPECT_TRUE(markAt(bottom / 2, bottom - 3)) << "more below: a mark at the bottom";

    SetFocus(e);
    press(VK_END, testsupport::kCtrl);
    // Three lines fit, so the view can go no further than having the last line at its foot.
    EXPECT_EQ(SendMessageA(e, EM_GETFIRSTVISIBLELINE, 0, 0), lines - 3);
    EXPECT_TRUE(markAt(0, bottom / 2));
    EXPECT_FALSE(markAt(bottom / 2, bottom - 3));
    press(VK_HOME, testsupport::kCtrl);
    EXPECT_EQ(SendMessageA(e, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
    // Down walks the caret; the view follows only once it leaves the view.
    press(VK_DOWN);
    press(VK_DOWN);
    EXPECT_EQ(SendMessageA(e, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
    press(VK_DOWN);
    EXPECT_EQ(SendMessageA(e, EM_GETFIRSTVISIBLELINE, 0, 0), 1);
    DWORD a = 0, b = 0;
    SendMessageA(e, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
    EXPECT_EQ(a, expect[3].begin) << "the caret at the start of the fourth line";
    press(VK_NEXT);
    // A page is the three lines that show: from 1 the view goes to 4, or stops at the last full
    // view if that comes first.
    EXPECT_EQ(SendMessageA(e, EM_GETFIRSTVISIBLELINE, 0, 0), std::min(lines - 3, 4));
    EXPECT_TRUE(SendMessageA(e, EM_LINESCROLL, 0, -100));
    EXPECT_EQ(SendMessageA(e, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
    typeText("x");
    EXPECT_EQ(GetWindowTextLengthA(e), static_cast<int>(text.size())) << "read-only";
}

TEST_F(Edit, LineBreaksInTheTextBreakLinesAndCountAsOneStep) {
    // Offsets count both bytes of "\r\n": the lines start at 0, 4 and 7, and the text ends at 9. A
    // lone "\n" breaks a line as well.
    HWND e = makeEdit("ab\r\ncd\nef", ES_MULTILINE, RECT{20, 20, 200, 100});
    EXPECT_EQ(SendMessageA(e, EM_GETLINECOUNT, 0, 0), 3);
    SetFocus(e);
    SendMessageA(e, EM_SETSEL, 2, 2);
    press(VK_RIGHT);
    EXPECT_EQ(selection(e), std::make_pair(DWORD{4}, DWORD{4})) << "over \\r\\n in one step";
    press(VK_LEFT);
    EXPECT_EQ(selection(e), std::make_pair(DWORD{2}, DWORD{2}));
    press(VK_DOWN);
    press(VK_DOWN);
    // The caret keeps its place at the end of a two-letter line: from 2 to 6 to 9.
    EXPECT_EQ(selection(e), std::make_pair(DWORD{9}, DWORD{9}));
    press(VK_HOME);
    EXPECT_EQ(selection(e), std::make_pair(DWORD{7}, DWORD{7}));
}

// ---- the look ------------------------------------------------------------------------------------

TEST_F(Edit, SunkenFieldWhiteWhenEditableGreyWhenReadOnlyAndSelectionOnlyWithTheFocus) {
    HWND editable = makeEdit("abc", ES_AUTOHSCROLL, RECT{20, 20, 120, 44});
    HWND readOnly = makeEdit("abc", ES_READONLY, RECT{20, 60, 120, 84});
    drain();
    // The edge is two pixels deep: on the upper left the shadow colour outside a darker one, on
    // the lower right white outside the face colour. In a field of 100 by 24 the last two pixels
    // down the diagonal are 98,22 and 99,23.
    for (HWND e : {editable, readOnly}) {
        EXPECT_EQ(pixel(e, 0, 0), kShadow);
        EXPECT_EQ(pixel(e, 1, 1), kDark);
        EXPECT_EQ(pixel(e, 99, 23), kWhite);
        EXPECT_EQ(pixel(e, 98, 22), kFace);
    }
    // Column 90 lies well to the right of "abc", so this reads the background and no letter.
    EXPECT_EQ(pixel(editable, 90, 12), kWhite);
    EXPECT_EQ(pixel(readOnly, 90, 12), kFace);

    // Counts inside the two-pixel edge, over 96 by 20 pixels.
    auto highlighted = [&](HWND e) {
        int n = 0;
        for (int y = 2; y < 22; ++y)
            for (int x = 2; x < 98; ++x) n += pixel(e, x, y) == kHighlight;
        return n;
    };
    SendMessageA(editable, EM_SETSEL, 0, -1);
    drain();
    EXPECT_EQ(highlighted(editable), 0) << "no selection shown without the focus";
    SetFocus(editable);
    drain();
    EXPECT_GT(highlighted(editable), 0);
    // Selecting all puts the caret after "c". It may be absent from the picture at this moment, so
    // no column at all is accepted, but a column at or before the end of "ab" is not.
    EXPECT_TRUE(caretColumns(editable).empty() || caretColumns(editable).front() > kTextLeft + width("ab"));
}

}  // namespace
