#include "platform/window/DialogManager.h"

#include <cstdio>
#include <set>
#include <vector>

#include "platform/text/AccessKey.h"
#include "platform/resource/Resources.h"
#include "platform/tell/Tell.h"
#include "platform/window/ControlHost.h"
#include "platform/window/WindowServices.h"
#include "platform/window/WindowSystem.h"

namespace {

// Words kept with every dialog window.
constexpr int kDlgFont = -1001;
constexpr int kDlgBaseX = -1002;
constexpr int kDlgBaseY = -1003;
constexpr int kDlgSavedFocus = -1004;

constexpr int kMaxDialogExtent = 16384;

std::vector<HWND> children(HWND dlg) {
    plat::Window* w = plat::WindowSystem::instance().tree().find(dlg);
    return w ? w->children : std::vector<HWND>{};
}

bool usable(HWND hwnd) { return IsWindowVisible(hwnd) && IsWindowEnabled(hwnd); }
DWORD styleOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLongPtrA(hwnd, GWL_STYLE)); }

bool isPushButton(HWND hwnd) {
    plat::Window* w = plat::WindowSystem::instance().tree().find(hwnd);
    if (!w) return false;
    LRESULT code = SendMessageA(hwnd, WM_GETDLGCODE, 0, 0);
    return (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) != 0;
}


// A field reached from the keyboard (or given the focus by the dialog) has
// all its text selected, so that typing replaces it.
void focusControl(HWND dlg, HWND ctl) {
    if (!ctl) return;
    SetFocus(ctl);
    SetWindowLongPtrA(dlg, kDlgSavedFocus, reinterpret_cast<LONG_PTR>(ctl));
    if (IsWindow(ctl) && GetFocus() == ctl && (SendMessageA(ctl, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL))
        SendMessageA(ctl, EM_SETSEL, 0, -1);
}

// Labels and frames are never where the keyboard puts the focus.
bool takesFocus(HWND hwnd) { return usable(hwnd) && !(SendMessageA(hwnd, WM_GETDLGCODE, 0, 0) & DLGC_STATIC); }
bool isTabStop(HWND hwnd) { return (styleOf(hwnd) & WS_TABSTOP) && takesFocus(hwnd); }

std::string describeClass(const plat::NameOrOrdinal& c) {
    if (c.isString()) return c.str();
    char buf[16];
    std::snprintf(buf, sizeof buf, "#%u", c.ordinal);
    return buf;
}

// Reported once per dialog id and class while the platform runs.
std::set<std::pair<WORD, std::string>> g_missingSaid;

void reportMissing(WORD dialogId, int itemId, const std::string& cls, const char* why) {
    if (!g_missingSaid.insert({dialogId, cls}).second) return;
    plat::Tell(plat::Part::dialogs(), plat::Severity::Error,
               "dialog " + std::to_string(dialogId) + ": control " + std::to_string(itemId) + " of class \"" + cls +
                   "\" " + why + "; the dialog opens without it");
}

bool clickByAccessKey(HWND dlg, int key) {
    std::vector<HWND> kids = children(dlg);
    for (std::size_t i = 0; i < kids.size(); ++i) {
        HWND c = kids[i];
        if (!usable(c)) continue;
        plat::Window* w = plat::WindowSystem::instance().tree().find(c);
        if (!w) continue;
        // Only labels and buttons have access keys: the text of a field or a
        // list is the operator's or the outside world's.
        const bool labelled = w->className == WC_STATIC || w->className == WC_BUTTON;
        bool noPrefix = w->className == WC_STATIC && (styleOf(c) & SS_NOPREFIX);
        if (!labelled || noPrefix || plat::AccessKeyOf(w->text) != key) continue;
        if (isPushButton(c)) {
            focusControl(dlg, c);
            SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(c), BN_CLICKED), reinterpret_cast<LPARAM>(c));
        } else {
            focusControl(dlg, GetNextDlgTabItem(dlg, c, FALSE));
        }
        return true;
    }
    return false;
}

}  // namespace

