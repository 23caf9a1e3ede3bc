/*
 * Allocates, copies, compares and releases the strings, byte arrays and variants that controls and
 * their hosts exchange. Strings and arrays each live in one malloc block with their bookkeeping in
 * front of the data, so a single free releases them. A variant's vt decides what it owns:
 * VariantCopy duplicates through the allocators here and VariantClear releases through the
 * matching functions. Both read the target's old vt, so a new variant must go through VariantInit
 * first.
 */
#include "platform/hosting/Automation.h"

#include "platform/text/Utf8.h"

#include <cstdlib>
#include <cstring>
#include <limits>


// ---- BSTR ----------------------------------------------------------------------

namespace {

constexpr std::size_t kPrefix = sizeof(std::uint32_t);

// Steps back from the first character to the start of the malloc block. s must not be null;
// callers check.
std::uint32_t* PrefixOf(BSTR s) { return reinterpret_cast<std::uint32_t*>(reinterpret_cast<char*>(s) - kPrefix); }

}  // namespace

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
    // Leaves room for the prefix and the terminator, so the whole block size fits in 32 bits. The
    // longest string accepted is 2147483644 characters, or 4294967288 bytes.
    constexpr std::uint64_t kMaxBytes = std::numeric_limits<std::uint32_t>::max() - kPrefix - sizeof(OLECHAR);
    const std::uint64_t bytes = std::uint64_t{length} * sizeof(OLECHAR);
    if (bytes > kMaxBytes) return nullptr;
    void* block = std::malloc(kPrefix + static_cast<std::size_t>(bytes) + sizeof(OLECHAR));
    if (block == nullptr) return nullptr;
    *static_cast<std::uint32_t*>(block) = static_cast<std::uint32_t>(bytes);
    BSTR s = reinterpret_cast<BSTR>(static_cast<char*>(block) + kPrefix);
    // Copies by length, so NUL characters inside the text are kept.
    if (text != nullptr)
        std::memcpy(s, text, static_cast<std::size_t>(bytes));
    else
        std::memset(s, 0, static_cast<std::size_t>(bytes));
    // The terminator is not part of the stored byte count.
    s[length] = u'\0';
    return s;
}

BSTR SysAllocString(const OLECHAR* text) {
    if (text == nullptr) return nullptr;
    // Measures up to the first NUL, so text with embedded NULs needs SysAllocStringLen.
    return SysAllocStringLen(text, static_cast<UINT>(std::char_traits<char16_t>::length(text)));
}

void SysFreeString(BSTR s) {
    if (s != nullptr) std::free(PrefixOf(s));
}

UINT SysStringByteLen(BSTR s) { return s != nullptr ? *PrefixOf(s) : 0; }

UINT SysStringLen(BSTR s) { return SysStringByteLen(s) / sizeof(OLECHAR); }

// ---- byte arrays -----------------------------------------------------------------

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, std::uint32_t elements) {
    if (vt != VT_UI1) return nullptr;
    void* block = std::malloc(sizeof(SAFEARRAY) + elements);
    if (block == nullptr) return nullptr;
    auto* a = static_cast<SAFEARRAY*>(block);
    std::memset(a, 0, sizeof *a);
    a->cDims = 1;
    a->cbElements = 1;
    // The bytes follow the header in the same block, so pvData must never be freed by itself;
    // SafeArrayDestroy releases both at once.
    a->pvData = static_cast<char*>(block) + sizeof(SAFEARRAY);
    a->rgsabound[0].cElements = elements;
    a->rgsabound[0].lLbound = lowerBound;
    if (elements) std::memset(a->pvData, 0, elements);
    return a;
}

HRESULT SafeArrayDestroy(SAFEARRAY* array) {
    std::free(array);
    return S_OK;
}

SAFEARRAY* SafeArrayCopyBytes(const SAFEARRAY* array) {
    // Null stands for a null source as well as for failed allocation, which is why VariantCopy
    // tests the source first.
    if (array == nullptr) return nullptr;
    const std::uint32_t n = array->rgsabound[0].cElements;
    SAFEARRAY* copy = SafeArrayCreateVector(VT_UI1, array->rgsabound[0].lLbound, n);
    if (copy != nullptr && n) std::memcpy(copy->pvData, array->pvData, n);
    return copy;
}

