// The drop-down list on the in-memory screen: its messages, its keys with
// the list closed and open, the open list's mouse, the notifications (the
// selection change once per change and never for a message), the height it
// takes, where the list opens, and a long item cut with "...".
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/unit/support/ControlTestSupport.h"
#include "platform/controls/ComboBox.h"
#include "platform/controls/ControlInstances.h"
#include "platform/controls/TextMeasure.h"
#include "platform/text/TextFit.h"

using testsupport::ControlScreenTest;
using testsupport::kAlt;
using testsupport::seen;

namespace {

// Fixture for the tests below. Its helpers question the control through window messages, as a
// dialog would, except list(), which reaches the live ComboBox object behind the window handle.
// The boxes are children of the base fixture's parent, and seen() holds the messages recorded so
// far, so a test clears it once its setup is done and then counts notifications from zero.
class Combo : public ControlScreenTest {
protected:
    // The rectangle's height is the room asked for the open list, not the height of the field: 20
    // to 150 asks for 130 pixels. Items go in by CB_ADDSTRING, so they keep the given order unless
    // the style has CBS_SORT. A style passed here replaces the default, so it must name
    // CBS_DROPDOWNLIST again.
    HWND makeCombo(const std::vector<std::string>& items, DWORD style = CBS_DROPDOWNLIST,
                   RECT r = RECT{20, 20, 220, 150}, int id = 100) {
        HWND c = makeControl("ComboBox", WS_TABSTOP | style, "", r, id);
        for (const std::string& s : items) SendMessageA(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s.c_str()));
        return c;
    }
    std::string item(HWND c, int i) const {
        // CB_GETLBTEXT is not told how big the buffer is, so the length is asked first and one
        // byte more is set aside for the closing zero, which the last resize drops. A bad index
        // gives CB_ERR, a negative value, and returns before a buffer is made.
        const LRESULT n = SendMessageA(c, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
        if (n < 0) return "<none>";
        std::string s(static_cast<std::size_t>(n) + 1, '\0');
        SendMessageA(c, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(s.data()));
        s.resize(static_cast<std::size_t>(n));
        return s;
    }
    std::vector<std::string> items(HWND c) const {
        std::vector<std::string> out;
        for (int i = 0; i < SendMessageA(c, CB_GETCOUNT, 0, 0); ++i) out.push_back(item(c, i));
        return out;
    }
    std::string shown(HWND c) const {
        // The text is the window's own, not read from the item list, so it can be compared with
        // the selected item. More than 255 bytes would arrive cut.
        char buf[256] = {};
        GetWindowTextA(c, buf, sizeof buf);
        return buf;
    }
    int selected(HWND c) const { return static_cast<int>(SendMessageA(c, CB_GETCURSEL, 0, 0)); }
    const plat::DropDownList* list(HWND c) const {
        // Null means a closed list, and also a window with no ComboBox object. The pointer serves
        // only while the list is open, so a test that must ask about the list's window after
        // closing keeps its HWND beforehand.
        const plat::ComboBox* box = plat::ControlInstances<plat::ComboBox>::find(c);
        return box ? box->list() : nullptr;
    }
    // A row of the open list, in the list's client coordinates.
    POINT rowPoint(HWND c, int row) const {
        // A row is the font's height plus 2, the first one starts below a 1-pixel border, and half
        // a row more lands in the middle. With a font 16 high, row 2 gives y = 1 + 2 * 18 + 9 =
        // 46.
        TEXTMETRICA tm{};
        plat::FontMetrics(plat::SystemFont(), &tm);
        return POINT{20, 1 + row * (tm.tmHeight + 2) + (tm.tmHeight + 2) / 2};
    }
};

// Four items, so index 3 is the last. The expected indices in the key, click and geometry tests
// depend on this count.
const std::vector<std::string> kDevices = {"/dev/ttyS0", "/dev/ttyUSB0 (FTDI FT232R)", "/dev/ttyACM0", "None"};

// ---- messages ----------------------------------------------------------------------------------

TEST_F(Combo, MessagesKeepItemsDataAndSelectionAndNeverNotify) {
    // The box starts empty so that the index each message returns can be checked from 0 upwards.
    HWND c = makeCombo({});
    seen().clear();
    EXPECT_EQ(SendMessageA(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("b")), 0);
    EXPECT_EQ(SendMessageA(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("d")), 1);
    EXPECT_EQ(SendMessageA(c, CB_INSERTSTRING, 0, reinterpret_cast<LPARAM>("a")), 0);
    // Index -1 appends: after "a", "b", "d" the new item lands at 3. Index 2 on the next line then
    // puts "c" between "b" and "d", while 9 lies past the end and adds nothing.
    EXPECT_EQ(SendMessageA(c, CB_INSERTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("e")), 3);
    EXPECT_EQ(SendMessageA(c, CB_INSERTSTRING, 2, reinterpret_cast<LPARAM>("c")), 2);
    EXPECT_EQ(SendMessageA(c, CB_INSERTSTRING, 9, reinterpret_cast<LPARAM>("x")), CB_ERR);
    EXPECT_EQ(items(c), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    EXPECT_EQ(SendMessageA(c, CB_GETCOUNT, 0, 0), 5);

    EXPECT_EQ(selected(c), CB_ERR);
    EXPECT_EQ(SendMessageA(c, CB_SETCURSEL, 3, 0), 3);
    EXPECT_EQ(shown(c), "d") << "the window text is the selected item";
    EXPECT_EQ(SendMessageA(c, CB_INSERTSTRING, 0, reinterpret_cast<LPARAM>("0")), 0);
    EXPECT_EQ(selected(c), 4) << "an item inserted before the selection moves it along";
    // Deleting returns the number of items left. The list is now 0, a, b, c, d, e with "d"
    // selected at 4; taking out "a" leaves five items and moves the selection to 3, still on "d".
    EXPECT_EQ(SendMessageA(c, CB_DELETESTRING, 1, 0), 5);
    EXPECT_EQ(selected(c), 3);
    EXPECT_EQ(SendMessageA(c, CB_DELETESTRING, 3, 0), 4);
    EXPECT_EQ(selected(c), CB_ERR) << "the selected item deleted: nothing selected";
    EXPECT_EQ(shown(c), "");
    // Four items are left, so index 4 is the first one past the end.
    EXPECT_EQ(SendMessageA(c, CB_DELETESTRING, 4, 0), CB_ERR);
    EXPECT_EQ(SendMessageA(c, CB_SETCURSEL, 7, 0), CB_ERR);
    EXPECT_EQ(SendMessageA(c, CB_SETCURSEL, 1, 0), 1);
    // Clearing the selection with -1 also returns CB_ERR, so the result can't be told from a
    // failure. Index 1 is selected first so that the next line can see the selection really go.
    EXPECT_EQ(SendMessageA(c, CB_SETCURSEL, static_cast<WPARAM>(-1), 0), CB_ERR);
    EXPECT_EQ(selected(c), CB_ERR);

    EXPECT_EQ(SendMessageA(c, CB_SETITEMDATA, 2, 0x1234), 0);
    EXPECT_EQ(SendMessageA(c, CB_GETITEMDATA, 2, 0), 0x1234);
    // An item whose data was not set reads as 0, so CB_ERR for a bad index stays distinct from it.
    EXPECT_EQ(SendMessageA(c, CB_GETITEMDATA, 0, 0), 0);
    EXPECT_EQ(SendMessageA(c, CB_SETITEMDATA, 9, 1), CB_ERR);
    EXPECT_EQ(SendMessageA(c, CB_GETITEMDATA, 9, 0), CB_ERR);
    EXPECT_EQ(SendMessageA(c, CB_GETLBTEXTLEN, 9, 0), CB_ERR);
    EXPECT_EQ(SendMessageA(c, CB_GETLBTEXT, 9, 0), CB_ERR);

    EXPECT_EQ(SendMessageA(c, CB_RESETCONTENT, 0, 0), 0);
    EXPECT_EQ(SendMessageA(c, CB_GETCOUNT, 0, 0), 0);
    EXPECT_EQ(selected(c), CB_ERR);
    EXPECT_EQ(notified(c, CBN_SELCHANGE), 0) << "no message is the operator's change";
}

TEST_F(Combo, FindingIgnoresTheCaseOfAsciiLettersAndGoesRoundFromTheStart) {
    // Items 0 and 1 differ only in the case of their letters, so a search that ignores case
    // matches both, and the starting index decides which one is found.
    HWND c = makeCombo({"/dev/ttyUSB0", "/dev/ttyusb0", "/dev/ttyS0", "串口 \xE4\xB8\x80"});
    struct Case {
        UINT msg;
        // The search begins behind this index and -1 begins at item 0. After 1, the exact search
        // passes items 2 and 3, goes round and finds 0.
        WPARAM after;
        const char* text;
        LRESULT want;
    } cases[] = {
        {CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), "/DEV/TTYUSB0", 0},
        {CB_FINDSTRINGEXACT, 0, "/dev/ttyUSB0", 1},
        {CB_FINDSTRINGEXACT, 1, "/dev/ttyUSB0", 0},
        {CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), "/dev/tty", CB_ERR},
        {CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), "串口 \xE4\xB8\x80", 3},
        {CB_FINDSTRING, static_cast<WPARAM>(-1), "/dev/ttys", 2},
        {CB_FINDSTRING, 2, "/dev/tty", 0},
        {CB_FINDSTRING, static_cast<WPARAM>(-1), "串", 3},
    };
    for (const Case& k : cases)
        EXPECT_EQ(SendMessageA(c, k.msg, k.after, reinterpret_cast<LPARAM>(k.text)), k.want)
            << k.text << " after " << k.after;

    // Sorting ignores case too, and equal items keep the order they were added in: "beta" came
    // before "Beta" and stays before it.
    HWND sorted = makeCombo({"beta", "Alpha", "gamma", "alpha2", "Beta"}, CBS_DROPDOWNLIST | CBS_SORT,
                            RECT{20, 200, 220, 300}, 101);
    EXPECT_EQ(items(sorted), (std::vector<std::string>{"Alpha", "alpha2", "beta", "Beta", "gamma"}));
}