namespace plat {

int DialogUnitsToPixels(int units, int base, int per) {
    long long n = static_cast<long long>(units) * base;
    long long half = per / 2;
    return static_cast<int>(n >= 0 ? (n + half) / per : -((-n + half) / per));
}

void ForgetMissingControls() { g_missingSaid.clear(); }

void RegisterDialogClass() {
    static bool done = false;
    if (done) return;
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefDlgProcA;
    wc.lpszClassName = kDialogClassName;
    wc.hbrBackground = COLOR_3DFACE + 1;
    done = RegisterClassA(&wc) != FALSE;
}

SIZE DialogBaseUnitsOf(HWND dlg) {
    LONG_PTR x = GetWindowLongPtrA(dlg, kDlgBaseX), y = GetWindowLongPtrA(dlg, kDlgBaseY);
    if (x > 0 && y > 0) return SIZE{static_cast<LONG>(x), static_cast<LONG>(y)};
    return FontBaseUnits(SystemFont());
}

namespace {
ControlHost* g_controlHost = nullptr;
}  // namespace

void SetControlHost(ControlHost* host) { g_controlHost = host; }
ControlHost* CurrentControlHost() { return g_controlHost; }

namespace {

// A dialog on its way from its template: what the steps share.
struct DialogBuild {
    DialogBuild(const DialogTemplate& t, WORD dialogId) : tpl(t), id(dialogId) {}

