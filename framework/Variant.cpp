/*
 * Manages a VARIANT whose value has one owner at a time. Constructors start from an empty variant
 * and then copy, take over or set a value, always keeping the type tag and the union member in
 * step. Assignments copy through VariantCopy or move a finished value in through Attach. Clear
 * releases the old value, and the destructor ends with it.
 */
#include "framework/Variant.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "framework/CMemoryException.h"
#include "framework/CNotSupportedException.h"
#include "framework/COleDispatchException.h"

// ---- COleVariant -----------------------------------------------------------------

COleVariant::COleVariant() noexcept : VARIANT() { VariantInit(this); }

// Because the default constructor has completed by then, a throw from this body still runs the
// destructor, which needs the variant to be in a valid state.
COleVariant::COleVariant(const VARIANT& src) : COleVariant() {
    if (FAILED(VariantCopy(this, &src))) AfxThrowMemoryException();
}

COleVariant::COleVariant(const COleVariant& src) : COleVariant(static_cast<const VARIANT&>(src)) {}

COleVariant::COleVariant(COleVariant&& src) noexcept : COleVariant() { Attach(src); }

COleVariant::COleVariant(LPCTSTR text) : COleVariant() { SetText(text); }

COleVariant::COleVariant(const CString& text) : COleVariant() { SetText(text.GetString()); }

COleVariant::COleVariant(bool value) noexcept : COleVariant() {
    vt = VT_BOOL;
    boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
}

COleVariant::COleVariant(SHORT value, VARTYPE type) : COleVariant() {
    if (type == VT_I2) {
        vt = VT_I2;
        iVal = value;
    } else if (type == VT_BOOL) {
        vt = VT_BOOL;
        // VARIANT_TRUE is -1, not 1, so the number is mapped and not stored: 2 becomes
        // VARIANT_TRUE.
        boolVal = value != 0 ? VARIANT_TRUE : VARIANT_FALSE;
    } else {
        throw CNotSupportedException("a 16-bit variant is VT_I2 or VT_BOOL");
    }
}

COleVariant::COleVariant(LONG value, VARTYPE type) : COleVariant() {
    if (type == VT_I4) {
        vt = VT_I4;
        lVal = value;
    } else if (type == VT_ERROR) {
        vt = VT_ERROR;
        scode = value;
    } else if (type == VT_BOOL) {
        vt = VT_BOOL;
        boolVal = value != 0 ? VARIANT_TRUE : VARIANT_FALSE;
    } else {
        throw CNotSupportedException("a 32-bit variant is VT_I4, VT_ERROR or VT_BOOL");
    }
}

namespace {
// Where long has 64 bits, a plain cast would silently drop the high half. 3000000000 exceeds
// 2147483647 and throws.
LONG CheckedLong(long value) {
    if (value < std::numeric_limits<LONG>::min() || value > std::numeric_limits<LONG>::max())
        throw COleDispatchException(DISP_E_OVERFLOW, "value out of range for a 32-bit variant");
    return static_cast<LONG>(value);
}
}  // namespace

COleVariant::COleVariant(long value, VARTYPE type) : COleVariant(CheckedLong(value), type) {}

COleVariant::~COleVariant() { Clear(); }

COleVariant& COleVariant::operator=(const COleVariant& src) { return *this = static_cast<const VARIANT&>(src); }

COleVariant& COleVariant::operator=(COleVariant&& src) noexcept {
    // Without this test a self-move would clear the value before Attach could take it.
    if (this != &src) {
        Clear();
        Attach(src);
    }
    return *this;
}

COleVariant& COleVariant::operator=(const VARIANT& src) {
    if (FAILED(VariantCopy(this, &src))) AfxThrowMemoryException();
    return *this;
}

COleVariant& COleVariant::operator=(LPCTSTR text) {
    COleVariant v(text);  // built first: text may be this variant's own
    return *this = std::move(v);
}

COleVariant& COleVariant::operator=(const CString& text) { return *this = text.GetString(); }

COleVariant& COleVariant::operator=(bool value) { return *this = COleVariant(value); }
COleVariant& COleVariant::operator=(SHORT value) { return *this = COleVariant(value); }
COleVariant& COleVariant::operator=(LONG value) { return *this = COleVariant(value); }

void COleVariant::Clear() noexcept { VariantClear(this); }

void COleVariant::Attach(VARIANT& src) noexcept {
    if (&src == this) return;
    Clear();
    *static_cast<VARIANT*>(this) = src;
    // Resets the tag without freeing: the bitwise copy above shares any string with src, and
    // VariantClear would release what *this now owns.
    VariantInit(&src);
}

VARIANT COleVariant::Detach() noexcept {
    VARIANT out = *this;
    // Likewise only resets the tag, since out now carries the value.
    VariantInit(this);
    return out;
}

void COleVariant::SetText(const char* text) {
    // Allocated before Clear, so a failed allocation leaves the old value in place.
    BSTR s = SysAllocStringFromUtf8(text);
    if (s == nullptr) AfxThrowMemoryException();
    Clear();
    vt = VT_BSTR;
    bstrVal = s;
}