// ---- keys ---------------------------------------------------------------------------------------

struct KeyCase {
    const char* what;
    // Given to CB_SETCURSEL, where -1 leaves nothing selected.
    int before;
    std::vector<std::pair<UINT, int>> keys;  // key, modifiers
    int after;
    // The number of CBN_SELCHANGE notifications, which can differ from the number of keys: Down
    // twice at the last item gives 0.
    int changes;
};

TEST_F(Combo, ClosedArrowsChangeTheSelectionTellingOncePerChange) {
    // The last case ends where it began, 1 to 0 to 1, yet expects two notifications, so each move
    // must be told as it happens. Page Down from 0 would pass the end of four items, so it stops
    // at 3 and counts as one change.
    const std::vector<KeyCase> cases = {
        {"Down from none selects the first", -1, {{VK_DOWN, 0}}, 0, 1},
        {"Down, Down", 0, {{VK_DOWN, 0}, {VK_DOWN, 0}}, 2, 2},
        {"Right is Down", 0, {{VK_RIGHT, 0}}, 1, 1},
        {"Up at the first changes nothing", 0, {{VK_UP, 0}}, 0, 0},
        {"Down at the last changes nothing", 3, {{VK_DOWN, 0}, {VK_DOWN, 0}}, 3, 0},
        {"Left is Up", 2, {{VK_LEFT, 0}}, 1, 1},
        {"End and Home", 1, {{VK_END, 0}, {VK_HOME, 0}}, 0, 2},
        {"PgDn goes a page, held at the last", 0, {{VK_NEXT, 0}}, 3, 1},
        {"Up and back Down: two changes", 1, {{VK_UP, 0}, {VK_DOWN, 0}}, 1, 2},
    };
    for (const KeyCase& k : cases) {
        SCOPED_TRACE(k.what);
        HWND c = makeCombo(kDevices);
        SendMessageA(c, CB_SETCURSEL, static_cast<WPARAM>(k.before), 0);
        SetFocus(c);
        // What creating and focusing the box queued is delivered before the record is cleared, so
        // that only the keys below are counted.
        drain();
        seen().clear();
        for (auto [vk, mods] : k.keys) press(vk, mods);
        EXPECT_EQ(selected(c), k.after);
        EXPECT_EQ(notified(c, CBN_SELCHANGE), k.changes);
        EXPECT_EQ(list(c), nullptr) << "the list stays closed";
        EXPECT_EQ(notified(c, CBN_DROPDOWN), 0);
        DestroyWindow(c);
    }
}

