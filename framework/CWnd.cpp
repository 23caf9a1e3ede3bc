#include "framework/CWnd.h"

#include <cstdarg>
#include <map>

#include "framework/CDataExchange.h"
#include "framework/CMenu.h"
#include "framework/CWinApp.h"
#include "framework/Exceptions.h"
#include "framework/FailureReport.h"
#include "platform/hosting/HostedControl.h"
#include "platform/tell/Tell.h"

IMPLEMENT_DYNCREATE(CWnd, CCmdTarget)

namespace {

// Built on first use, so it works even for a window object constructed during static
// initialisation. The map does not own the objects it points to.
std::map<HWND, CWnd*>& handleMap() {
    static std::map<HWND, CWnd*> m;
    return m;
}

// Supplies the label for a failure report; messages without a case of their own share the general
// one.
const char* messageName(UINT msg) {
    switch (msg) {
        case WM_PAINT: return "WM_PAINT";
        case WM_TIMER: return "WM_TIMER";
        case WM_MOUSEMOVE: return "WM_MOUSEMOVE";
        case WM_KEYDOWN: return "WM_KEYDOWN";
        case WM_COMMAND: return "WM_COMMAND";
        case WM_SYSCOMMAND: return "WM_SYSCOMMAND";
        case WM_INITDIALOG: return "WM_INITDIALOG";
        default: return "message handler";
    }
}

}  // namespace

const AFX_MSGMAP* CWnd::GetThisMessageMap() { return CCmdTarget::GetThisMessageMap(); }
const AFX_MSGMAP* CWnd::GetMessageMap() const { return GetThisMessageMap(); }

CWnd::CWnd() = default;

CWnd::~CWnd() {
    // Nothing may refer to a window object after it is gone, also when its
    // window was never made.
    if (CWinApp* app = AfxGetApp(); app && app->m_pMainWnd == this) app->m_pMainWnd = nullptr;
    // The window outlives its object only when someone destroys the object
    // early; give the window its own procedure back rather than leave it
    // pointing at a dead object.
    if (m_hWnd) {
        if (m_pfnSuper && IsWindow(m_hWnd))
            SetWindowLongPtrA(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
        Detach();
    }
}

CWnd* CWnd::FromHandlePermanent(HWND hwnd) {
    auto it = handleMap().find(hwnd);
    return it == handleMap().end() ? nullptr : it->second;
}

BOOL CWnd::Attach(HWND hwnd) {
    // Keeps the pairing one to one: a null handle, an object that already has a window and a
    // handle that already has an object are refused, and the map stays unchanged.
    if (!hwnd || m_hWnd || FromHandlePermanent(hwnd)) return FALSE;
    m_hWnd = hwnd;
    handleMap()[hwnd] = this;
    return TRUE;
}

HWND CWnd::Detach() {
    HWND h = m_hWnd;
    if (h) {
        auto it = handleMap().find(h);
        // Erases the entry only if it names this object, so another object's pairing is never
        // removed.
        if (it != handleMap().end() && it->second == this) handleMap().erase(it);
    }
    m_hWnd = nullptr;
    return h;
}

BOOL CWnd::SubclassWindow(HWND hwnd) {
    // Attaching comes before the procedure is replaced, so AfxWndProc finds the object from the
    // first message it receives.
    if (!IsWindow(hwnd) || !Attach(hwnd)) return FALSE;
    auto old = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(hwnd, GWLP_WNDPROC));
    // Saving AfxWndProc as the original procedure would make DefWindowProc call back into
    // AfxWndProc without end, so such a window is attached only.
    if (old != &CWnd::AfxWndProc) {
        m_pfnSuper = old;
        SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CWnd::AfxWndProc));
    }
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
    if (!parent) return FALSE;
    return SubclassWindow(::GetDlgItem(parent->m_hWnd, static_cast<int>(id)));
}

namespace {
// The object the next created window belongs to, and our one hook in the
// window system's chain (installed while any CreationHook lives).
CWnd* g_attachTo = nullptr;
HHOOK g_hook = nullptr;
int g_hookUsers = 0;

LRESULT AttachOnCreate(int code, WPARAM wp, LPARAM lp) {
    // The pending object is cleared once attached; otherwise child windows made during this
    // window's own creation would be tried against it as well. If subclassing fails it stays
    // pending.
    if (code == HCBT_CREATEWND && g_attachTo && g_attachTo->SubclassWindow(reinterpret_cast<HWND>(wp)))
        g_attachTo = nullptr;
    return CallNextHookEx(g_hook, code, wp, lp);
}
}  // namespace