    const DialogTemplate& tpl;
    WORD id;
    HFONT font = nullptr;  // the caller's to delete until the frame holds it
    SIZE base{};           // pixels for 4 x 8 dialog units
    HWND dlg = nullptr;
    std::vector<DialogInitRecord> inits;
};

// Dialog units to pixels, in the dialog's base units.
RECT dialogRect(int x, int y, int cx, int cy, SIZE base) {
    RECT r{DialogUnitsToPixels(x, base.cx, 4), DialogUnitsToPixels(y, base.cy, 8), 0, 0};
    r.right = r.left + DialogUnitsToPixels(cx, base.cx, 4);
    r.bottom = r.top + DialogUnitsToPixels(cy, base.cy, 8);
    return r;
}

// The template's font, null when it names none, and the base units of the
// font the dialog will use.
void chooseFont(DialogBuild& b) {
    const DialogTemplate& tpl = b.tpl;
    if (tpl.hasFont()) {
        int px = DialogUnitsToPixels(tpl.font.pointSize, 96, 72);
        b.font = CreateFontHandle(tpl.font.face, px, tpl.font.weight ? tpl.font.weight : 400, tpl.font.italic);
    }
    b.base = FontBaseUnits(b.font ? b.font : SystemFont());
    if (b.base.cx <= 0 || b.base.cy <= 0) b.base = SIZE{6, 12};
}

// Centred on the work area when the template gives no position (or asks
// for DS_CENTER), else at its position from the work area's corner; then
// kept inside the work area as far as it fits, the top-left corner first.
POINT placeFrame(const DialogTemplate& tpl, SIZE base, SIZE outer, const RECT& wa) {
    int x, y;
    if ((tpl.x == 0 && tpl.y == 0) || (tpl.style & DS_CENTER)) {
        x = wa.left + ((wa.right - wa.left) - outer.cx) / 2;
        y = wa.top + ((wa.bottom - wa.top) - outer.cy) / 2;
    } else {
        x = wa.left + DialogUnitsToPixels(tpl.x, base.cx, 4);
        y = wa.top + DialogUnitsToPixels(tpl.y, base.cy, 8);
    }
    if (x + outer.cx > wa.right) x = wa.right - outer.cx;
    if (y + outer.cy > wa.bottom) y = wa.bottom - outer.cy;
    if (x < wa.left) x = wa.left;
    if (y < wa.top) y = wa.top;
    return POINT{x, y};
}

// The dialog's own window, hidden until its controls are made, holding the
// font and base units from now on. Null when it is too large or cannot be
// made.
HWND createFrame(DialogBuild& b, HWND owner) {
    const DialogTemplate& tpl = b.tpl;
    Backend& screen = WindowSystem::instance().backend();
    const RECT client = dialogRect(0, 0, tpl.cx, tpl.cy, b.base);
    const DWORD style = tpl.style & ~WS_VISIBLE;
    FrameExtents fe = screen.frameExtents(style, tpl.exStyle);
    SIZE outer{RectWidth(client) + fe.left + fe.right, RectHeight(client) + fe.top + fe.bottom};
    // The first window decides the scale it can be shown at; its frame, in
    // logical pixels, depends on the scale.
    const int scale = screen.scale();
    screen.fitScale(outer);
    if (screen.scale() != scale) {
        fe = screen.frameExtents(style, tpl.exStyle);
        outer = SIZE{RectWidth(client) + fe.left + fe.right, RectHeight(client) + fe.top + fe.bottom};
    }
    // A top-level window owns a surface of its whole size: a template near
    // the 16-bit limit would ask for gigabytes for a frame no screen shows.
    if (outer.cx > kMaxDialogExtent || outer.cy > kMaxDialogExtent) {
        plat::Tell(plat::Part::dialogs(), plat::Severity::Error,
                   "dialog " + std::to_string(b.id) + ": " + std::to_string(outer.cx) + " x " +
                       std::to_string(outer.cy) + " pixels is larger than any screen (at most " +
                       std::to_string(kMaxDialogExtent) + ")");
        return nullptr;
    }
    const POINT at = placeFrame(tpl, b.base, outer, screen.workArea());
    std::string cls = tpl.windowClass.isString() ? tpl.windowClass.str() : kDialogClassName;
    HWND dlg = CreateWindowExA(tpl.exStyle, cls.c_str(), tpl.caption.c_str(), style, at.x, at.y, outer.cx, outer.cy,
                               owner, nullptr, nullptr, nullptr);
    if (!dlg) return nullptr;
    SetWindowLongPtrA(dlg, kDlgFont, reinterpret_cast<LONG_PTR>(b.font));
    SetWindowLongPtrA(dlg, kDlgBaseX, b.base.cx);
    SetWindowLongPtrA(dlg, kDlgBaseY, b.base.cy);
    return dlg;
}

// The stored state of the dialog's hosted controls; none, reported, when
// the data is refused.
std::vector<DialogInitRecord> loadInitRecords(WORD dialogId) {
    std::string error;
    auto records = LoadDialogInit(dialogId, &error);
    if (records) return *records;
    plat::Tell(plat::Part::dialogs(), plat::Severity::Error,
               "dialog " + std::to_string(dialogId) + ": initialisation data refused: " + error);
    return {};
}

// The window class an item names: a standard class by ordinal, or the name
// as it stands (a class id in braces for a hosted control); "" for an
// ordinal nobody provides.
std::string itemClassName(const NameOrOrdinal& cls) {
    if (!cls.isOrdinal()) return cls.str();
    switch (cls.ordinal) {
        case DLG_CLASS_BUTTON: return WC_BUTTON;
        case DLG_CLASS_STATIC: return WC_STATIC;
        case DLG_CLASS_EDIT: return WC_EDIT;
        case DLG_CLASS_COMBOBOX: return WC_COMBOBOX;
        default: return "";
    }
}

// A hosted control made by the control host, then handed its stored state.
HWND createHostedItem(const DialogBuild& b, const DialogItemTemplate& item, const std::string& classId, const RECT& r,
                      DWORD style, const std::string& text) {
    const std::string shown = describeClass(item.windowClass);
    ControlHost* host = CurrentControlHost();
    if (!host) {
        reportMissing(b.id, item.id, shown, "is a hosted control, and control hosting is off");
        return nullptr;
    }
    if (!host->provides(classId)) {
        reportMissing(b.id, item.id, shown, "names a control class nobody provides");
        return nullptr;
    }
    HWND ctl = host->create(classId, b.dlg, r, style, item.id, text);
    if (!ctl) {
        reportMissing(b.id, item.id, shown, "could not be created");
        return nullptr;
    }
    for (const DialogInitRecord& rec : b.inits) {
        if (rec.controlId != static_cast<WORD>(item.id) || rec.message != WM_OCC_LOADFROMSTREAM) continue;
        std::string error;
        if (!host->loadState(ctl, rec.data.data(), rec.data.size(), &error))
            plat::Tell(plat::Part::dialogs(), plat::Severity::Error,
                       "dialog " + std::to_string(b.id) + ": control " + std::to_string(item.id) +
                           ": stored state refused: " + error);
    }
    return ctl;
}

// One item as a child window of its class; null (reported) when it cannot
// be made.
HWND createItem(const DialogBuild& b, const DialogItemTemplate& item, const std::string& className) {
    const RECT r = dialogRect(item.x, item.y, item.cx, item.cy, b.base);
    const std::string text = item.title.isString() ? item.title.str() : "";
    const DWORD style = item.style | WS_CHILD;
    if (!className.empty() && className.front() == '{') return createHostedItem(b, item, className, r, style, text);
    if (className.empty()) {
        reportMissing(b.id, item.id, describeClass(item.windowClass), "is of an unknown class");
        return nullptr;
    }
    HWND ctl = CreateWindowExA(item.exStyle, className.c_str(), text.c_str(), style, r.left, r.top, RectWidth(r),
                               RectHeight(r), b.dlg,
                               reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(static_cast<WORD>(item.id))),
                               nullptr, nullptr);
    if (!ctl) reportMissing(b.id, item.id, describeClass(item.windowClass), "could not be created");
    return ctl;
}

// The dialog's font, and an icon static's picture.
void dressItem(const DialogBuild& b, HWND ctl, const DialogItemTemplate& item, const std::string& className) {
    if (b.font) SendMessageA(ctl, WM_SETFONT, reinterpret_cast<WPARAM>(b.font), 0);
    if (item.title.isOrdinal() && className == WC_STATIC && (item.style & SS_TYPEMASK) == SS_ICON) {
        HICON icon = LoadIconResource(item.title.ordinal, GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON));
        if (icon) SendMessageA(ctl, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
    }
}

// The controls in template order; items that cannot be made are left out.
// False when the dialog itself went while they were made.
bool createControls(const DialogBuild& b) {
    for (const DialogItemTemplate& item : b.tpl.items) {
        const std::string className = itemClassName(item.windowClass);
        HWND ctl = createItem(b, item, className);
        if (!ctl) continue;
        if (!IsWindow(b.dlg)) return false;
        dressItem(b, ctl, item, className);
    }
    return true;
}

// WM_INITDIALOG with the first tab stop, and the focus there when the
// dialog asks for it. False when the dialog went during it.
bool initialiseDialog(HWND dlg, LPARAM initParam) {
    HWND first = GetNextDlgTabItem(dlg, nullptr, FALSE);
    LRESULT wantFocus = SendMessageA(dlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), initParam);
    if (!IsWindow(dlg)) return false;
    if (wantFocus) focusControl(dlg, GetNextDlgTabItem(dlg, nullptr, FALSE));  // initialisation may change the controls
    return true;
}

}  // namespace

