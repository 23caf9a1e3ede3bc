// The new controls in a dialog made from a template written and read back
// as the resources are: each class made from its ordinal, the dialog
// keyboard interface across them (Tab and Shift+Tab, access keys, the group
// box skipped, a field's text selected when the keyboard reaches it, Enter
// and Escape left to an open list), the pointer through a group box, and
// the group box's look.
#include <string>
#include <vector>

#include "tests/unit/support/ControlTestSupport.h"
#include "platform/controls/ComboBox.h"
#include "platform/controls/ControlInstances.h"
#include "platform/resource/DialogTemplateParser.h"
#include "platform/resource/DialogTemplateWriter.h"

using plat::DialogItem;
using plat::NameOrOrdinal;
using testsupport::ControlScreenTest;
using testsupport::kAlt;
using testsupport::kShift;

namespace {

// The ids start at 10 because commandsFor tells commands apart by id: IDOK is 1 and IDCANCEL is 2,
// and a control sharing either number could be counted as that button.
constexpr int kMountLabel = 10, kMount = 11, kPathLabel = 12, kPath = 13, kStateBox = 14, kState = 15, kHint = 16;
constexpr const char* kDialogClass = "ControlsTestDialog";

// DialogProc is a plain function with no way to reach the fixture, so what it hears is kept in a
// function static. The list outlives a test, which is why SetUp clears it.
std::vector<WPARAM>& commands() {
    static std::vector<WPARAM> c;
    return c;
}

// Serves as the window class's own procedure, so it hands messages on to DefDlgProcA itself. TRUE
// for WM_INITDIALOG leaves the dialog to put the focus on the first tab stop, and several tests
// start from there.
LRESULT DialogProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_INITDIALOG) return TRUE;
    if (msg == WM_COMMAND) commands().push_back(wp);
    return DefDlgProcA(hwnd, msg, wp, lp);
}

// The order of the items carries meaning: it is the Tab order, and a label's access key goes to
// the control after it. WS_GROUP starts one group at the combo box and another at OK; the second
// runs to the end and so holds OK, Cancel and the hint.
plat::DialogTemplate DevicesLikeTemplate() {
    const auto kStatic = NameOrOrdinal::fromOrdinal(DLG_CLASS_STATIC);
    const auto kButton = NameOrOrdinal::fromOrdinal(DLG_CLASS_BUTTON);
    const auto kEdit = NameOrOrdinal::fromOrdinal(DLG_CLASS_EDIT);
    const auto kCombo = NameOrOrdinal::fromOrdinal(DLG_CLASS_COMBOBOX);
    const auto text = [](const char* s) { return NameOrOrdinal::fromString(s); };
    const DWORD child = WS_CHILD | WS_VISIBLE;
    plat::DialogTemplate t;
    t.form = plat::DialogTemplateForm::Extended;
    // DS_SETFONT says that the template carries a font; without it the size and face set below
    // would have no place in the written form.
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
    t.cx = 200;
    t.cy = 110;
    t.caption = "Devices";
    t.font.pointSize = 9;
    t.font.face = "\xE5\xAE\x8B\xE4\xBD\x93";
    t.windowClass = NameOrOrdinal::fromString(kDialogClass);
    // The path is 8 bytes long, the '&' among them, and the selection checks count on that. The
    // read-only field lies wholly inside the group box, 12 to 188 across within 7 to 193 and 54 to
    // 78 down within 42 to 82, so a click on it also falls within the box's rectangle.
    t.items = {
        DialogItem(kStatic, kMountLabel, 7, 7, 60, 8, child | SS_LEFT, text("&Mount line:")),
        DialogItem(kCombo, kMount, 70, 5, 120, 80, child | CBS_DROPDOWNLIST | WS_TABSTOP | WS_GROUP, text("")),
        DialogItem(kStatic, kPathLabel, 7, 25, 60, 8, child | SS_LEFT, text("&Path:")),
        DialogItem(kEdit, kPath, 70, 23, 120, 14, child | ES_AUTOHSCROLL | WS_TABSTOP, text("/dev/a&x")),
        // A tab stop by mistake: a group box never takes the focus.
        DialogItem(kButton, kStateBox, 7, 42, 186, 40, child | BS_GROUPBOX | WS_TABSTOP, text("&State")),
        DialogItem(kEdit, kState, 12, 54, 176, 24, child | ES_MULTILINE | ES_READONLY | WS_TABSTOP,
                   text("open, 2400 bit/s, 8 data bits")),
        DialogItem(kButton, IDOK, 80, 88, 50, 14, child | BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, text("OK")),
        DialogItem(kButton, IDCANCEL, 140, 88, 50, 14, child | WS_TABSTOP, text("Cancel")),
        // In the buttons' group: a label the arrows pass over.
        DialogItem(kStatic, kHint, 7, 100, 60, 8, child | SS_LEFT, text("Hint")),
    };
    return t;
}

