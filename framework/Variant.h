// COleVariant: a VARIANT that owns its value, in the framework idiom.
#pragma once

#include "framework/CString.h"
#include "platform/hosting/HostedControl.h"

// A VARIANT that owns its value and frees it when it goes away. Allocation
// failure throws CMemoryException; an unsupported type code throws
// CNotSupportedException.
class COleVariant : public VARIANT {
public:
    COleVariant() noexcept;
    COleVariant(const VARIANT& src);  // NOLINT(google-explicit-constructor): the idiom relies on it
    COleVariant(const COleVariant& src);
    COleVariant(COleVariant&& src) noexcept;
    COleVariant(LPCTSTR text);                     // NOLINT: VT_BSTR holding the text as wide characters
    COleVariant(const CString& text);              // NOLINT
    COleVariant(bool value) noexcept;              // NOLINT: VT_BOOL
    COleVariant(SHORT value, VARTYPE vt = VT_I2);  // NOLINT: VT_I2 or VT_BOOL
    COleVariant(LONG value, VARTYPE vt = VT_I4);   // NOLINT: VT_I4, VT_ERROR or VT_BOOL
    COleVariant(long value, VARTYPE vt = VT_I4);   // NOLINT: as LONG; beyond 32 bits throws COleDispatchException
    // A pointer that is not narrow text would otherwise become a truth value.
    COleVariant(const void*) = delete;
    ~COleVariant();

    COleVariant& operator=(const COleVariant& src);
    COleVariant& operator=(COleVariant&& src) noexcept;
    COleVariant& operator=(const VARIANT& src);
    COleVariant& operator=(LPCTSTR text);
    COleVariant& operator=(const CString& text);
    COleVariant& operator=(bool value);
    COleVariant& operator=(SHORT value);
    COleVariant& operator=(LONG value);

    bool operator==(const VARIANT& other) const { return VariantEqual(*this, other); }
    bool operator!=(const VARIANT& other) const { return !VariantEqual(*this, other); }

    void Clear() noexcept;
    // Takes over src's value; src is left VT_EMPTY.
    void Attach(VARIANT& src) noexcept;
    // Hands the value to the caller, who must VariantClear it; *this is left VT_EMPTY.
    VARIANT Detach() noexcept;

    operator LPVARIANT() noexcept { return this; }         // NOLINT
    operator LPCVARIANT() const noexcept { return this; }  // NOLINT

private:
    void SetText(const char* text);
};

static_assert(sizeof(LONG) == 4 && sizeof(SHORT) == 2, "automation integers have fixed widths");
