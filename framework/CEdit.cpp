#include "framework/CEdit.h"

IMPLEMENT_DYNAMIC(CEdit, CWnd)

void CEdit::SetSel(int start, int end) {
    ::SendMessageA(m_hWnd, EM_SETSEL, static_cast<WPARAM>(start), static_cast<LPARAM>(end));
}

void CEdit::GetSel(int& start, int& end) const {
    DWORD s = 0, e = 0;
    ::SendMessageA(m_hWnd, EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
    start = static_cast<int>(s);
    end = static_cast<int>(e);
}

BOOL CEdit::SetReadOnly(BOOL readOnly) {
    return ::SendMessageA(m_hWnd, EM_SETREADONLY, static_cast<WPARAM>(readOnly), 0) ? TRUE : FALSE;
}

int CEdit::GetLineCount() const { return static_cast<int>(::SendMessageA(m_hWnd, EM_GETLINECOUNT, 0, 0)); }

int CEdit::GetFirstVisibleLine() const {
    return static_cast<int>(::SendMessageA(m_hWnd, EM_GETFIRSTVISIBLELINE, 0, 0));
}

BOOL CEdit::LineScroll(int lines) {
    return ::SendMessageA(m_hWnd, EM_LINESCROLL, 0, static_cast<LPARAM>(lines)) ? TRUE : FALSE;
}