class DialogControls : public ControlScreenTest {
protected:
    // The class has to be registered before the template that names it becomes a window. An ASSERT
    // that fails here ends SetUp, and gtest then skips the test body, so no test runs with a null
    // dlg.
    void SetUp() override {
        ControlScreenTest::SetUp();
        WNDCLASSA wc{};
        wc.lpfnWndProc = DialogProc;
        wc.lpszClassName = kDialogClass;
        // A system colour index plus one stands for that colour's brush; the added one keeps index
        // 0 apart from "no brush".
        wc.hbrBackground = COLOR_3DFACE + 1;
        RegisterClassA(&wc);
        commands().clear();
        // As the resources carry it: written, then read back.
        std::string error;
        auto bytes = plat::DialogTemplateWriter::write(DevicesLikeTemplate(), &error);
        ASSERT_TRUE(bytes) << error;
        auto parsed = plat::DialogTemplateParser::parse(plat::ResourceSpan{bytes->data(), bytes->size()}, &error);
        ASSERT_TRUE(parsed) << error;
        dlg = plat::CreateDialogFromTemplate(*parsed, 9100, nullptr, 0);
        ASSERT_TRUE(dlg);
        ShowWindow(dlg, SW_SHOW);
        // Adding strings selects none of them, so the tests begin with three items, numbered 0 to
        // 2, and no selection.
        for (const char* s : {"/dev/ttyS0", "/dev/ttyUSB0", "None"})
            SendMessageA(item(kMount), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
        pump();
    }

    HWND item(int id) const { return GetDlgItem(dlg, id); }
    // Every message through the dialog keyboard interface, as a modal run does.
    void pump() {
        MSG m;
        // PeekMessageA returns at once when the queue is empty, where GetMessageA would wait for
        // ever. The limit of 1000 stops a window that keeps posting to itself from hanging the
        // test.
        for (int n = 0; n < 1000 && PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE); ++n) {
            if (m.message == WM_QUIT) break;
            // A message the dialog has taken must not be dispatched again, or a key such as Tab
            // would be acted on twice.
            if (!IsDialogMessageA(dlg, &m)) {
                TranslateMessage(&m);
                DispatchMessageA(&m);
            }
        }
    }
    // Sends one whole stroke: modifiers down, the key down and up, modifiers up in reverse order.
    // Bit i of mods stands for held[i], so the order of that array must match the kShift, kCtrl
    // and kAlt bits. Messages are pumped after the last release, so a caller sees the state once
    // the stroke is over.
    void key(UINT vk, int mods = 0) {
        const UINT held[] = {VK_SHIFT, VK_CONTROL, VK_MENU};
        const bool alt = (mods & kAlt) != 0;
        for (int i = 0; i < 3; ++i)
            if (mods & (1 << i)) screen->injectKey(held[i], true, false, alt);
        screen->injectKey(vk, true, false, alt);
        screen->injectKey(vk, false, false, alt);
        for (int i = 2; i >= 0; --i)
            if (mods & (1 << i)) screen->injectKey(held[i], false, false, false);
        pump();
    }
    int focusId() const { return GetFocus() ? GetDlgCtrlID(GetFocus()) : -1; }
    std::pair<DWORD, DWORD> selection(int id) const {
        DWORD a = 0, b = 0;
        SendMessageA(item(id), EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
        return {a, b};
    }
    std::string textOf(int id) const {
        char buf[256] = {};
        GetWindowTextA(item(id), buf, sizeof buf);
        return buf;
    }
    // BN_CLICKED is 0, the same high word that a dialog's Enter and Escape commands carry, so this
    // counts a button pressed by either way. Other notifications from the same id are left out.
    int commandsFor(int id) const {
        int n = 0;
        for (WPARAM wp : commands())
            n += LOWORD(static_cast<DWORD_PTR>(wp)) == id && HIWORD(static_cast<DWORD_PTR>(wp)) == BN_CLICKED;
        return n;
    }

    HWND dlg = nullptr;
};

TEST_F(DialogControls, EveryClassIsMadeFromItsOrdinal) {
    EXPECT_EQ(SendMessageA(item(kMount), WM_GETDLGCODE, 0, 0), DLGC_WANTARROWS | DLGC_WANTCHARS);
    // Neither edit field asks for Tab or for all keys, not even the one with several lines; that
    // is what lets Tab and Enter go on to the dialog.
    EXPECT_EQ(SendMessageA(item(kPath), WM_GETDLGCODE, 0, 0), DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS);
    EXPECT_EQ(SendMessageA(item(kState), WM_GETDLGCODE, 0, 0), DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS);
    // The group box comes from the button ordinal as OK does, but it answers as a static, which
    // tells the dialog not to treat it as a button.
    EXPECT_EQ(SendMessageA(item(kStateBox), WM_GETDLGCODE, 0, 0), DLGC_STATIC);
    EXPECT_EQ(SendMessageA(item(IDOK), WM_GETDLGCODE, 0, 0), DLGC_BUTTON | DLGC_DEFPUSHBUTTON);
    EXPECT_EQ(textOf(kPath), "/dev/a&x");
    EXPECT_EQ(SendMessageA(item(kMount), CB_GETCOUNT, 0, 0), 3);
    // The combo box asked for 80 units, the list's room with it: it keeps
    // the field's height, and the dialog's font.
    const HFONT font = reinterpret_cast<HFONT>(SendMessageA(dlg, WM_GETFONT, 0, 0));
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageA(item(kMount), WM_GETFONT, 0, 0)), font);
    TEXTMETRICA tm{};
    ASSERT_TRUE(plat::FontMetrics(font, &tm));
    RECT rc{};
    GetClientRect(item(kMount), &rc);
    EXPECT_EQ(rc.bottom, tm.tmHeight + 8);
}

