/*
 * Wraps device contexts, with the paint and client classes pairing acquisition and release through
 * their lifetimes.
 */
#include "framework/CDC.h"

#include "framework/CWnd.h"

BOOL CDC::TextOut(int x, int y, const CString& text) {
    // The explicit length lets embedded zero characters count.
    return ::TextOutA(m_hDC, x, y, static_cast<LPCTSTR>(text), text.GetLength());
}
BOOL CDC::TextOut(int x, int y, LPCTSTR text, int count) { return ::TextOutA(m_hDC, x, y, text, count); }
BOOL CDC::DrawIcon(int x, int y, HICON icon) { return ::DrawIcon(m_hDC, x, y, icon); }

CPaintDC::CPaintDC(CWnd* wnd) : m_hWnd(wnd ? wnd->m_hWnd : nullptr) { m_hDC = ::BeginPaint(m_hWnd, &m_ps); }
CPaintDC::~CPaintDC() { ::EndPaint(m_hWnd, &m_ps); }

// A null window makes GetDC return the whole screen's context.
CClientDC::CClientDC(CWnd* wnd) : m_hWnd(wnd ? wnd->m_hWnd : nullptr) { m_hDC = ::GetDC(m_hWnd); }
CClientDC::~CClientDC() {
    if (m_hDC) ::ReleaseDC(m_hWnd, m_hDC);
}
