// The window system's calls, as the program and the framework use them.
// All state behind them lives in the parts plat::WindowSystem owns
// (WindowSystem.h), each with its contract in its own header. Every
// call runs on the UI thread unless its comment says otherwise. A destroyed
// or never-made handle makes a call fail (FALSE / 0 / null) without effect.
#pragma once

#include "platform/gdi/Gdi.h"
#include "platform/base/WinTypes.h"

struct WNDCLASSA {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    int hbrBackground;  // a COLOR_ index + 1, or 0 for none
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
};

struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
};

struct CREATESTRUCTA {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCSTR lpszName;
    LPCSTR lpszClass;
    DWORD dwExStyle;
};

struct CBT_CREATEWNDA {
    CREATESTRUCTA* lpcs;
    HWND hwndInsertAfter;
};

// ---- classes and windows ---------------------------------------------------------
BOOL RegisterClassA(const WNDCLASSA* wc);  // re-registering a name replaces it
// x, y are screen coordinates for a top-level window and client coordinates of
// the parent for a child. For a top-level window, (w, h) is the outer size.
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int w, int h,
                     HWND parent, HMENU menuOrId, HINSTANCE inst, LPVOID param);
BOOL DestroyWindow(HWND hwnd);  // children first, then the window; WM_DESTROY, WM_NCDESTROY
BOOL IsWindow(HWND hwnd);
HWND GetParent(HWND hwnd);
HWND GetWindow(HWND hwnd, UINT relation);
HWND GetAncestorTopLevel(HWND hwnd);
HWND GetDlgItem(HWND dlg, int id);
int GetDlgCtrlID(HWND hwnd);
BOOL SetWindowTextA(HWND hwnd, LPCSTR text);
int GetWindowTextA(HWND hwnd, LPSTR buf, int max);
int GetWindowTextLengthA(HWND hwnd);
BOOL GetWindowRect(HWND hwnd, LPRECT rect);  // screen coordinates, frame included
BOOL GetClientRect(HWND hwnd, LPRECT rect);  // (0, 0, width, height)
BOOL ClientToScreen(HWND hwnd, LPPOINT pt);
BOOL ScreenToClient(HWND hwnd, LPPOINT pt);
BOOL MoveWindow(HWND hwnd, int x, int y, int w, int h, BOOL repaint);
BOOL SetWindowPos(HWND hwnd, HWND after, int x, int y, int w, int h, UINT flags);
BOOL ShowWindow(HWND hwnd, int cmd);
BOOL IsWindowVisible(HWND hwnd);
BOOL EnableWindow(HWND hwnd, BOOL enable);  // answers whether it was disabled before
BOOL IsWindowEnabled(HWND hwnd);
BOOL IsIconic(HWND hwnd);
LONG_PTR GetWindowLongPtrA(HWND hwnd, int index);
LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value);
HWND SetFocus(HWND hwnd);
HWND GetFocus();
HWND GetActiveWindow();
HWND SetActiveWindow(HWND hwnd);
BOOL IsChild(HWND parent, HWND hwnd);
HWND WindowFromPoint(POINT screen);

// ---- hooks ------------------------------------------------------------------------
// WH_CBT only, and of its codes only HCBT_CREATEWND: called for every window
// as soon as its handle exists, before its first message (wp: the handle,
// lp: a CBT_CREATEWNDA*), newest hook first; a hook passes the call on with
// CallNextHookEx. The hook's answer is not used: creation always goes on.
// Any other hook type fails (null).
HHOOK SetWindowsHookExA(int idHook, HOOKPROC proc, HINSTANCE module, DWORD threadId);
BOOL UnhookWindowsHookEx(HHOOK hook);
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wp, LPARAM lp);

// ---- messages ---------------------------------------------------------------------
LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);  // any thread
void PostQuitMessage(int code);                                // any thread
BOOL GetMessageA(LPMSG msg, HWND hwnd, UINT min, UINT max);    // 0 on WM_QUIT
BOOL PeekMessageA(LPMSG msg, HWND hwnd, UINT min, UINT max, UINT remove);
// A key-down that types a character posts WM_CHAR (WM_SYSCHAR with Alt)
// with the character's code point: from a US layout of the key codes, or,
// while the screen delivers typed text itself (WindowSystem::
// textFromScreen), for control characters only (Backspace, Tab, Enter,
// Escape, Ctrl with a letter), the rest coming as the screen's text.
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageA(const MSG* msg);
BOOL WaitMessage();
LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
DWORD GetMessageTime();