// Remembers the pending object of an enclosing hook. Only the first user installs the system hook:
// the count goes 0 to 1 and installs, and a nested one going 1 to 2 does not.
CWnd::CreationHook::CreationHook(CWnd* wnd) : m_outer(g_attachTo) {
    g_attachTo = wnd;
    if (g_hookUsers++ == 0) g_hook = SetWindowsHookExA(WH_CBT, AttachOnCreate, nullptr, 0);
}

CWnd::CreationHook::~CreationHook() {
    // If the enclosing object was already attached when this one began, m_outer is null and
    // nothing becomes pending again.
    g_attachTo = m_outer;
    if (--g_hookUsers == 0) {
        UnhookWindowsHookEx(g_hook);
        g_hook = nullptr;
    }
}

BOOL CWnd::Create(LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id, void*) {
    CreationHook attach(this);
    HWND h = CreateWindowExA(0, className, windowName, style | WS_CHILD, rect.left, rect.top, rect.right - rect.left,
                             rect.bottom - rect.top, parent ? parent->m_hWnd : nullptr,
                             reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(id)), nullptr, nullptr);
    return h != nullptr;
}

// For a subclassed window, AfxWndProc detaches the object and calls PostNcDestroy inside this
// call, so m_hWnd is already null on a successful return.
BOOL CWnd::DestroyWindow() { return m_hWnd ? ::DestroyWindow(m_hWnd) : FALSE; }

CMenu* CWnd::GetSystemMenu(BOOL revert) const { return CMenu::FromHandle(::GetSystemMenu(m_hWnd, revert)); }

HICON CWnd::SetIcon(HICON icon, BOOL big) {
    return reinterpret_cast<HICON>(::SendMessageA(m_hWnd, WM_SETICON, big ? ICON_BIG : ICON_SMALL,
                                                  reinterpret_cast<LPARAM>(icon)));
}

BOOL CWnd::IsIconic() const { return ::IsIconic(m_hWnd); }
LRESULT CWnd::SendMessage(UINT msg, WPARAM wp, LPARAM lp) { return ::SendMessageA(m_hWnd, msg, wp, lp); }
BOOL CWnd::PostMessage(UINT msg, WPARAM wp, LPARAM lp) { return ::PostMessageA(m_hWnd, msg, wp, lp); }

void CWnd::GetClientRect(LPRECT rect) const {
    // On failure the caller gets an empty rectangle instead of whatever the structure held before.
    if (rect && !::GetClientRect(m_hWnd, rect)) *rect = RECT{0, 0, 0, 0};
}

void CWnd::GetWindowRect(LPRECT rect) const {
    if (rect && !::GetWindowRect(m_hWnd, rect)) *rect = RECT{0, 0, 0, 0};
}

// Null means either that no window had the capture before or that the one that had it has no
// object here. GetDlgItem and GetParent answer the same way for windows without an object.
CWnd* CWnd::SetCapture() { return FromHandlePermanent(::SetCapture(m_hWnd)); }
UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapse, TIMERPROC proc) { return ::SetTimer(m_hWnd, id, elapse, proc); }
BOOL CWnd::KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }
CWnd* CWnd::GetDlgItem(int id) const { return FromHandlePermanent(::GetDlgItem(m_hWnd, id)); }
void CWnd::SetWindowText(LPCTSTR text) { ::SetWindowTextA(m_hWnd, text); }

namespace {

CString windowText(HWND hwnd) {
    const int n = ::GetWindowTextLengthA(hwnd);
    if (n <= 0) return CString();
    std::string s(static_cast<std::size_t>(n) + 1, '\0');
    const int got = ::GetWindowTextA(hwnd, s.data(), n + 1);
    s.resize(static_cast<std::size_t>(got > 0 ? got : 0));
    return CString(s);
}

}  // namespace

CString CWnd::GetWindowText() const { return windowText(m_hWnd); }

LRESULT CWnd::SendDlgItemMessage(int id, UINT msg, WPARAM wp, LPARAM lp) const {
    HWND item = ::GetDlgItem(m_hWnd, id);
    return item ? ::SendMessageA(item, msg, wp, lp) : 0;
}

void CWnd::SetDlgItemText(int id, LPCTSTR text) {
    if (HWND item = ::GetDlgItem(m_hWnd, id)) ::SetWindowTextA(item, text);
}

int CWnd::GetDlgItemText(int id, CString& text) const {
    HWND item = ::GetDlgItem(m_hWnd, id);
    text = item ? windowText(item) : CString();
    return text.GetLength();
}

BOOL CWnd::ShowWindow(int cmd) { return ::ShowWindow(m_hWnd, cmd); }
BOOL CWnd::EnableWindow(BOOL enable) { return ::EnableWindow(m_hWnd, enable); }
BOOL CWnd::IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
CWnd* CWnd::GetParent() const { return FromHandlePermanent(::GetParent(m_hWnd)); }
void CWnd::Invalidate(BOOL erase) { ::InvalidateRect(m_hWnd, nullptr, erase); }

