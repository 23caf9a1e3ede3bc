/*
 * Runs a drop-down selection box: a closed field with a button, and a separate list window that
 * exists just while it is dropped. Messages arrive in handleOwn, which edits the items, moves the
 * selection or opens and closes the list. While the list is open, keys move its highlight, and the
 * selection changes when the list closes; while it is closed, keys change the selection at once.
 * Notifying the parent runs the parent's code, which may destroy the box, so the code keeps the
 * window handle in a local and tests it before going on.
 */
#include "platform/controls/ComboBox.h"

#include <algorithm>
#include <cstring>

#include "platform/controls/ControlInstances.h"
#include "platform/controls/ControlLook.h"
#include "platform/controls/TextMeasure.h"
#include "platform/text/TextFit.h"
#include "platform/text/Utf8.h"
#include "platform/window/WindowServices.h"

namespace plat {

namespace {

constexpr int kEdge = 2;
constexpr int kFieldPadding = 2;  // between the edge and the text, above and below
constexpr int kButtonWidth = 16;
constexpr int kTextInset = 2;
// Used when the height asked for leaves room for fewer than two rows.
constexpr int kDefaultRows = 8;
// The open list's close, told to the box through its own procedure.
constexpr UINT kListClosed = WM_USER + 0x70;

int scale() { return ScreenScale(); }

// Callers pass -1 either at full width or as 32 bits widened with zeros, 0x00000000FFFFFFFF on a
// 64-bit build; both count.
bool isMinusOne(WPARAM v) { return static_cast<LONG_PTR>(v) == -1 || static_cast<DWORD>(v) == 0xFFFFFFFFu; }

char foldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Negative, zero or positive as a sorts before, with or after b.
int compareFolded(const std::string& a, const std::string& b, std::size_t limit) {
    // A limit compares just the first bytes of both strings: "abc" and "abd" are equal at limit 2.
    // If all bytes up to the shorter end match, the shorter one sorts first. Case folding covers
    // ASCII letters alone.
    const std::size_t n = std::min({a.size(), b.size(), limit});
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char x = static_cast<unsigned char>(foldAscii(a[i]));
        const unsigned char y = static_cast<unsigned char>(foldAscii(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    const std::size_t la = std::min(a.size(), limit), lb = std::min(b.size(), limit);
    return la == lb ? 0 : (la < lb ? -1 : 1);
}

// Gives 0 for an empty item, which no typed character can match because WM_CHAR drops everything
// below 0x20. Text that does not decode as UTF-8 counts by its first byte.
char32_t firstChar(const std::string& s) {
    if (s.empty()) return 0;
    char32_t cp = 0;
    if (DecodeUtf8(reinterpret_cast<const unsigned char*>(s.data()), s.size(), &cp)) return cp;
    return static_cast<unsigned char>(s[0]);
}

char32_t foldChar(char32_t c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }

}  // namespace

LRESULT ComboBox::wndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    return ControlInstances<ComboBox>::dispatch(hwnd, msg, wp, lp);
}

ComboBox::ComboBox(HWND hwnd) : ControlBase(hwnd, false) {}

ComboBox::~ComboBox() = default;

// With text 13 pixels high this is 13 + 2 * (2 + 2) = 21.
int ComboBox::fieldHeight() const { return TextMeasure(font(), scale()).height() + 2 * (kEdge + kFieldPadding); }

// The creation height covers field and open list together. It is kept for listRows before the
// window shrinks to the field alone, since it could not be read back afterwards.
void ComboBox::fitHeight(int asked) {
    m_askedHeight = asked;
    RECT rc;
    GetClientRect(m_hwnd, &rc);
    const int field = fieldHeight();
    if (RectHeight(rc) != field)
        SetWindowPos(m_hwnd, nullptr, 0, 0, RectWidth(rc), field, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Rows that fit below the field in the height asked for. With text 13 high, a row is 15 and the
// field 21, so 100 gives 79 / 15 = 5 rows; asking for 21 gives 0 and so the default of 8.
int ComboBox::listRows() const {
    const int row = TextMeasure(font(), scale()).height() + 2;
    const int rows = (m_askedHeight - fieldHeight()) / row;
    return rows < 2 ? kDefaultRows : rows;
}

RECT ComboBox::buttonRect() const {
    RECT rc;
    GetClientRect(m_hwnd, &rc);
    const RECT in = InsetR(rc, kEdge);
    // In a box narrower than 20 pixels the button shrinks to the space inside the edge instead of
    // reaching over it.
    return RECT{std::max<LONG>(in.left, in.right - kButtonWidth), in.top, in.right, in.bottom};
}

// Any index outside the items becomes -1, which means no selection and empties the window text.
// The parent is not told; choose and close do that for changes made by the user.
void ComboBox::setSelection(int index) {
    m_selection = (index >= 0 && index < count()) ? index : -1;
    const std::string shown = m_selection >= 0 ? m_items[static_cast<std::size_t>(m_selection)].text : std::string();
    // Goes straight to the default procedure, which stores the text without sending the box
    // another WM_SETTEXT.
    DefWindowProcA(m_hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(shown.c_str()));
    if (m_list && m_selection >= 0) m_list->highlight(m_selection);
    redraw();
}

void ComboBox::choose(int index) {
    // Also swallows the -1 that keyTarget gives for keys it does not handle, so callers need not
    // test for it.
    if (index == m_selection || index < 0 || index >= count()) return;
    setSelection(index);
    notifyParent(CBN_SELCHANGE);
}

void ComboBox::itemsChanged() {
    if (m_list) m_list->itemsChanged();
    redraw();
}

int ComboBox::insert(int at, const std::string& text) {
    m_items.insert(m_items.begin() + at, ComboItem{text, 0});
    // The selection stays on the same item: inserting at 1 turns selection 3 into 4. With no
    // selection, -1 is below every position and stays.
    if (m_selection >= at) ++m_selection;
    itemsChanged();
    return at;
}

int ComboBox::find(WPARAM after, const std::string& text, bool whole) const {
    const int n = count();
    // The search starts after the given item, wraps round and tries that item last: with 4 items
    // and after = 2 the order is 3, 0, 1, 2. Starting from -1 gives 0, 1, 2, 3.
    const int start = (isMinusOne(after) || after >= static_cast<WPARAM>(n)) ? -1 : static_cast<int>(after);
    for (int k = 1; k <= n; ++k) {
        const int i = (start + k) % n;
        const std::string& item = m_items[static_cast<std::size_t>(i)].text;
        if (compareFolded(item, text, whole ? std::string::npos : text.size()) == 0) return i;
    }
    return static_cast<int>(CB_ERR);
}

// Because the current item is tried last, typing the same letter again steps through all items
// that begin with it. If no other item matches, the current one is returned.
int ComboBox::nextStartingWith(char32_t c, int after) const {
    const int n = count();
    for (int k = 1; k <= n; ++k) {
        const int i = ((after < 0 ? -1 : after) + k) % n;
        if (foldChar(firstChar(m_items[static_cast<std::size_t>(i)].text)) == foldChar(c)) return i;
    }
    return -1;
}

int ComboBox::keyTarget(UINT vk, int from) const {
    const int n = count();
    if (n == 0) return -1;
    // A page is one row less than the list shows, so 8 rows move by 7. Moves stop at the first and
    // last item, and with nothing selected the arrow and page keys go to item 0.
    const int page = std::max(1, listRows() - 1);
    switch (vk) {
        case VK_UP:
        case VK_LEFT: return from < 0 ? 0 : std::max(0, from - 1);
        case VK_DOWN:
        case VK_RIGHT: return from < 0 ? 0 : std::min(n - 1, from + 1);
        case VK_HOME: return 0;
        case VK_END: return n - 1;
        case VK_PRIOR: return from < 0 ? 0 : std::max(0, from - page);
        case VK_NEXT: return from < 0 ? 0 : std::min(n - 1, from + page);
        default: return -1;
    }
}

void ComboBox::open() {
    HWND self = m_hwnd;
    if (m_list || !IsWindowEnabled(self)) return;
    notifyParent(CBN_DROPDOWN);
    // The parent may have filled the list, destroyed the box or opened the list while handling
    // CBN_DROPDOWN. Items are read after this point, so a list filled there shows up.
    if (!IsWindow(self) || m_list) return;
    // The callback holds the window handle, not the object, and reports the choice as a message to
    // the box.
    m_list = std::make_unique<DropDownList>(self, m_items, m_selection, listRows(), font(), [self](int chosen) {
        SendMessageA(self, kListClosed, static_cast<WPARAM>(chosen), 0);
    });
    if (!m_list->window()) m_list.reset();
    redraw();
}

void ComboBox::close(int chosen) {
    if (!m_list) return;
    HWND self = m_hwnd;
    // The list goes before any notification, so a parent that asks for the dropped state in its
    // handler gets FALSE, and a nested close returns at once.
    m_list.reset();
    // Worked out before setSelection, after which chosen and m_selection would be equal and
    // CBN_SELCHANGE would never be sent.
    const bool changed = chosen >= 0 && chosen < count() && chosen != m_selection;
    if (changed) setSelection(chosen);
    redraw();
    notifyParent(chosen >= 0 ? CBN_SELENDOK : CBN_SELENDCANCEL);
    if (!IsWindow(self)) return;
    notifyParent(CBN_CLOSEUP);
    if (!IsWindow(self) || !changed) return;
    notifyParent(CBN_SELCHANGE);
}

void ComboBox::onEnable(bool enabled) {
    if (!enabled) close(-1);
}

void ComboBox::onTextSet() {
    // Text set from outside selects the item that equals it apart from ASCII case. Without such an
    // item the selection and the shown text are both cleared.
    const int at = find(static_cast<WPARAM>(-1), text(), true);
    setSelection(at < 0 ? -1 : at);
}

LRESULT ComboBox::handleOwn(UINT msg, WPARAM wp, LPARAM lp) {
    HWND self = m_hwnd;
    switch (msg) {
        case WM_CREATE: {
            RECT rc;
            GetClientRect(self, &rc);
            fitHeight(RectHeight(rc));
            return 0;
        }
        // Drops the list directly instead of through close, so the parent gets no closing
        // notifications from a box that is going away.
        case WM_DESTROY: m_list.reset(); return 0;
        case WM_GETDLGCODE: {
            LRESULT code = DLGC_WANTARROWS | DLGC_WANTCHARS;
            const MSG* m = reinterpret_cast<const MSG*>(lp);
            // An open list takes Enter and Escape from the dialog.
            if (m_list && m && m->message == WM_KEYDOWN && (m->wParam == VK_RETURN || m->wParam == VK_ESCAPE))
                code |= DLGC_WANTALLKEYS;
            return code;
        }
        case WM_SETFOCUS:
            redraw();
            notifyParent(CBN_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            close(-1);
            if (!IsWindow(self)) return 0;
            redraw();
            notifyParent(CBN_KILLFOCUS);
            return 0;
        case WM_CANCELMODE: close(-1); return 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            SetFocus(self);
            // Taking the focus notifies the parent, which may have destroyed or disabled the box
            // by now.
            if (!IsWindow(self) || !IsWindowEnabled(self)) return 0;
            if (m_list)
                close(-1);
            else
                open();
            return 0;
        case WM_KEYDOWN: {
            const UINT vk = static_cast<UINT>(wp);
            if (m_list) {
                if (vk == VK_RETURN || vk == VK_F4) {
                    // Enter and F4 accept the highlighted row, and Escape closes without changing
                    // the selection. Every other key stays with the open list, even if it moves
                    // nothing.
                    close(m_list->highlighted());
                } else if (vk == VK_ESCAPE) {
                    close(-1);
                } else {
                    const int to = keyTarget(vk, m_list->highlighted());
                    if (to >= 0) m_list->highlight(to);
                }
                return 0;
            }
            if (vk == VK_F4) {
                open();
                return 0;
            }
            choose(keyTarget(vk, m_selection));
            return 0;
        }
        case WM_SYSKEYDOWN:
            // Alt with Up or Down opens the list or accepts its highlight. Other Alt keys must
            // reach the default procedure, or system shortcuts such as Alt+F4 would stop working.
            if (wp == VK_DOWN || wp == VK_UP) {
                if (m_list)
                    close(m_list->highlighted());
                else
                    open();
                return 0;
            }
            return DefWindowProcA(self, msg, wp, lp);
        case WM_CHAR: {
            const auto c = static_cast<char32_t>(wp);
            // Enter, Escape and Tab also arrive as characters, after WM_KEYDOWN has dealt with
            // them.
            if (c < 0x20) return 0;
            const int to = nextStartingWith(c, m_list ? m_list->highlighted() : m_selection);
            if (to < 0) return 0;
            if (m_list)
                m_list->highlight(to);
            else
                choose(to);
            return 0;
        }
        // A cancelled list sends -1 through the unsigned wp; the signed casts bring it back as -1.
        case kListClosed: close(static_cast<int>(static_cast<LONG_PTR>(wp))); return 0;

        case CB_ADDSTRING: {
            if (!lp) return CB_ERR;
            const std::string s(reinterpret_cast<const char*>(lp));
            int at = count();
            if (style() & CBS_SORT) {
                at = 0;
                // Passes equal items too, so a new "apple" lands behind an existing "Apple" and
                // equal entries keep the order they were added in.
                while (at < count() &&
                       compareFolded(m_items[static_cast<std::size_t>(at)].text, s, std::string::npos) <= 0)
                    ++at;
            }
            return insert(at, s);
        }
        case CB_INSERTSTRING: {
            if (!lp) return CB_ERR;
            // The cap keeps a huge position from turning negative in the cast, so the check below
            // refuses it. Position -1 appends, and CBS_SORT plays no part here.
            const int at = isMinusOne(wp) ? count() : static_cast<int>(std::min<WPARAM>(wp, 0x7FFFFFFF));
            if (at > count()) return CB_ERR;
            return insert(at, reinterpret_cast<const char*>(lp));
        }
        case CB_DELETESTRING: {
            if (!valid(wp)) return CB_ERR;
            const int at = static_cast<int>(wp);
            m_items.erase(m_items.begin() + at);
            // Deleting the selected item clears the selection; deleting one above it moves the
            // index down, so selection 3 becomes 2 and still names the same item.
            if (m_selection == at)
                setSelection(-1);
            else if (m_selection > at)
                --m_selection;
            itemsChanged();
            return count();
        }
        case CB_RESETCONTENT:
            m_items.clear();
            setSelection(-1);
            itemsChanged();
            return 0;
        case CB_GETCOUNT: return count();
        case CB_GETCURSEL: return m_selection;
        case CB_SETCURSEL:
            // Asking for -1 clears the selection as requested and still answers CB_ERR, as does an
            // index out of range.
            if (isMinusOne(wp) || !valid(wp)) {
                setSelection(-1);
                return CB_ERR;
            }
            setSelection(static_cast<int>(wp));
            return m_selection;
        case CB_GETLBTEXT: {
            if (!valid(wp)) return CB_ERR;
            const std::string& s = m_items[wp].text;
            // Copies the closing zero as well, so the caller's buffer must hold one byte more than
            // CB_GETLBTEXTLEN reports.
            if (lp) std::memcpy(reinterpret_cast<char*>(lp), s.c_str(), s.size() + 1);
            return static_cast<LRESULT>(s.size());
        }
        case CB_GETLBTEXTLEN: return valid(wp) ? static_cast<LRESULT>(m_items[wp].text.size()) : CB_ERR;
        case CB_SETITEMDATA:
            if (!valid(wp)) return CB_ERR;
            m_items[wp].data = lp;
            return 0;
        case CB_GETITEMDATA: return valid(wp) ? m_items[wp].data : CB_ERR;
        case CB_FINDSTRING:
        case CB_FINDSTRINGEXACT:
            if (!lp) return CB_ERR;
            return find(wp, reinterpret_cast<const char*>(lp), msg == CB_FINDSTRINGEXACT);
        case CB_SHOWDROPDOWN:
            if (wp)
                open();
            else
                close(-1);
            return TRUE;
        case CB_GETDROPPEDSTATE: return m_list ? TRUE : FALSE;
        default: return DefWindowProcA(self, msg, wp, lp);
    }
}

void ComboBox::draw(HDC dc, const RECT& rc) {
    const RECT inside = InsetR(rc, kEdge);
    FillSolid(dc, inside, GetSysColor(enabled() ? COLOR_WINDOW : COLOR_3DFACE));

    const RECT button = buttonRect();
    FillSolid(dc, button, GetSysColor(COLOR_3DFACE));
    if (m_list)
        DrawSunkenFrame(dc, button);
    else
        DrawRaisedFrame(dc, button, false);
    // The arrow moves one pixel right and down while the list is open, to look pressed along with
    // the sunken frame.
    DrawArrow(dc, m_list ? OffsetR(button, 1, 1) : button, 7, true,
              GetSysColor(enabled() ? COLOR_BTNTEXT : COLOR_GRAYTEXT));

    const RECT field{inside.left + 1, inside.top + 1, button.left - 1, inside.bottom - 1};
    const bool focused = GetFocus() == m_hwnd;
    if (focused) FillSolid(dc, field, GetSysColor(COLOR_HIGHLIGHT));
    if (m_selection >= 0) {
        HFONT old = SelectFont(dc, font());
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(!enabled() ? COLOR_GRAYTEXT : focused ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
        const TextMeasure m(font(), scale());
        // Centres one line of text in the field: a field from 3 to 18 with text 13 high gives a
        // line from 4 to 17.
        const RECT line{field.left + kTextInset, field.top + (RectHeight(field) - m.height()) / 2,
                        field.right - kTextInset, field.top + (RectHeight(field) + m.height()) / 2};
        const std::string shown = FitWithEllipsis(m_items[static_cast<std::size_t>(m_selection)].text, RectWidth(line),
                                                  [&](const std::string& s) { return m.width(s); });
        DrawLabel(dc, line, shown, false, true, false);
        // The previous font goes back into the device context, which must not keep a font of the
        // control selected after drawing.
        SelectFont(dc, old);
    }
    if (focused) DrawFocusRectDotted(dc, field);
    DrawFieldEdge(dc, rc);
}

}  // namespace plat