TEST_F(Combo, ATypedCharacterSelectsTheNextItemStartingWithIt) {
    // Each press searches on from the selected item: none to 1, 1 to 2, then round to 1. 'B' finds
    // "bravo" as well, so case does not matter. 'Z' matches nothing and keeps the selection, hence
    // three changes for four keys.
    HWND c = makeCombo({"alpha", "Beta", "bravo", "charlie"});
    SetFocus(c);
    press('B');
    EXPECT_EQ(selected(c), 1);
    press('B');
    EXPECT_EQ(selected(c), 2);
    press('B');
    EXPECT_EQ(selected(c), 1) << "round again";
    press('Z');
    EXPECT_EQ(selected(c), 1);
    EXPECT_EQ(notified(c, CBN_SELCHANGE), 3);
}

struct OpenCase {
    const char* what;
    UINT openVk;
    int openMods;
    // Pressed without modifiers while the list is open; they move the highlight and leave the
    // selection alone until the list closes.
    std::vector<UINT> whileOpen;
    UINT closeVk;
    int closeMods;
    int after;     // the selection after (it was 1)
    WORD endCode;  // CBN_SELENDOK or CBN_SELENDCANCEL
};

TEST_F(Combo, TheListOpensMovesItsHighlightAndClosesWithOrWithoutAChoice) {
    // Each case starts at selection 1. F4, Down, Down takes the highlight to 3 and the second F4
    // accepts it. Home takes it to 0, but Escape drops that and 1 stays. Enter without a move
    // accepts 1 again, which is a choice but not a change.
    const std::vector<OpenCase> cases = {
        {"Alt+Down, Down, Enter", VK_DOWN, kAlt, {VK_DOWN}, VK_RETURN, 0, 2, CBN_SELENDOK},
        {"F4, Down, Down, F4", VK_F4, 0, {VK_DOWN, VK_DOWN}, VK_F4, 0, 3, CBN_SELENDOK},
        {"Alt+Down, Up, Alt+Up", VK_DOWN, kAlt, {VK_UP}, VK_UP, kAlt, 0, CBN_SELENDOK},
        {"Alt+Down, Home, Escape", VK_DOWN, kAlt, {VK_HOME}, VK_ESCAPE, 0, 1, CBN_SELENDCANCEL},
        {"F4 and Enter on the selection", VK_F4, 0, {}, VK_RETURN, 0, 1, CBN_SELENDOK},
    };
    for (const OpenCase& k : cases) {
        SCOPED_TRACE(k.what);
        HWND c = makeCombo(kDevices);
        SendMessageA(c, CB_SETCURSEL, 1, 0);
        SetFocus(c);
        drain();
        seen().clear();
        press(k.openVk, k.openMods);
        ASSERT_NE(list(c), nullptr) << "open";
        // Kept now because list(c) is null once the list has closed, and the window's end is
        // checked after that.
        const HWND listWindow = list(c)->window();
        EXPECT_TRUE(IsWindowVisible(listWindow));
        EXPECT_EQ(GetCapture(), listWindow);
        EXPECT_EQ(GetFocus(), c) << "the keys stay with the box";
        EXPECT_TRUE(SendMessageA(c, CB_GETDROPPEDSTATE, 0, 0));
        EXPECT_EQ(list(c)->highlighted(), 1) << "the selection highlighted";
        EXPECT_EQ(notifications(c), std::vector<WORD>{CBN_DROPDOWN});
        for (UINT vk : k.whileOpen) press(vk);
        EXPECT_EQ(selected(c), 1) << "moving the highlight changes no selection";
        EXPECT_EQ(notified(c, CBN_SELCHANGE), 0);
        press(k.closeVk, k.closeMods);
        EXPECT_EQ(list(c), nullptr);
        EXPECT_FALSE(IsWindow(listWindow));
        EXPECT_EQ(GetCapture(), nullptr);
        EXPECT_EQ(selected(c), k.after);
        // The order matters as well as the set: the list tells how it ended, then that it closed,
        // and only then that the selection changed. The last one is left out when the chosen item
        // was already selected.
        std::vector<WORD> want{CBN_DROPDOWN, k.endCode, CBN_CLOSEUP};
        if (k.after != 1) want.push_back(CBN_SELCHANGE);
        EXPECT_EQ(notifications(c), want);
        DestroyWindow(c);
    }
}