// ---- painting ----------------------------------------------------------------------
BOOL InvalidateRect(HWND hwnd, LPCRECT rect, BOOL erase);
BOOL ValidateRect(HWND hwnd, LPCRECT rect);
BOOL UpdateWindow(HWND hwnd);
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps);
HDC GetDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC hdc);

// ---- timers -----------------------------------------------------------------------
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT periodMs, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, UINT_PTR id);

// ---- pointer and keyboard ---------------------------------------------------------------
HWND SetCapture(HWND hwnd);  // answers the previous holder
HWND GetCapture();
BOOL ReleaseCapture();
BOOL SetCursorPos(int x, int y);
BOOL GetCursorPos(LPPOINT pt);
BOOL ClipCursor(LPCRECT rect);  // null lifts the confinement
BOOL GetClipCursor(LPRECT rect);
int ShowCursor(BOOL show);  // answers the new display count
SHORT GetKeyState(int vk);
SHORT GetAsyncKeyState(int vk);

// ---- metrics -------------------------------------------------------------------------------
int GetSystemMetrics(int index);
BOOL SystemParametersInfoA(UINT action, UINT param, LPVOID out, UINT winIni);

// ---- menus --------------------------------------------------------------------------
HMENU GetSystemMenu(HWND hwnd, BOOL revert);
BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR id, LPCSTR text);
// By command only (MF_BYCOMMAND): the item whose id is `item` gets the new
// flags, id and text. FALSE when the menu has no such item.
BOOL ModifyMenuA(HMENU menu, UINT item, UINT flags, UINT_PTR newId, LPCSTR text);
int GetMenuItemCount(HMENU menu);

// ---- dialogs (the dialog manager) ------------------------------------------------------
// Default processing of a dialog window: background, close as Cancel, the
// default button, the focus kept across activation, the system menu on a
// right-click.
LRESULT DefDlgProcA(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
// The dialog keyboard interface for one queued message. Answers TRUE when the
// message was meant for the dialog or one of its controls, which then has
// been handled (and dispatched where it needed to be).
BOOL IsDialogMessageA(HWND dlg, LPMSG msg);
// The next (or previous) visible, enabled control after ctl in template
// order that is a tab stop, or in ctl's WS_GROUP; a control answering
// DLGC_STATIC (a label, a group box) is never one.
HWND GetNextDlgTabItem(HWND dlg, HWND ctl, BOOL previous);
HWND GetNextDlgGroupItem(HWND dlg, HWND ctl, BOOL previous);
BOOL MapDialogRect(HWND dlg, LPRECT rect);

namespace plat {
struct DialogTemplate;

// Creates the dialog frame (visible only when the template says so), its
// font and controls in template order, hosted controls with their stored
// state from dialog `dialogId`'s initialisation data, then sends
// WM_INITDIALOG (first tab-stop control, initParam) and, when that answers
// nonzero, puts the focus on that control. A dialog whose template gives no
// position of its own is centred on the work area, kept inside it as far as
// it fits. Null when the frame cannot be made, or would be wider or taller
// than 16384 pixels (reported on stderr). Items that cannot be created
// are left out and reported on stderr, once per dialog and class.
HWND CreateDialogFromTemplate(const DialogTemplate& tpl, WORD dialogId, HWND owner, LPARAM initParam);

}  // namespace plat

// ---- global memory --------------------------------------------------------------------
HGLOBAL GlobalAlloc(UINT flags, std::size_t bytes);
LPVOID GlobalLock(HGLOBAL mem);
BOOL GlobalUnlock(HGLOBAL mem);
HGLOBAL GlobalFree(HGLOBAL mem);  // null on success
std::size_t GlobalSize(HGLOBAL mem);
// The handle of the block whose locked address this is; null for any other
// address.
HGLOBAL GlobalHandle(LPCVOID address);

namespace plat {
// Blocks allocated and not yet freed, so tests can see that a caller gives
// back what it took. Any thread.
std::size_t GlobalBlockCount();
}  // namespace plat

// ---- time ------------------------------------------------------------------------------
DWORD GetTickCount();
