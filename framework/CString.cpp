/*
 * Implements the framework's string on top of std::string; lengths and positions count bytes, not
 * characters. Construction and assignment accept a resource id in place of a text pointer and
 * fetch the text through s_loader, which has to be set with SetStringLoader first, or the string
 * comes out empty. Out-of-range positions and counts are clamped or answered with a neutral value
 * instead of failing. Code that writes through GetBuffer must call ReleaseBuffer afterwards to
 * bring the length back in line with the content.
 */
#include "framework/CString.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

CString::StringLoader CString::s_loader = nullptr;

namespace {

// Pointer values below 0x10000 are ids packed into a pointer, as MAKEINTRESOURCE makes them, and
// must not be dereferenced: the value 101 means string 101.
bool IsResourceId(LPCTSTR text) { return text != nullptr && reinterpret_cast<std::uintptr_t>(text) < 0x10000; }

const char* OrEmpty(LPCTSTR text) { return text != nullptr ? text : ""; }

int CompareBytes(const std::string& a, LPCTSTR b) noexcept { return a.compare(OrEmpty(b)); }

// Only ASCII letters change. Bytes of multi-byte UTF-8 characters are all 0x80 or above and pass
// through untouched, so case conversion cannot break a character.
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool AsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

void CString::SetStringLoader(StringLoader loader) noexcept { s_loader = loader; }

CString::CString(LPCTSTR text) {
    if (IsResourceId(text))
        LoadString(static_cast<UINT>(reinterpret_cast<std::uintptr_t>(text)));
    else if (text != nullptr)
        m_str = text;
}

CString::CString(LPCTSTR text, int length) {
    // Copies exactly `length` bytes, including any NUL among them, so the source must have that
    // many.
    if (text != nullptr && length > 0) m_str.assign(text, static_cast<std::size_t>(length));
}

CString::CString(TCHAR ch, int repeat) {
    if (repeat > 0) m_str.assign(static_cast<std::size_t>(repeat), ch);
}

CString& CString::operator=(LPCTSTR text) {
    // Assigning a string its own text (or a part of it) must not read freed memory.
    if (IsResourceId(text)) {
        LoadString(static_cast<UINT>(reinterpret_cast<std::uintptr_t>(text)));
    } else {
        std::string copy = OrEmpty(text);
        m_str.swap(copy);
    }
    return *this;
}

CString& CString::operator=(TCHAR ch) {
    m_str.assign(1, ch);
    return *this;
}

CString& CString::operator+=(const CString& s) {
    m_str += s.m_str;  // std::string handles self-append
    return *this;
}

CString& CString::operator+=(LPCTSTR text) {
    // Unlike assignment, appending a resource id loads nothing and leaves the string unchanged.
    if (text != nullptr && !IsResourceId(text)) {
        std::string tail = text;  // may point into m_str
        m_str += tail;
    }
    return *this;
}

CString& CString::operator+=(TCHAR ch) {
    m_str += ch;
    return *this;
}

TCHAR CString::GetAt(int index) const noexcept {
    if (index < 0 || index >= GetLength()) return '\0';
    return m_str[static_cast<std::size_t>(index)];
}

void CString::SetAt(int index, TCHAR ch) noexcept {
    if (index < 0 || index >= GetLength()) return;
    m_str[static_cast<std::size_t>(index)] = ch;
}

LPTSTR CString::GetBuffer(int minLength) {
    // Only grows: GetBuffer(10) on "abc" makes the string 10 bytes long, padded with NULs, until
    // ReleaseBuffer trims it. A smaller minLength keeps the content whole.
    if (minLength > GetLength()) m_str.resize(static_cast<std::size_t>(minLength), '\0');
    return m_str.data();
}

LPTSTR CString::GetBufferSetLength(int length) {
    m_str.resize(static_cast<std::size_t>(std::max(length, 0)), '\0');
    return m_str.data();
}

void CString::ReleaseBuffer(int newLength) {
    std::size_t length;
    // A negative length means "up to the first NUL". The search is bounded by the size because the
    // caller may have filled the buffer without leaving one. An explicit length can shorten the
    // string but not extend it.
    if (newLength < 0)
        length = ::strnlen(m_str.data(), m_str.size());
    else
        length = std::min(static_cast<std::size_t>(newLength), m_str.size());
    m_str.resize(length);
}

void CString::Format(LPCTSTR format, ...) {
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

void CString::FormatV(LPCTSTR format, va_list args) {
    if (format == nullptr) {
        m_str.clear();
        return;
    }
    va_list measure;
    // The arguments are walked twice, once to measure and once to write, and a va_list cannot be
    // reused after vsnprintf has consumed it.
    va_copy(measure, args);
    int needed = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (needed < 0) {  // an encoding error in a conversion: nothing sensible to show
        m_str.clear();
        return;
    }
    // One extra byte holds the terminating NUL and is cut off again below. Writing into a separate
    // string keeps m_str intact meanwhile, so an argument may point to this string's own text.
    std::string out(static_cast<std::size_t>(needed) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(static_cast<std::size_t>(needed));
    m_str.swap(out);
}

CString CString::Left(int count) const {
    int n = std::clamp(count, 0, GetLength());
    return CString(m_str.substr(0, static_cast<std::size_t>(n)));
}

CString CString::Mid(int first) const { return Mid(first, GetLength()); }

CString CString::Mid(int first, int count) const {
    // Start is clamped first, then the count to what remains: on "abcdef", Mid(4, 10) gives start
    // 4 and n 2, so "ef". Comparing with the remainder avoids adding first and count, which could
    // overflow.
    int start = std::clamp(first, 0, GetLength());
    int n = std::clamp(count, 0, GetLength() - start);
    return CString(m_str.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(n)));
}

CString CString::Right(int count) const {
    int n = std::clamp(count, 0, GetLength());
    return CString(m_str.substr(m_str.size() - static_cast<std::size_t>(n)));
}

int CString::Find(TCHAR ch, int start) const noexcept {
    if (start < 0 || start >= GetLength()) return -1;
    std::size_t at = m_str.find(ch, static_cast<std::size_t>(start));
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CString::Find(LPCTSTR sub, int start) const noexcept {
    // A start equal to the length is allowed here, unlike in the single-character search: an empty
    // substring is found there, so "abc" searched for "" from 3 answers 3.
    if (sub == nullptr || IsResourceId(sub) || start < 0 || start > GetLength()) return -1;
    std::size_t at = m_str.find(sub, static_cast<std::size_t>(start));
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CString::ReverseFind(TCHAR ch) const noexcept {
    std::size_t at = m_str.rfind(ch);
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CString::Compare(LPCTSTR other) const noexcept {
    // std::string may answer any negative or positive number; callers get exactly -1, 0 or 1. A
    // null pointer compares as an empty string.
    int c = CompareBytes(m_str, other);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int CString::CompareNoCase(LPCTSTR other) const noexcept {
    const char* b = OrEmpty(other);
    const std::size_t n = m_str.size();
    // The end marker is lower than any byte, so a prefix sorts first: "ab" against "ABC" matches
    // twice, then compares -1 with 'c' and answers -1. The casts to unsigned keep bytes from 0x80
    // up from turning negative and colliding with the marker.
    for (std::size_t i = 0;; ++i) {
        // -1 marks the end of either side, so neither is read past it.
        int ca = i < n ? static_cast<unsigned char>(AsciiLower(m_str[i])) : -1;
        int cb = b[i] != '\0' ? static_cast<unsigned char>(AsciiLower(b[i])) : -1;
        if (ca != cb) return ca < cb ? -1 : 1;
        if (ca == -1) return 0;
    }
}

void CString::MakeUpper() { std::transform(m_str.begin(), m_str.end(), m_str.begin(), AsciiUpper); }
void CString::MakeLower() { std::transform(m_str.begin(), m_str.end(), m_str.begin(), AsciiLower); }

void CString::TrimLeft() {
    auto it = std::find_if_not(m_str.begin(), m_str.end(), AsciiSpace);
    m_str.erase(m_str.begin(), it);
}

void CString::TrimRight() {
    // The reverse search stops at the last non-space, and base() points one past it: for "ab  "
    // the erase begins at index 2. An all-space string is erased completely.
    auto it = std::find_if_not(m_str.rbegin(), m_str.rend(), AsciiSpace);
    m_str.erase(it.base(), m_str.end());
}

// The old content is replaced even when nothing is found. FALSE therefore means an empty result,
// whether the loader is unset or the text itself is empty.
BOOL CString::LoadString(UINT id) {
    std::string text;
    if (s_loader != nullptr) text = s_loader(id);
    m_str.swap(text);
    return m_str.empty() ? FALSE : TRUE;
}

CString operator+(const CString& a, const CString& b) {
    CString r(a);
    r += b;
    return r;
}
CString operator+(const CString& a, LPCTSTR b) {
    CString r(a);
    r += b;
    return r;
}
CString operator+(LPCTSTR a, const CString& b) {
    // A resource id on the left is loaded by the constructor, whereas one on the right of + is
    // ignored by operator+=.
    CString r(a);
    r += b;
    return r;
}
CString operator+(const CString& a, TCHAR b) {
    CString r(a);
    r += b;
    return r;
}
CString operator+(TCHAR a, const CString& b) {
    CString r(a);
    r += b;
    return r;
}

// Two CStrings compare over their full length, embedded NULs included; against a plain pointer,
// the other side ends at its first NUL.
bool operator==(const CString& a, const CString& b) noexcept { return a.str() == b.str(); }
bool operator==(const CString& a, LPCTSTR b) noexcept { return a.Compare(b) == 0; }
bool operator==(LPCTSTR a, const CString& b) noexcept { return b.Compare(a) == 0; }
bool operator!=(const CString& a, const CString& b) noexcept { return !(a == b); }
bool operator!=(const CString& a, LPCTSTR b) noexcept { return !(a == b); }
bool operator!=(LPCTSTR a, const CString& b) noexcept { return !(a == b); }
bool operator<(const CString& a, const CString& b) noexcept { return a.str() < b.str(); }
bool operator<(const CString& a, LPCTSTR b) noexcept { return a.Compare(b) < 0; }
// With the pointer on the left, the operands are swapped and the test mirrored: a < b is asked as
// b > a.
bool operator<(LPCTSTR a, const CString& b) noexcept { return b.Compare(a) > 0; }
bool operator>(const CString& a, const CString& b) noexcept { return b < a; }
bool operator>(const CString& a, LPCTSTR b) noexcept { return a.Compare(b) > 0; }
bool operator>(LPCTSTR a, const CString& b) noexcept { return b.Compare(a) < 0; }
bool operator<=(const CString& a, const CString& b) noexcept { return !(b < a); }
bool operator<=(const CString& a, LPCTSTR b) noexcept { return a.Compare(b) <= 0; }
bool operator<=(LPCTSTR a, const CString& b) noexcept { return b.Compare(a) >= 0; }
bool operator>=(const CString& a, const CString& b) noexcept { return !(a < b); }
bool operator>=(const CString& a, LPCTSTR b) noexcept { return a.Compare(b) >= 0; }
bool operator>=(LPCTSTR a, const CString& b) noexcept { return b.Compare(a) <= 0; }