HWND CreateDialogFromTemplate(const DialogTemplate& tpl, WORD dialogId, HWND owner, LPARAM initParam) {
    RegisterDialogClass();
    DialogBuild b(tpl, dialogId);
    chooseFont(b);
    b.dlg = createFrame(b, owner);
    if (!b.dlg) {
        if (b.font) DeleteFont(b.font);
        return nullptr;
    }
    b.inits = loadInitRecords(dialogId);
    if (!createControls(b) || !initialiseDialog(b.dlg, initParam)) return nullptr;
    if (tpl.style & WS_VISIBLE) ShowWindow(b.dlg, SW_SHOW);
    return b.dlg;
}

}  // namespace plat

HWND GetNextDlgTabItem(HWND dlg, HWND ctl, BOOL previous) {
    std::vector<HWND> stops;
    for (HWND c : children(dlg))
        if (isTabStop(c)) stops.push_back(c);
    if (stops.empty()) return nullptr;
    if (!ctl) return previous ? stops.back() : stops.front();
    std::vector<HWND> all = children(dlg);
    // Walk the template order from ctl, so a control that is not a tab stop
    // itself still has a next one.
    std::size_t at = 0;
    bool found = false;
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i] == ctl) {
            at = i;
            found = true;
        }
    if (!found) return stops.front();
    for (std::size_t step = 1; step <= all.size(); ++step) {
        std::size_t i = previous ? (at + all.size() - step) % all.size() : (at + step) % all.size();
        HWND c = all[i];
        if (isTabStop(c)) return c;
    }
    return ctl;
}