TEST_F(Combo, TheListTakesClicksAndACancellingClickOutside) {
    HWND c = makeCombo(kDevices);
    SendMessageA(c, CB_SETCURSEL, 0, 0);
    drain();
    seen().clear();
    // A click on the box opens the list below it, as wide as the box.
    click(c, 100, 10);
    ASSERT_NE(list(c), nullptr);
    EXPECT_EQ(GetFocus(), c);
    HWND l = list(c)->window();
    RECT box{}, lr{};
    GetWindowRect(c, &box);
    GetClientRect(l, &lr);
    // GetClientRect gives only a size, so the list's corner is turned into screen coordinates
    // before it is compared with the box's window rectangle.
    POINT origin{0, 0};
    ClientToScreen(l, &origin);
    EXPECT_EQ(origin.y, box.bottom);
    EXPECT_EQ(origin.x, box.left);
    EXPECT_EQ(lr.right, plat::RectWidth(box));
    EXPECT_EQ(list(c)->rows(), 4) << "all four items fit the height asked for";

    // Over row 2, then a click there chooses it.
    const POINT row2 = rowPoint(c, 2);
    // Moving without a button held already highlights the row; the selection waits for the click.
    moveTo(l, row2.x, row2.y);
    EXPECT_EQ(list(c)->highlighted(), 2);
    click(l, row2.x, row2.y);
    EXPECT_EQ(list(c), nullptr);
    EXPECT_EQ(selected(c), 2);
    EXPECT_EQ(shown(c), "/dev/ttyACM0");
    EXPECT_EQ(notified(c, CBN_SELCHANGE), 1);

    // Opened again, a click outside both closes it and chooses nothing.
    click(c, 100, 10);
    ASSERT_NE(list(c), nullptr);
    click(parent, 400, 350);
    EXPECT_EQ(list(c), nullptr);
    EXPECT_EQ(selected(c), 2);
    // The record is not cleared between the steps of this test, so the counts add up: still the
    // one change from the first choice.
    EXPECT_EQ(notified(c, CBN_SELCHANGE), 1);
    EXPECT_EQ(notified(c, CBN_SELENDCANCEL), 1);
    EXPECT_EQ(GetCapture(), nullptr);

    // A press on the box, dragged into the list and let go on a row: chosen.
    screen->injectMouseMove(screenPoint(c, 100, 10));
    screen->injectButton(1, true);
    drain();
    ASSERT_NE(list(c), nullptr);
    // The earlier list has closed, so its handle no longer serves and the new list's window must
    // be fetched.
    l = list(c)->window();
    const POINT row1 = rowPoint(c, 1);
    moveTo(l, row1.x, row1.y);
    screen->injectButton(1, false);
    drain();
    EXPECT_EQ(list(c), nullptr);
    EXPECT_EQ(selected(c), 1);
    EXPECT_EQ(notified(c, CBN_SELCHANGE), 2);

    // A press on the box and a release in place leave the list open.
    click(c, 100, 10);
    EXPECT_NE(list(c), nullptr);
    // And a click on the box closes it again.
    click(c, 100, 10);
    EXPECT_EQ(list(c), nullptr);
    EXPECT_EQ(selected(c), 1);
}