BOOL CWnd::UpdateData(BOOL saveAndValidate) {
    // The exchange object lives for this one call and tells DoDataExchange the direction: TRUE
    // reads from the controls, FALSE fills them. An exception thrown during the exchange goes on
    // to the caller.
    CDataExchange dx(this, saveAndValidate);
    DoDataExchange(&dx);
    return TRUE;
}

void CWnd::DoDataExchange(CDataExchange*) {}

// ---- hosted controls ----------------------------------------------------------------

BOOL CWnd::CreateControl(LPCTSTR classId, LPCTSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                         const std::uint8_t* persist, std::size_t persistSize) {
    if (!classId || !parent || m_hWnd) return FALSE;
    HWND h = plat::CreateHostedControl(classId, parent->m_hWnd, rect, style, static_cast<int>(id),
                                       windowName ? windowName : "");
    if (!h) return FALSE;
    if (persist) {
        std::string error;
        if (plat::HostedControl* c = plat::HostedControlFromWindow(h); c && !c->loadState(persist, persistSize, &error))
            plat::Tell(plat::Part::dialogs(), plat::Severity::Error,
                       "control " + std::to_string(id) + ": stored state refused: " + error);
    }
    return SubclassWindow(h);
}

void CWnd::InvokeHelper(DISPID dispid, WORD flags, VARTYPE vtRet, void* result, const BYTE* paramInfo, ...) {
    plat::HostedControl* control = m_hWnd ? plat::HostedControlFromWindow(m_hWnd) : nullptr;
    if (!control) throw COleDispatchException(E_FAIL, "the control was not created");

    // Build the arguments first: a value this call cannot carry is refused
    // before the control sees anything.
    std::vector<COleVariant> args;
    va_list ap;
    va_start(ap, paramInfo);
    for (const BYTE* p = paramInfo; p && *p; ++p) {
        switch (*p) {
            case VT_BOOL: args.emplace_back(static_cast<bool>(va_arg(ap, BOOL) != 0)); break;
            case VT_I2: args.emplace_back(static_cast<SHORT>(va_arg(ap, int)), VT_I2); break;
            case VT_I4: args.emplace_back(static_cast<LONG>(va_arg(ap, LONG)), VT_I4); break;
            case VT_BSTRA: args.emplace_back(va_arg(ap, const char*)); break;
            case VT_BSTR: {
                BSTR s = va_arg(ap, BSTR);
                args.emplace_back(CString(BstrToUtf8(s)));
                break;
            }
            case VT_VARIANT: {
                const VARIANT* v = va_arg(ap, const VARIANT*);
                args.emplace_back(v ? COleVariant(*v) : COleVariant());
                break;
            }
            default: va_end(ap); throw CNotSupportedException();
        }
    }
    va_end(ap);

    COleVariant out;
    plat::DispatchError error;
    if (!control->invoke(dispid, flags, args.empty() ? nullptr : args.data(), static_cast<UINT>(args.size()), &out,
                         &error))
        throw COleDispatchException(static_cast<SCODE>(error.code), error.description.c_str(), 0, error.source.c_str());
    if (!result || vtRet == VT_EMPTY) return;
    switch (vtRet) {
        case VT_BOOL:
            *static_cast<BOOL*>(result) = (out.vt == VT_BOOL && out.boolVal) || (out.vt == VT_I4 && out.lVal) ||
                                                  (out.vt == VT_I2 && out.iVal)
                                              ? TRUE
                                              : FALSE;
            break;
        case VT_I2: *static_cast<SHORT*>(result) = out.vt == VT_I2 ? out.iVal : static_cast<SHORT>(out.lVal); break;
        case VT_I4: *static_cast<LONG*>(result) = out.vt == VT_I4 ? out.lVal : out.iVal; break;
        case VT_BSTR: *static_cast<CString*>(result) = CString(out.vt == VT_BSTR ? BstrToUtf8(out.bstrVal) : ""); break;
        case VT_VARIANT: VariantCopy(static_cast<VARIANT*>(result), &out); break;
        default: throw CNotSupportedException();
    }
}

// ---- dispatch -------------------------------------------------------------------------

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