// ---- text conversion ------------------------------------------------------------

std::u16string Utf8ToWide(const char* text, std::size_t length) {
    std::u16string out;
    if (text == nullptr) return out;
    // Enough for any input: a stray byte gives one unit, and a four-byte sequence gives two.
    out.reserve(length);
    for (char32_t cp : plat::DecodeLenientUtf8(text, length)) plat::AppendUtf16(out, cp);
    return out;
}

std::u16string Utf8ToWide(const char* text) { return text != nullptr ? Utf8ToWide(text, std::strlen(text)) : u""; }

std::string WideToUtf8(const OLECHAR* text, std::size_t length) { return plat::Utf16ToUtf8(text, length); }

std::string BstrToUtf8(BSTR s) { return WideToUtf8(s, SysStringLen(s)); }

BSTR SysAllocStringFromUtf8(const char* text) {
    std::u16string wide = Utf8ToWide(text);
    // The length is checked before the cast, which would otherwise silently shorten the text.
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
    // The comparisons are exact, so a type with VT_BYREF set matches neither and what it refers to
    // is not freed.
    if (v->vt == VT_BSTR) SysFreeString(v->bstrVal);
    if (v->vt == (VT_ARRAY | VT_UI1)) SafeArrayDestroy(v->parray);
    // Resetting the record makes a second clear harmless, as no stale pointer is left to free.
    VariantInit(v);
    return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
    if (dest == nullptr || src == nullptr) return E_INVALIDARG;
    if (dest == src) return S_OK;
    // Starts as a plain copy, which is enough for numbers and references; owned pointers are
    // replaced below.
    VARIANT copy = *src;
    // A null string is copied as null, so a null result from the allocator can only mean failure.
    if (src->vt == VT_BSTR && src->bstrVal != nullptr) {
        copy.bstrVal = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal));
        if (copy.bstrVal == nullptr) {
            VariantClear(dest);
            return E_OUTOFMEMORY;
        }
    }
    if (src->vt == (VT_ARRAY | VT_UI1) && src->parray != nullptr) {
        copy.parray = SafeArrayCopyBytes(src->parray);
        if (copy.parray == nullptr) {
            VariantClear(dest);
            return E_OUTOFMEMORY;
        }
    }
    // The old value of dest is released only now, when the duplicate is complete.
    VariantClear(dest);
    *dest = copy;
    return S_OK;
}

bool VariantEqual(const VARIANT& a, const VARIANT& b) {
    if (a.vt != b.vt) return false;
    // References are equal when they point to the same address; the values there are not compared.
    if (a.vt & VT_BYREF) return a.byref == b.byref;
    if (a.vt == (VT_ARRAY | VT_UI1)) {
        // A null array equals one with no elements, and lower bounds are ignored.
        const std::uint32_t n = a.parray ? a.parray->rgsabound[0].cElements : 0;
        if (n != (b.parray ? b.parray->rgsabound[0].cElements : 0)) return false;
        return n == 0 || std::memcmp(a.parray->pvData, b.parray->pvData, n) == 0;
    }
    switch (a.vt) {
        case VT_EMPTY:
        case VT_NULL: return true;
        case VT_I2: return a.iVal == b.iVal;
        case VT_I4: return a.lVal == b.lVal;
        case VT_ERROR: return a.scode == b.scode;
        // Any non-zero value counts as true, so -1 equals 1.
        case VT_BOOL: return (a.boolVal != 0) == (b.boolVal != 0);
        case VT_BSTR: {
            UINT n = SysStringLen(a.bstrVal);
            if (n != SysStringLen(b.bstrVal)) return false;
            // A null string equals an empty one, and testing n first keeps null pointers out of
            // memcmp.
            return n == 0 || std::memcmp(a.bstrVal, b.bstrVal, n * sizeof(OLECHAR)) == 0;
        }
        default: return a.byref == b.byref;
    }
}