HWND GetNextDlgGroupItem(HWND dlg, HWND ctl, BOOL previous) {
    std::vector<HWND> all = children(dlg);
    std::size_t at = all.size();
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i] == ctl) at = i;
    if (at == all.size()) return nullptr;
    // The group runs from the item with WS_GROUP at or before ctl to the item
    // before the next WS_GROUP.
    std::size_t start = at;
    while (start > 0 && !(styleOf(all[start]) & WS_GROUP)) --start;
    std::size_t end = at + 1;
    while (end < all.size() && !(styleOf(all[end]) & WS_GROUP)) ++end;
    std::size_t n = end - start;
    for (std::size_t step = 1; step <= n; ++step) {
        std::size_t off = at - start;
        std::size_t i = start + (previous ? (off + n - step) % n : (off + step) % n);
        if (takesFocus(all[i])) return all[i];
    }
    return ctl;
}

BOOL MapDialogRect(HWND dlg, LPRECT rect) {
    if (!rect || !IsWindow(dlg)) return FALSE;
    SIZE b = plat::DialogBaseUnitsOf(dlg);
    rect->left = plat::DialogUnitsToPixels(rect->left, b.cx, 4);
    rect->right = plat::DialogUnitsToPixels(rect->right, b.cx, 4);
    rect->top = plat::DialogUnitsToPixels(rect->top, b.cy, 8);
    rect->bottom = plat::DialogUnitsToPixels(rect->bottom, b.cy, 8);
    return TRUE;
}