TEST_F(Combo, TheFocusLeavingClosesTheListAndSoDoesDestroyingTheBox) {
    HWND c = makeCombo(kDevices);
    HWND other = makeControl("Button", WS_TABSTOP, "x", RECT{300, 20, 360, 44}, 101);
    SetFocus(c);
    press(VK_F4);
    ASSERT_NE(list(c), nullptr);
    // The highlight is moved first, so that a list which accepted it on losing the focus would
    // show up as a selection below.
    press(VK_DOWN);
    SetFocus(other);
    EXPECT_EQ(list(c), nullptr);
    EXPECT_EQ(selected(c), CB_ERR) << "leaving is no choice";
    EXPECT_EQ(notified(c, CBN_SELENDCANCEL), 1);

    SetFocus(c);
    press(VK_F4);
    ASSERT_NE(list(c), nullptr);
    const HWND l = list(c)->window();
    // Items may change while the list is open (a device plugged in).
    SendMessageA(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("/dev/ttyUSB1"));
    // End reaches index 4, the item just added, so the open list works with the present items and
    // not with those it opened on.
    press(VK_END);
    EXPECT_EQ(list(c)->highlighted(), 4);
    DestroyWindow(c);
    EXPECT_FALSE(IsWindow(l));
    EXPECT_EQ(GetCapture(), nullptr);
}

