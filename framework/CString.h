// The framework's narrow string: a byte string holding UTF-8 text.
//
// Positions and lengths count bytes. Every position or count argument is
// clamped to the string, so an out-of-range index gives an empty or shortened
// result (or '\0' for a single character), never a read outside the text.
#pragma once

#include <cstdarg>
#include <string>

#include "platform/base/WinTypes.h"

class CString {
public:
    // Supplies the text of string-table entry `id`, or "" when there is none.
    // Set once by the application start-up; until then LoadString finds nothing.
    using StringLoader = std::string (*)(unsigned id);
    static void SetStringLoader(StringLoader loader) noexcept;

    CString() = default;
    CString(const CString&) = default;
    CString(CString&&) noexcept = default;
    // A null pointer gives an empty string. A pointer whose value is below
    // 0x10000 is a string-table id, as the framework idiom allows.
    CString(LPCTSTR text);  // NOLINT(google-explicit-constructor): the idiom relies on it
    // `length` bytes from `text`, which must hold that many; embedded NULs are kept.
    CString(LPCTSTR text, int length);
    CString(TCHAR ch, int repeat = 1);  // repeat <= 0 gives an empty string
    explicit CString(const std::string& text) : m_str(text) {}
    ~CString() = default;

    CString& operator=(const CString&) = default;
    CString& operator=(CString&&) noexcept = default;
    CString& operator=(LPCTSTR text);
    CString& operator=(TCHAR ch);

    CString& operator+=(const CString& s);
    CString& operator+=(LPCTSTR text);
    CString& operator+=(TCHAR ch);

    int GetLength() const noexcept { return static_cast<int>(m_str.size()); }
    BOOL IsEmpty() const noexcept { return m_str.empty(); }
    void Empty() noexcept { m_str.clear(); }

    TCHAR GetAt(int index) const noexcept;  // '\0' outside the string
    TCHAR operator[](int index) const noexcept { return GetAt(index); }
    void SetAt(int index, TCHAR ch) noexcept;  // ignored outside the string

    operator LPCTSTR() const noexcept { return m_str.c_str(); }  // NOLINT: the idiom relies on it
    LPCTSTR GetString() const noexcept { return m_str.c_str(); }
    const std::string& str() const noexcept { return m_str; }

    // A writable buffer of at least minLength bytes plus a terminating NUL.
    // The string's length is unspecified until ReleaseBuffer.
    LPTSTR GetBuffer(int minLength = 0);
    LPTSTR GetBufferSetLength(int length);
    // newLength < 0: up to the first NUL, but never beyond the buffer.
    void ReleaseBuffer(int newLength = -1);

    void Format(LPCTSTR format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;
    void FormatV(LPCTSTR format, va_list args);

    CString Left(int count) const;
    CString Mid(int first) const;
    CString Mid(int first, int count) const;
    CString Right(int count) const;

    int Find(TCHAR ch, int start = 0) const noexcept;     // -1 when absent
    int Find(LPCTSTR sub, int start = 0) const noexcept;  // -1 when absent or null
    int ReverseFind(TCHAR ch) const noexcept;

    int Compare(LPCTSTR other) const noexcept;        // <0, 0, >0, bytewise
    int CompareNoCase(LPCTSTR other) const noexcept;  // ASCII letters folded

    void MakeUpper();  // ASCII letters only; UTF-8 sequences are left alone
    void MakeLower();
    void TrimLeft();  // ASCII white space
    void TrimRight();

    // Replaces the content with string-table entry `id`. A missing entry
    // leaves the string empty and answers FALSE.
    BOOL LoadString(UINT id);

private:
    std::string m_str;
    static StringLoader s_loader;
};

CString operator+(const CString& a, const CString& b);
CString operator+(const CString& a, LPCTSTR b);
CString operator+(LPCTSTR a, const CString& b);
CString operator+(const CString& a, TCHAR b);
CString operator+(TCHAR a, const CString& b);

bool operator==(const CString& a, const CString& b) noexcept;
bool operator==(const CString& a, LPCTSTR b) noexcept;
bool operator==(LPCTSTR a, const CString& b) noexcept;
bool operator!=(const CString& a, const CString& b) noexcept;
bool operator!=(const CString& a, LPCTSTR b) noexcept;
bool operator!=(LPCTSTR a, const CString& b) noexcept;
bool operator<(const CString& a, const CString& b) noexcept;
bool operator<(const CString& a, LPCTSTR b) noexcept;
bool operator<(LPCTSTR a, const CString& b) noexcept;
bool operator>(const CString& a, const CString& b) noexcept;
bool operator>(const CString& a, LPCTSTR b) noexcept;
bool operator>(LPCTSTR a, const CString& b) noexcept;
bool operator<=(const CString& a, const CString& b) noexcept;
bool operator<=(const CString& a, LPCTSTR b) noexcept;
bool operator<=(LPCTSTR a, const CString& b) noexcept;
bool operator>=(const CString& a, const CString& b) noexcept;
bool operator>=(const CString& a, LPCTSTR b) noexcept;
bool operator>=(LPCTSTR a, const CString& b) noexcept;
