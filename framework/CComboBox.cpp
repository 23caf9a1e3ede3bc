/*
 * Reads and changes a combo box by sending messages to its window, which alone holds the items,
 * the selection and the item data. Nothing is cached here, so the object must be bound to its
 * window before a call can reach the box. Errors come back as the box's own negative answers,
 * except in GetLBText, which turns them into empty text.
 */
#include "framework/CComboBox.h"

#include <string>

IMPLEMENT_DYNAMIC(CComboBox, CWnd)

namespace {

LRESULT send(HWND hwnd, UINT msg, WPARAM wp = 0, LPARAM lp = 0) { return ::SendMessageA(hwnd, msg, wp, lp); }

}  // namespace

int CComboBox::AddString(LPCTSTR text) {
    return static_cast<int>(send(m_hWnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)));
}

int CComboBox::InsertString(int index, LPCTSTR text) {
    return static_cast<int>(send(m_hWnd, CB_INSERTSTRING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text)));
}

int CComboBox::DeleteString(UINT index) { return static_cast<int>(send(m_hWnd, CB_DELETESTRING, index)); }
void CComboBox::ResetContent() { send(m_hWnd, CB_RESETCONTENT); }
int CComboBox::GetCount() const { return static_cast<int>(send(m_hWnd, CB_GETCOUNT)); }
int CComboBox::GetCurSel() const { return static_cast<int>(send(m_hWnd, CB_GETCURSEL)); }
int CComboBox::SetCurSel(int index) { return static_cast<int>(send(m_hWnd, CB_SETCURSEL, static_cast<WPARAM>(index))); }

int CComboBox::GetLBTextLen(int index) const {
    return static_cast<int>(send(m_hWnd, CB_GETLBTEXTLEN, static_cast<WPARAM>(index)));
}

void CComboBox::GetLBText(int index, CString& text) const {
    const int n = GetLBTextLen(index);
    // A missing item answers CB_ERR; going on would make the buffer -1 + 1 = 0 bytes long.
    if (n < 0) {
        text.Empty();
        return;
    }
    // One byte more than the text, for the terminating null the box writes: "COM3" has length 4
    // and needs 5.
    std::string s(static_cast<std::size_t>(n) + 1, '\0');
    const LRESULT got = send(m_hWnd, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(s.data()));
    // Cuts the null off again, and leaves nothing if the copy itself failed.
    s.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    text = CString(s);
}

int CComboBox::SetItemData(int index, DWORD_PTR data) {
    return static_cast<int>(send(m_hWnd, CB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(data)));
}

// CB_ERR arrives here as a value with all bits set, so item data of that value looks the same as
// an error.
DWORD_PTR CComboBox::GetItemData(int index) const {
    return static_cast<DWORD_PTR>(send(m_hWnd, CB_GETITEMDATA, static_cast<WPARAM>(index)));
}

int CComboBox::FindStringExact(int after, LPCTSTR text) const {
    return static_cast<int>(send(m_hWnd, CB_FINDSTRINGEXACT, static_cast<WPARAM>(after),
                                 reinterpret_cast<LPARAM>(text)));
}

void CComboBox::ShowDropDown(BOOL show) { send(m_hWnd, CB_SHOWDROPDOWN, static_cast<WPARAM>(show)); }
BOOL CComboBox::GetDroppedState() const { return send(m_hWnd, CB_GETDROPPEDSTATE) ? TRUE : FALSE; }
