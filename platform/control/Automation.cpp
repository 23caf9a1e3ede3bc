/*
 * Implements BSTR strings, UTF-8 and UTF-16 conversion, and the VARIANT operations that own, copy
 * and compare such strings. A BSTR points just past a 32-bit byte count at the head of its malloc
 * block, so the length calls read that prefix instead of scanning for a terminator. UTF-8 coming
 * in is widened to a std::u16string and then copied into a BSTR; on the way out the prefix bounds
 * the conversion, so embedded zeros survive. A VT_BSTR variant must hold null or a pointer
 * allocated here, since clearing it frees the block from its prefix.
 */
#include "platform/control/Automation.h"

#include <cstdlib>
#include <cstring>
#include <limits>


// ---- BSTR ----------------------------------------------------------------------

namespace {

constexpr std::size_t kPrefix = sizeof(std::uint32_t);

std::uint32_t* PrefixOf(BSTR s) { return reinterpret_cast<std::uint32_t*>(reinterpret_cast<char*>(s) - kPrefix); }

}  // namespace

// Null text gives a zero-filled string for the caller to fill. Length 3 stores 6 in the prefix and
// allocates 4 + 6 + 2 = 12 bytes.
BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
    // The byte count must fit the prefix, and the sum passed to malloc must not wrap where size_t
    // has 32 bits.
    constexpr std::uint64_t kMaxBytes = std::numeric_limits<std::uint32_t>::max() - kPrefix - sizeof(OLECHAR);
    const std::uint64_t bytes = std::uint64_t{length} * sizeof(OLECHAR);
    if (bytes > kMaxBytes) return nullptr;
    void* block = std::malloc(kPrefix + static_cast<std::size_t>(bytes) + sizeof(OLECHAR));
    if (block == nullptr) return nullptr;
    *static_cast<std::uint32_t*>(block) = static_cast<std::uint32_t>(bytes);
    BSTR s = reinterpret_cast<BSTR>(static_cast<char*>(block) + kPrefix);
    if (text != nullptr)
        std::memcpy(s, text, static_cast<std::size_t>(bytes));
    else
        std::memset(s, 0, static_cast<std::size_t>(bytes));
    // The terminator is not counted in the prefix; it serves readers that expect zero-terminated
    // text.
    s[length] = u'\0';
    return s;
}

BSTR SysAllocString(const OLECHAR* text) {
    if (text == nullptr) return nullptr;
    return SysAllocStringLen(text, static_cast<UINT>(std::char_traits<char16_t>::length(text)));
}

void SysFreeString(BSTR s) {
    if (s != nullptr) std::free(PrefixOf(s));
}

UINT SysStringByteLen(BSTR s) { return s != nullptr ? *PrefixOf(s) : 0; }

UINT SysStringLen(BSTR s) { return SysStringByteLen(s) / sizeof(OLECHAR); }

// ---- text conversion ------------------------------------------------------------

namespace {

// Length of the well-formed UTF-8 sequence at p (at most `avail` bytes), or 0.
// Overlong forms, surrogates and code points above U+10FFFF are not well formed.
std::size_t Utf8Sequence(const unsigned char* p, std::size_t avail, char32_t& cp) {
    const unsigned char b0 = p[0];
    std::size_t n;
    char32_t min;
    if (b0 < 0x80) {
        cp = b0;
        // 0xC0 and 0xC1 could only start overlong two-byte forms, so they fall through to the
        // rejection.
        return 1;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
        n = 2, min = 0x80, cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3, min = 0x800, cp = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4, min = 0x10000, cp = b0 & 0x07;
    } else {
        return 0;
    }
    if (avail < n) return 0;
    for (std::size_t i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // The minimum catches longer overlong forms: E0 80 80 decodes to 0, which is below 0x800.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

// Malformed input never fails: one byte is taken as a character and decoding resumes at the next.
// A lone E9 becomes U+00E9.
std::u16string Utf8ToWide(const char* text, std::size_t length) {
    std::u16string out;
    if (text == nullptr) return out;
    out.reserve(length);
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    std::size_t i = 0;
    while (i < length) {
        char32_t cp = 0;
        std::size_t n = Utf8Sequence(p + i, length - i, cp);
        if (n == 0) {
            cp = p[i];  // not UTF-8: the byte's Latin-1 character
            n = 1;
        }
        if (cp >= 0x10000) {
            // Splits into a surrogate pair: U+1F600 leaves 0xF600, whose upper bits 0x3D give D83D
            // and lower bits 0x200 give DE00.
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        i += n;
    }
    return out;
}

std::u16string Utf8ToWide(const char* text) { return text != nullptr ? Utf8ToWide(text, std::strlen(text)) : u""; }

std::string WideToUtf8(const OLECHAR* text, std::size_t length) {
    std::string out;
    if (text == nullptr) return out;
    out.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        char32_t c = text[i];
        // A high surrogate counts only with a low one right after it, inside the length; an
        // unpaired one becomes U+FFFD.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        AppendUtf8(out, c);
    }
    return out;
}

std::string BstrToUtf8(BSTR s) { return WideToUtf8(s, SysStringLen(s)); }

// Null text yields an empty but allocated BSTR, whereas SysAllocString returns null for it.
BSTR SysAllocStringFromUtf8(const char* text) {
    std::u16string wide = Utf8ToWide(text);
    if (wide.size() > std::numeric_limits<UINT>::max()) return nullptr;
    return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

// ---- VARIANT records -------------------------------------------------------------

void VariantInit(VARIANT* v) {
    if (v == nullptr) return;
    std::memset(v, 0, sizeof *v);
    v->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* v) {
    if (v == nullptr) return E_INVALIDARG;
    if (v->vt == VT_BSTR) SysFreeString(v->bstrVal);
    VariantInit(v);
    return S_OK;
}

// The string is duplicated before dest is cleared. If that allocation fails, dest ends up
// VT_EMPTY, not with its old value.
HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
    if (dest == nullptr || src == nullptr) return E_INVALIDARG;
    if (dest == src) return S_OK;
    VARIANT copy = *src;
    if (src->vt == VT_BSTR && src->bstrVal != nullptr) {
        copy.bstrVal = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal));
        if (copy.bstrVal == nullptr) {
            VariantClear(dest);
            return E_OUTOFMEMORY;
        }
    }
    VariantClear(dest);
    *dest = copy;
    return S_OK;
}

// Types must match exactly: a VT_I2 of 5 differs from a VT_I4 of 5. By-reference values compare
// addresses, and a null BSTR equals an empty one.
bool VariantEqual(const VARIANT& a, const VARIANT& b) {
    if (a.vt != b.vt) return false;
    if (a.vt & VT_BYREF) return a.byref == b.byref;
    switch (a.vt) {
        case VT_EMPTY:
        case VT_NULL: return true;
        case VT_I2: return a.iVal == b.iVal;
        case VT_I4: return a.lVal == b.lVal;
        case VT_ERROR: return a.scode == b.scode;
        case VT_BOOL: return (a.boolVal != 0) == (b.boolVal != 0);
        case VT_BSTR: {
            UINT n = SysStringLen(a.bstrVal);
            if (n != SysStringLen(b.bstrVal)) return false;
            return n == 0 || std::memcmp(a.bstrVal, b.bstrVal, n * sizeof(OLECHAR)) == 0;
        }
        default: return a.byref == b.byref;
    }
}