// The parent may destroy the box when it hears of the choice.
TEST_F(Combo, AChoiceThatDestroysTheBoxIsSurvived) {
    // The box is destroyed at three different stages of one choice. Nothing was selected before,
    // so accepting an item is a real change and CBN_SELCHANGE is sent too.
    for (WORD code : {CBN_SELENDOK, CBN_CLOSEUP, CBN_SELCHANGE}) {
        SCOPED_TRACE(code);
        HWND c = makeCombo(kDevices);
        SetFocus(c);
        press(VK_F4);
        press(VK_DOWN);
        // The handler runs inside the box's own notification, so the box is gone when that call
        // returns. It holds c and code by reference and must be removed before the round ends.
        // Other messages return false and are left to the usual handling.
        testsupport::overrides()[parent] = [&](HWND, UINT msg, WPARAM wp, LPARAM, LRESULT* r) {
            if (msg != WM_COMMAND || HIWORD(static_cast<DWORD_PTR>(wp)) != code) return false;
            DestroyWindow(c);
            *r = 0;
            return true;
        };
        press(VK_RETURN);
        EXPECT_FALSE(IsWindow(c));
        EXPECT_EQ(plat::ControlInstances<plat::ComboBox>::liveCount(), 0u);
        testsupport::overrides().clear();
    }
}

// ---- geometry and the look -----------------------------------------------------------------------

TEST_F(Combo, TheBoxTakesTheFieldsHeightAndTheListOpensAboveNearTheBottom) {
    TEXTMETRICA tm{};
    ASSERT_TRUE(plat::FontMetrics(plat::SystemFont(), &tm));
    HWND c = makeCombo(kDevices, CBS_DROPDOWNLIST, RECT{20, 20, 220, 60});  // room for two rows
    RECT rc{};
    GetClientRect(c, &rc);
    // The field's height comes from the font and not from the 40 pixels asked for: a font 16 high
    // gives 24.
    EXPECT_EQ(rc.bottom, tm.tmHeight + 8);
    SetFocus(c);
    press(VK_F4);
    ASSERT_NE(list(c), nullptr);
    EXPECT_EQ(list(c)->rows(), 4) << "too little room asked for: up to eight rows, and there are four items";
    press(VK_ESCAPE);
    // A font set later (as a dialog sets its own) sets the height anew.
    HFONT big = plat::CreateFontHandle("\xE5\xAE\x8B\xE4\xBD\x93", 20, 400, false);
    ASSERT_NE(big, nullptr);
    TEXTMETRICA bigTm{};
    ASSERT_TRUE(plat::FontMetrics(big, &bigTm));
    SendMessageA(c, WM_SETFONT, reinterpret_cast<WPARAM>(big), TRUE);
    GetClientRect(c, &rc);
    EXPECT_EQ(rc.bottom, bigTm.tmHeight + 8);
    // The box goes before the font it draws with is deleted.
    DestroyWindow(c);
    DeleteFont(big);

    // Near the bottom of the work area the list opens above the box.
    MoveWindow(parent, 100, 768 - 120, 500, 100, TRUE);
    HWND low = makeCombo(kDevices, CBS_DROPDOWNLIST, RECT{20, 40, 220, 200}, 101);
    SetFocus(low);
    press(VK_F4);
    ASSERT_NE(list(low), nullptr);
    RECT box{}, lr{};
    GetWindowRect(low, &box);
    GetClientRect(list(low)->window(), &lr);
    POINT corner{lr.right, lr.bottom};
    ClientToScreen(list(low)->window(), &corner);
    EXPECT_EQ(corner.y, box.top);
}