TEST_F(DialogControls, TabAndShiftTabWalkTheTabStopsPastTheGroupBox) {
    EXPECT_EQ(focusId(), kMount) << "the first tab stop has the focus";
    // The walk starts on the combo box and wraps from Cancel back to it. The group box is missing
    // from the list although its style has WS_TABSTOP. Ending on the path field leaves its
    // selection ready for the check that follows.
    const std::vector<int> forward = {kPath, kState, IDOK, IDCANCEL, kMount, kPath};
    for (int want : forward) {
        key(VK_TAB);
        EXPECT_EQ(focusId(), want);
    }
    // Reached from the keyboard, a field has all its text selected.
    EXPECT_EQ(selection(kPath), std::make_pair(DWORD{0}, DWORD{8}));
    const std::vector<int> backward = {kMount, IDCANCEL, IDOK, kState, kPath};
    for (int want : backward) {
        key(VK_TAB, kShift);
        EXPECT_EQ(focusId(), want);
    }
    EXPECT_EQ(commandsFor(IDOK) + commandsFor(IDCANCEL), 0);

    // The arrows move within the buttons' group, past its label.
    SetFocus(item(IDOK));
    // Starting from OK, Right goes to Cancel, and Right again passes over the hint and wraps to
    // OK. Left from OK wraps backwards over the hint to Cancel. Down and Up act as Right and Left.
    const std::vector<std::pair<UINT, int>> arrows = {
        {VK_RIGHT, IDCANCEL}, {VK_RIGHT, IDOK}, {VK_LEFT, IDCANCEL}, {VK_DOWN, IDOK}, {VK_UP, IDCANCEL}};
    for (auto [vk, want] : arrows) {
        key(vk);
        EXPECT_EQ(focusId(), want) << "arrow " << vk;
    }
}

TEST_F(DialogControls, AccessKeysOfLabelsAndTheGroupBoxMoveTheFocusOn) {
    // The label cannot take the focus itself, so its key moves on to the field that follows it in
    // the template.
    key('P', kAlt);
    EXPECT_EQ(focusId(), kPath);
    EXPECT_EQ(selection(kPath), std::make_pair(DWORD{0}, DWORD{8}));
    key('S', kAlt);
    EXPECT_EQ(focusId(), kState) << "the group box's key: the first tab stop inside it";
    key('M', kAlt);
    EXPECT_EQ(focusId(), kMount);
    // A field's text has no access key, even with an '&' in it; and Alt's
    // letter types nothing into the field.
    key('P', kAlt);
    // Injected by hand, since the text must arrive while Alt and X are still down, which key
    // cannot do. The path field was just reached by its access key with its text selected, so an
    // "x" let through would replace the whole path and be noticed.
    screen->injectKey(VK_MENU, true, false, true);
    screen->injectKey('X', true, false, true);
    screen->injectText("x", true);
    screen->injectKey('X', false, false, true);
    screen->injectKey(VK_MENU, false);
    pump();
    EXPECT_EQ(focusId(), kPath);
    EXPECT_EQ(textOf(kPath), "/dev/a&x");
}

TEST_F(DialogControls, TypingGoesToTheFieldAndEnterAndEscapeToTheDialog) {
    key(VK_TAB);
    ASSERT_EQ(focusId(), kPath);
    ASSERT_TRUE(screen->textInputOn());
    // The letter key comes with text that differs from it: the field must take the text and add no
    // "p" for the key. The Tab above selected the old path, so the new one replaces it.
    screen->injectKey('P', true);
    screen->injectText("/dev/pts/3");
    screen->injectKey('P', false);
    pump();
    EXPECT_EQ(textOf(kPath), "/dev/pts/3") << "the typed text replaced the selected one";
    // Left puts the caret between the last '/' and the '3', so Backspace removes the slash and not
    // the digit.
    key(VK_LEFT);
    key(VK_BACK);
    EXPECT_EQ(textOf(kPath), "/dev/pts3") << "the arrows stay in the field";
    EXPECT_EQ(focusId(), kPath);
    key(VK_RETURN);
    EXPECT_EQ(commandsFor(IDOK), 1) << "Enter is the default button's";
    key(VK_ESCAPE);
    EXPECT_EQ(commandsFor(IDCANCEL), 1);
}