LRESULT CWnd::AfxWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    CWnd* wnd = FromHandlePermanent(hwnd);
    if (!wnd) return ::DefWindowProcA(hwnd, msg, wp, lp);
    LRESULT result = 0;
    // A handler can cause another message to the same window before it returns. Saving the outer
    // message lets Default() still see it after the nested one is done.
    Current saved = wnd->m_current;
    wnd->m_current = Current{msg, wp, lp};
    try {
        result = wnd->WindowProc(msg, wp, lp);
    } catch (...) {
        // A failure that leaves a handler ends the handling of that message
        // only; the loop goes on.
        ReportHandlerFailure(messageName(msg));
        // Answering -1 to WM_CREATE makes the window's creation fail, so a window whose set-up
        // threw does not stay.
        result = msg == WM_CREATE ? -1 : 0;
    }
    // The handler may have destroyed the object, so the map is asked before wnd is touched again.
    if (FromHandlePermanent(hwnd) == wnd) wnd->m_current = saved;
    if (msg == WM_NCDESTROY) {
        // WM_NCDESTROY is the last message a window gets. The object is looked up afresh, since
        // the handler may have detached it, and is detached before PostNcDestroy so that an
        // override may delete it; nothing after that call uses wnd.
        wnd = FromHandlePermanent(hwnd);
        if (wnd) {
            if (CWinApp* app = AfxGetApp(); app && app->m_pMainWnd == wnd) app->m_pMainWnd = nullptr;
            wnd->Detach();
            wnd->m_pfnSuper = nullptr;
            wnd->PostNcDestroy();
        }
    }
    return result;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wp, LPARAM lp) {
    LRESULT result = 0;
    if (!OnWndMsg(message, wp, lp, &result)) result = DefWindowProc(message, wp, lp);
    return result;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wp, LPARAM lp, LRESULT* result) {
    // Commands are routed by control id and notification code instead of by message number. One
    // that nobody takes answers FALSE and so reaches default processing.
    if (message == WM_COMMAND) {
        if (OnCommand(wp, lp)) {
            *result = 0;
            return TRUE;
        }
        return FALSE;
    }
    const AFX_MSGMAP_ENTRY* e = FindMessageEntry(message);
    if (!e) return FALSE;
    *result = e->pfn(this, wp, lp);
    return TRUE;
}

BOOL CWnd::OnCommand(WPARAM wp, LPARAM lp) {
    // The low word is the id and the high word the notification code: 0x00010064 is code 1 from
    // control 100.
    UINT id = LOWORD(wp);
    int code = HIWORD(wp);
    return OnCmdMsg(id, code, wp, lp);
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wp, LPARAM lp) {
    // The saved procedure comes first, so a subclassed control keeps its built-in behaviour for
    // messages the object does not handle.
    if (m_pfnSuper) return ::CallWindowProcA(m_pfnSuper, m_hWnd, message, wp, lp);
    return ::DefWindowProcA(m_hWnd, message, wp, lp);
}

LRESULT CWnd::Default() { return DefWindowProc(m_current.msg, m_current.wp, m_current.lp); }

void CWnd::OnPaint() { DefWindowProc(WM_PAINT, 0, 0); }
void CWnd::OnSysCommand(UINT id, LPARAM lp) { DefWindowProc(WM_SYSCOMMAND, id, lp); }
HCURSOR CWnd::OnQueryDragIcon() { return reinterpret_cast<HCURSOR>(DefWindowProc(WM_QUERYDRAGICON, 0, 0)); }
// The position is packed again as it arrives in the message, x in the low word and y in the high
// word: (10, 20) becomes 0x0014000A.
void CWnd::OnMouseMove(UINT flags, CPoint point) { DefWindowProc(WM_MOUSEMOVE, flags, MAKELPARAM(point.x, point.y)); }
void CWnd::OnTimer(UINT id) { DefWindowProc(WM_TIMER, id, 0); }
void CWnd::OnDestroy() { Default(); }

BOOL CWnd::WalkPreTranslateTree(MSG* msg) {
    HWND h = msg->hwnd;
    while (h) {
        if (CWnd* w = FromHandlePermanent(h); w && w->PreTranslateMessage(msg)) return TRUE;
        // The walk ends at the first window that is not a child. For a popup, GetParent would
        // answer its owner, and the owner's pre-filter would see messages that are not its own. A
        // message without a window skips the loop and answers FALSE.
        if (!(static_cast<DWORD>(::GetWindowLongPtrA(h, GWL_STYLE)) & WS_CHILD)) break;
        h = ::GetParent(h);
    }
    return FALSE;
}

void CWnd::PumpMessage(MSG* msg) {
    try {
        if (!WalkPreTranslateTree(msg)) {
            ::TranslateMessage(msg);
            ::DispatchMessageA(msg);
        }
    } catch (...) {
        // Exceptions from message handlers are caught in AfxWndProc, so one arriving here normally
        // comes from a PreTranslateMessage.
        ReportHandlerFailure("pre-filter");
    }
}

// Null without an application object, and also before the main window is set or after it has been
// destroyed.
CWnd* AfxGetMainWnd() {
    CWinApp* app = AfxGetApp();
    return app ? app->m_pMainWnd : nullptr;
}