LRESULT DefDlgProcA(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_ERASEBKGND:
        case WM_ICONERASEBKGND: {
            RECT c;
            GetClientRect(hwnd, &c);
            plat::FillSolid(reinterpret_cast<HDC>(wp), c, GetSysColor(COLOR_3DFACE));
            return 1;
        }
        case WM_CLOSE: {
            HWND cancel = GetDlgItem(hwnd, IDCANCEL);
            if (cancel && !IsWindowEnabled(cancel)) return 0;
            SendMessageA(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
            return 0;
        }
        case WM_RBUTTONUP: {
            // Window managers keep the title-bar menu to themselves, so the
            // system menu also opens on a right-click in the dialog.
            POINT at;
            GetCursorPos(&at);
            plat::WindowSystem::instance().openSystemMenu(hwnd, at);
            return 0;
        }
        case DM_GETDEFID: {
            for (HWND c : children(hwnd)) {
                plat::Window* w = plat::WindowSystem::instance().tree().find(c);
                if (w && w->className == WC_BUTTON && (w->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
                    return MAKELPARAM(w->id, DC_HASDEFID);
            }
            return MAKELPARAM(IDOK, DC_HASDEFID);
        }
        case WM_NEXTDLGCTL: {
            HWND next = lp ? reinterpret_cast<HWND>(wp) : GetNextDlgTabItem(hwnd, GetFocus(), wp ? TRUE : FALSE);
            focusControl(hwnd, next);
            return 0;
        }
        case WM_SETFOCUS: {
            auto saved = reinterpret_cast<HWND>(GetWindowLongPtrA(hwnd, kDlgSavedFocus));
            if (saved && IsWindow(saved) && IsChild(hwnd, saved) && usable(saved))
                SetFocus(saved);
            else if (HWND first = GetNextDlgTabItem(hwnd, nullptr, FALSE))
                focusControl(hwnd, first);
            return 0;
        }
        case WM_ACTIVATE: {
            HWND focus = GetFocus();
            if (LOWORD(wp) == 0 && focus && IsChild(hwnd, focus))
                SetWindowLongPtrA(hwnd, kDlgSavedFocus, reinterpret_cast<LONG_PTR>(focus));
            else if (LOWORD(wp) != 0 && (!focus || !IsChild(hwnd, focus)))
                DefDlgProcA(hwnd, WM_SETFOCUS, 0, 0);
            return 0;
        }
        case WM_GETFONT: return GetWindowLongPtrA(hwnd, kDlgFont);
        case WM_COMMAND: return 0;
        case WM_NCDESTROY: {
            auto font = reinterpret_cast<HFONT>(GetWindowLongPtrA(hwnd, kDlgFont));
            if (font) DeleteFont(font);
            SetWindowLongPtrA(hwnd, kDlgFont, 0);
            return 0;
        }
        default: return DefWindowProcA(hwnd, msg, wp, lp);
    }
}

BOOL IsDialogMessageA(HWND dlg, LPMSG msg) {
    if (!msg || !IsWindow(dlg)) return FALSE;
    if (msg->hwnd != dlg && !IsChild(dlg, msg->hwnd)) return FALSE;
    if (msg->message == WM_KEYDOWN) {
        HWND focus = GetFocus();
        if (focus && focus != dlg && !IsChild(dlg, focus)) focus = nullptr;
        LRESULT code = focus ? SendMessageA(focus, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg)) : 0;
        if (!(code & DLGC_WANTALLKEYS)) {
            bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
            switch (msg->wParam) {
                case VK_TAB:
                    if (code & DLGC_WANTTAB) break;
                    focusControl(dlg, GetNextDlgTabItem(dlg, focus, shift ? TRUE : FALSE));
                    return TRUE;
                case VK_LEFT:
                case VK_UP:
                case VK_RIGHT:
                case VK_DOWN:
                    if (code & DLGC_WANTARROWS) break;
                    if (focus)
                        focusControl(dlg,
                                     GetNextDlgGroupItem(dlg, focus,
                                                         (msg->wParam == VK_LEFT || msg->wParam == VK_UP) ? TRUE
                                                                                                          : FALSE));
                    return TRUE;
                case VK_RETURN: {
                    if (focus && (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) && IsWindowEnabled(focus)) {
                        SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(focus), BN_CLICKED),
                                     reinterpret_cast<LPARAM>(focus));
                        return TRUE;
                    }
                    int id = LOWORD(static_cast<DWORD_PTR>(SendMessageA(dlg, DM_GETDEFID, 0, 0)));
                    HWND button = GetDlgItem(dlg, id);
                    if (!button || IsWindowEnabled(button))
                        SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
                    return TRUE;
                }
                case VK_ESCAPE: {
                    HWND cancel = GetDlgItem(dlg, IDCANCEL);
                    SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
                    return TRUE;
                }
                default: break;
            }
        }
    } else if (msg->message == WM_SYSCHAR && msg->wParam != ' ') {
        int key = static_cast<int>(msg->wParam);
        if (key >= 'a' && key <= 'z') key = key - 'a' + 'A';
        if (clickByAccessKey(dlg, key)) return TRUE;
    }
    TranslateMessage(msg);
    DispatchMessageA(msg);
    return TRUE;
}