TEST_F(DialogControls, AnOpenListTakesEnterAndEscapeFromTheDialog) {
    ASSERT_EQ(focusId(), kMount);
    HWND combo = item(kMount);
    key(VK_DOWN, kAlt);
    ASSERT_TRUE(SendMessageA(combo, CB_GETDROPPEDSTATE, 0, 0));
    key(VK_DOWN);  // from the first item, highlighted while nothing is selected
    key(VK_RETURN);
    EXPECT_FALSE(SendMessageA(combo, CB_GETDROPPEDSTATE, 0, 0));
    EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(commandsFor(IDOK), 0) << "Enter chose in the list, and pressed no button";
    // If F4 had not opened the list, the Escape after it would reach the dialog and the IDCANCEL
    // count below would be 1.
    key(VK_F4);
    key(VK_ESCAPE);
    EXPECT_FALSE(SendMessageA(combo, CB_GETDROPPEDSTATE, 0, 0));
    EXPECT_EQ(commandsFor(IDCANCEL), 0);
    // Closed, the arrows change the selection and stay in the box.
    key(VK_DOWN);
    EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(focusId(), kMount);
    // Two changes are expected: Enter moved the selection from none to item 1, and Down on the
    // closed box moved it from 1 to 2. The list left with Escape adds none.
    int changes = 0;
    for (WPARAM wp : commands())
        changes += LOWORD(static_cast<DWORD_PTR>(wp)) == kMount && HIWORD(static_cast<DWORD_PTR>(wp)) == CBN_SELCHANGE;
    EXPECT_EQ(changes, 2);
    key(VK_ESCAPE);
    EXPECT_EQ(commandsFor(IDCANCEL), 1);
}

TEST_F(DialogControls, ThePointerPassesThroughTheGroupBoxAndItsFrameLeavesItsInsideAlone) {
    HWND state = item(kState);
    RECT r{};
    GetWindowRect(state, &r);
    screen->injectMouseMove(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    screen->injectButton(1, true);
    screen->injectButton(1, false);
    pump();
    EXPECT_EQ(focusId(), kState) << "the click reached the field inside the frame";

    // The frame repainted alone leaves the field inside it as it was.
    HWND box = item(kStateBox);
    RECT br{};
    GetWindowRect(box, &br);
    // Rectangles here are in screen coordinates and the surface starts at the dialog's client
    // corner, so o is taken off before a pixel is read.
    POINT o{0, 0};
    ClientToScreen(dlg, &o);
    const plat::Surface* s = screen->surface(dlg);
    auto inside = [&] {
        std::vector<std::uint32_t> px;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) px.push_back(s->pixel(x - o.x, y - o.y));
        return px;
    };
    const std::vector<std::uint32_t> before = inside();
    // Only the box is invalidated, with its background to be erased, and it gets a longer caption.
    // If its painting filled the whole rectangle, the field's pixels would change, since nothing
    // here asks the field to repaint.
    InvalidateRect(box, nullptr, TRUE);
    SetWindowTextA(box, "&Mount state");
    pump();
    EXPECT_EQ(inside(), before);

    // The etched line: shadow over highlight, broken by the caption.
    TEXTMETRICA tm{};
    plat::FontMetrics(reinterpret_cast<HFONT>(SendMessageA(dlg, WM_GETFONT, 0, 0)), &tm);
    // The top line runs at half the caption's height, not at the box's upper edge. It is read 10
    // pixels in from the right, away from the caption, and once more 9 pixels from the left, where
    // the caption's gap must be.
    const int lineY = br.top - o.y + tm.tmHeight / 2;
    const int right = br.right - o.x - 10;
    EXPECT_EQ(s->pixel(right, lineY), 0x808080u);
    EXPECT_EQ(s->pixel(right, lineY + 1), 0xFFFFFFu);
    EXPECT_EQ(s->pixel(br.left - o.x, (br.top + br.bottom) / 2 - o.y), 0x808080u);
    EXPECT_EQ(s->pixel(br.left - o.x + 1, (br.top + br.bottom) / 2 - o.y), 0xFFFFFFu);
    EXPECT_NE(s->pixel(br.left - o.x + 9, lineY), 0x808080u) << "the caption breaks the line";
}

}  // namespace