TEST_F(Combo, ALongItemShowsItsStartAndDotsCutBetweenCharacters) {
    const std::string longItem = "/dev/serial/by-id/usb-\xE4\xB8\xB2\xE5\x8F\xA3\xE8\xAE\xBE\xE5\xA4\x87_A1B2C3-if00";
    HWND full = makeCombo({longItem}, CBS_DROPDOWNLIST, RECT{20, 20, 160, 100}, 100);
    SendMessageA(full, CB_SETCURSEL, 0, 0);
    // What the field has room for: its width less the edges, the button
    // and the insets.
    const int room = 140 - 2 * 2 - 16 - 2 - 2 * 2;
    const plat::TextMeasure m(plat::SystemFont(), 1);
    const std::string cut = plat::FitWithEllipsis(longItem, room, [&](const std::string& s) { return m.width(s); });
    // Without these two checks the comparison below could pass for an item that was never cut.
    ASSERT_NE(cut, longItem);
    ASSERT_EQ(cut.substr(cut.size() - 3), "...");
    // This box holds the already cut text, which fits, so matching pixels show that the long item
    // was cut at the same place.
    HWND shortened = makeCombo({cut}, CBS_DROPDOWNLIST, RECT{20, 60, 160, 140}, 101);
    SendMessageA(shortened, CB_SETCURSEL, 0, 0);
    HWND fits = makeCombo({"/dev/ttyS0"}, CBS_DROPDOWNLIST, RECT{20, 100, 160, 180}, 102);
    SendMessageA(fits, CB_SETCURSEL, 0, 0);
    drain();
    RECT rc{};
    GetClientRect(full, &rc);
    // Ink counts black pixels for x from 4 to 120 in a box 140 wide, clear of the edges and the
    // button's arrow. It guards against two equally blank boxes passing as equal.
    int differ = 0, ink = 0;
    for (int y = 0; y < rc.bottom; ++y)
        for (int x = 0; x < rc.right; ++x) {
            differ += pixel(full, x, y) != pixel(shortened, x, y);
            ink += pixel(full, x, y) == 0x000000 && x > 3 && x < rc.right - 2 - 16 - 1;
        }
    EXPECT_EQ(differ, 0) << "the long item is drawn as its start and \"...\"";
    EXPECT_GT(ink, 0);
    EXPECT_EQ(shown(full), longItem) << "the window text is the whole item";
}

TEST_F(Combo, ClosedBoxIsASunkenFieldWithAButtonAndShowsTheFocus) {
    HWND c = makeCombo(kDevices, CBS_DROPDOWNLIST, RECT{20, 20, 160, 100});
    SendMessageA(c, CB_SETCURSEL, 0, 0);
    drain();
    RECT rc{};
    GetClientRect(c, &rc);
    const int w = rc.right, h = rc.bottom;
    EXPECT_EQ(pixel(c, 0, 0), 0x808080u);
    EXPECT_EQ(pixel(c, 1, 1), 0x404040u);
    EXPECT_EQ(pixel(c, w - 1, h - 1), 0xFFFFFFu);
    // The button: a raised bevel and a black arrow in its middle.
    EXPECT_EQ(pixel(c, w - 2 - 16, 2), 0xFFFFFFu);
    EXPECT_EQ(pixel(c, w - 3, h - 3), 0x404040u);
    int arrow = 0;
    for (int y = 2; y < h - 2; ++y)
        for (int x = w - 2 - 16; x < w - 2; ++x) arrow += pixel(c, x, y) == 0x000000;
    // The arrow is four rows of 7, 5, 3 and 1 pixels, 16 in all. The bevel's darkest colour is
    // 0x404040, so counting pure black takes in the arrow alone.
    EXPECT_EQ(arrow, 7 + 5 + 3 + 1);
    // Counts highlight-coloured pixels between the edges and the button, so the same measure
    // serves before and after the focus arrives.
    auto highlighted = [&] {
        int n = 0;
        for (int y = 2; y < h - 2; ++y)
            for (int x = 2; x < w - 2 - 16; ++x) n += pixel(c, x, y) == 0x0A246Au;
        return n;
    };
    EXPECT_EQ(highlighted(), 0);
    SetFocus(c);
    drain();
    EXPECT_GT(highlighted(), 0) << "the focused field is highlighted";
}

}  // namespace
