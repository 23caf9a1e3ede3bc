// Automation values as hosted controls and their hosts exchange them: the
// VARIANT record and BSTR strings.
//
// A BSTR is our own length-prefixed UTF-16 string: the pointer addresses the
// first character; the 32-bit byte count sits just before it and a NUL
// character after the last one. A null BSTR is a valid empty string. BSTRs
// come only from the SysAlloc* calls and go back only through SysFreeString.
//
// Narrow text is UTF-8. Turning it into wide characters never fails: a byte
// that does not start a valid UTF-8 sequence becomes the character with its
// Latin-1 code point (byte 0x80 -> U+0080), so any one-byte text survives as
// exactly one wide character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/base/WinTypes.h"

using OLECHAR = char16_t;
using BSTR = OLECHAR*;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using VARTYPE = std::uint16_t;
using VARIANT_BOOL = SHORT;
using SCODE = LONG;
using HRESULT = LONG;

constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

constexpr HRESULT S_OK = 0;
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = static_cast<HRESULT>(0x80020003u);
constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005u);
constexpr HRESULT DISP_E_EXCEPTION = static_cast<HRESULT>(0x80020009u);
constexpr HRESULT DISP_E_OVERFLOW = static_cast<HRESULT>(0x8002000Au);
constexpr HRESULT DISP_E_BADPARAMCOUNT = static_cast<HRESULT>(0x8002000Eu);
constexpr bool FAILED(HRESULT hr) { return hr < 0; }
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }

constexpr VARTYPE VT_EMPTY = 0;
constexpr VARTYPE VT_NULL = 1;
constexpr VARTYPE VT_I2 = 2;
constexpr VARTYPE VT_I4 = 3;
constexpr VARTYPE VT_BSTR = 8;
constexpr VARTYPE VT_ERROR = 10;
constexpr VARTYPE VT_BOOL = 11;
constexpr VARTYPE VT_VARIANT = 12;
constexpr VARTYPE VT_UI1 = 17;
// Parameter-list code of the framework's property calls for a narrow string,
// which the call turns into a BSTR. Never the type of a stored VARIANT.
constexpr VARTYPE VT_BSTRA = 14;
constexpr VARTYPE VT_ARRAY = 0x2000;
constexpr VARTYPE VT_BYREF = 0x4000;
constexpr VARTYPE VT_TYPEMASK = 0x0FFF;

// A one-dimensional array of bytes, the only kind values here carry
// (VT_ARRAY | VT_UI1: binary data for and from a serial line).
struct SAFEARRAYBOUND {
    std::uint32_t cElements;
    LONG lLbound;
};
struct SAFEARRAY {
    USHORT cDims;
    USHORT fFeatures;
    std::uint32_t cbElements;
    std::uint32_t cLocks;
    void* pvData;
    SAFEARRAYBOUND rgsabound[1];
};

struct VARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        LONG lVal;             // VT_I4
        SHORT iVal;            // VT_I2
        VARIANT_BOOL boolVal;  // VT_BOOL
        SCODE scode;           // VT_ERROR
        BSTR bstrVal;          // VT_BSTR, owned by the variant
        SAFEARRAY* parray;     // VT_ARRAY | VT_UI1, owned by the variant
        LONG* plVal;           // VT_BYREF | VT_I4 ... : never owned
        SHORT* piVal;
        VARIANT_BOOL* pboolVal;
        BSTR* pbstrVal;
        VARIANT* pvarVal;  // VT_BYREF | VT_VARIANT
        void* byref;
    };
};
using VARIANTARG = VARIANT;
using LPVARIANT = VARIANT*;
using LPCVARIANT = const VARIANT*;

// ---- BSTR ----------------------------------------------------------------------
// Null when memory runs out or the length cannot be represented. A null
// `text` gives `length` NUL characters.
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
BSTR SysAllocString(const OLECHAR* text);  // null text -> null
void SysFreeString(BSTR s);                // null is fine
UINT SysStringLen(BSTR s);                 // characters; 0 for null
UINT SysStringByteLen(BSTR s);

// ---- byte arrays -----------------------------------------------------------------
// Only VT_UI1 vectors; null for another element type or when memory runs out.
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, std::uint32_t elements);
HRESULT SafeArrayDestroy(SAFEARRAY* array);  // null is fine
SAFEARRAY* SafeArrayCopyBytes(const SAFEARRAY* array);

// ---- text conversion ------------------------------------------------------------
std::u16string Utf8ToWide(const char* text, std::size_t length);
std::u16string Utf8ToWide(const char* text);  // null -> empty
// Unpaired surrogates become U+FFFD.
std::string WideToUtf8(const OLECHAR* text, std::size_t length);
std::string BstrToUtf8(BSTR s);
BSTR SysAllocStringFromUtf8(const char* text);  // null text -> empty BSTR

// ---- VARIANT records -------------------------------------------------------------
void VariantInit(VARIANT* v);
// Frees what the variant owns (a BSTR, an array) and leaves it VT_EMPTY.
HRESULT VariantClear(VARIANT* v);
// Deep copy: dest is cleared first; a BSTR or array is duplicated; by-reference values
// copy the reference. On failure dest is left VT_EMPTY.
HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);
// Same type and same value; BSTRs compare by content.
bool VariantEqual(const VARIANT& a, const VARIANT& b);
