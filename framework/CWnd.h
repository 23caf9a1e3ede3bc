// The framework's window object: one C++ object attached to one window
// handle. Messages reach WindowProc, which looks them up in the class's
// tables and otherwise hands them to default processing (the window's
// original procedure, or the window system's default).
#pragma once

#include <string>

#include "framework/CCmdTarget.h"
#include "framework/CString.h"
#include "framework/Geometry.h"
#include "framework/Variant.h"
#include "platform/hosting/HostedControl.h"
#include "platform/window/WinApi.h"

class CMenu;
class CDataExchange;

using DISPID = long;
constexpr WORD DISPATCH_METHOD = plat::DISPATCH_METHOD;
constexpr WORD DISPATCH_PROPERTYGET = plat::DISPATCH_PROPERTYGET;
constexpr WORD DISPATCH_PROPERTYPUT = plat::DISPATCH_PROPERTYPUT;

class CWnd : public CCmdTarget {
    DECLARE_DYNCREATE(CWnd)

public:
    CWnd();
    ~CWnd() override;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND m_hWnd = nullptr;
    HWND GetSafeHwnd() const { return m_hWnd; }

    // ---- handle map --------------------------------------------------------------
    static CWnd* FromHandlePermanent(HWND hwnd);
    BOOL Attach(HWND hwnd);
    HWND Detach();
    // Attach and route the window's messages through this object.
    BOOL SubclassWindow(HWND hwnd);
    BOOL SubclassDlgItem(UINT id, CWnd* parent);

    // ---- windows -------------------------------------------------------------------
    virtual BOOL Create(LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                        void* context = nullptr);
    BOOL DestroyWindow();
    CMenu* GetSystemMenu(BOOL revert) const;
    HICON SetIcon(HICON icon, BOOL big);
    BOOL IsIconic() const;
    LRESULT SendMessage(UINT msg, WPARAM wp = 0, LPARAM lp = 0);
    BOOL PostMessage(UINT msg, WPARAM wp = 0, LPARAM lp = 0);
    void GetClientRect(LPRECT rect) const;
    void GetWindowRect(LPRECT rect) const;
    CWnd* SetCapture();
    UINT_PTR SetTimer(UINT_PTR id, UINT elapse, TIMERPROC proc);
    BOOL KillTimer(UINT_PTR id);
    CWnd* GetDlgItem(int id) const;
    HWND GetDlgItemHandle(int id) const { return ::GetDlgItem(m_hWnd, id); }
    int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
    LRESULT SendDlgItemMessage(int id, UINT msg, WPARAM wp = 0, LPARAM lp = 0) const;
    void SetDlgItemText(int id, LPCTSTR text);
    // The control's text into `text`; answers its length (0 and an empty
    // text for no such control).
    int GetDlgItemText(int id, CString& text) const;
    void SetWindowText(LPCTSTR text);
    CString GetWindowText() const;
    BOOL ShowWindow(int cmd);
    BOOL EnableWindow(BOOL enable = TRUE);
    BOOL IsWindowEnabled() const;
    CWnd* GetParent() const;
    void Invalidate(BOOL erase = TRUE);
    BOOL UpdateData(BOOL saveAndValidate = TRUE);

    // ---- hosted controls -----------------------------------------------------------
    // Creates the control registered for a class id as a child window and
    // attaches this object to it. persist: stored state, or null for none.
    BOOL CreateControl(LPCTSTR classId, LPCTSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                       const std::uint8_t* persist = nullptr, std::size_t persistSize = 0);
    // A property read or write or a method call on the attached control. The
    // parameter description lists one type code a value (VT_BOOL, VT_I2,
    // VT_I4, VT_BSTR, 14 for a narrow string, VT_VARIANT for a VARIANT*);
    // the values follow. Refusals throw COleDispatchException.
    void InvokeHelper(DISPID dispid, WORD flags, VARTYPE vtRet, void* result, const BYTE* paramInfo, ...);

    // ---- dispatch --------------------------------------------------------------------
    virtual BOOL PreTranslateMessage(MSG* msg);
    virtual LRESULT WindowProc(UINT message, WPARAM wp, LPARAM lp);
    virtual BOOL OnWndMsg(UINT message, WPARAM wp, LPARAM lp, LRESULT* result);
    virtual BOOL OnCommand(WPARAM wp, LPARAM lp);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wp, LPARAM lp);
    // Default processing of the message being handled, as it arrived.
    LRESULT Default();
    virtual void DoDataExchange(CDataExchange* dx);

    // Default handlers: the window system's processing of the given values.
    void OnPaint();
    void OnSysCommand(UINT id, LPARAM lp);
    HCURSOR OnQueryDragIcon();
    void OnMouseMove(UINT flags, CPoint point);
    void OnTimer(UINT id);
    void OnDestroy();

    // The window procedure of every attached window.
    static LRESULT AfxWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    // Walks the pre-filter from msg's window up to its top-level window.
    static BOOL WalkPreTranslateTree(MSG* msg);
    // One queued message through the pre-filter, then translated and
    // dispatched unless the pre-filter took it. A failure is reported and
    // ends only this message.
    static void PumpMessage(MSG* msg);

protected:
    // While one lives, the next window created (and only that one) is
    // attached to `wnd` before its first message, through the window
    // system's creation hook. Nested ones attach their own windows.
    class CreationHook {
    public:
        explicit CreationHook(CWnd* wnd);
        ~CreationHook();
        CreationHook(const CreationHook&) = delete;
        CreationHook& operator=(const CreationHook&) = delete;

    private:
        CWnd* m_outer;
    };

    // Called once after the window is gone and this object detached.
    virtual void PostNcDestroy() {}
    WNDPROC m_pfnSuper = nullptr;

    static const AFX_MSGMAP* GetThisMessageMap();
    const AFX_MSGMAP* GetMessageMap() const override;

private:
    struct Current {
        UINT msg;
        WPARAM wp;
        LPARAM lp;
    };
    Current m_current{0, 0, 0};
};

CWnd* AfxGetMainWnd();
