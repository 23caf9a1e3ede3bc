// A hosted control refused a property or method call. Carries the control's
// error code and description.
#pragma once

#include <string>

#include "framework/CException.h"
#include "framework/CString.h"
#include "framework/Variant.h"

class COleDispatchException : public CException {
public:
    // sc: the status code (e.g. 0x800A1F4A); wCode: the control's own error
    // number when it reports one instead of, or besides, a status code.
    COleDispatchException(SCODE sc, LPCTSTR description, WORD wCode = 0, LPCTSTR source = nullptr,
                          DWORD helpContext = 0);

    // The description, or a generic text when the control gave none.
    const char* what() const noexcept override;
    // The status code as 0x%08X, or "wCode <n>" when only the control's number is known.
    std::string GetErrorCode() const override;

    WORD m_wCode;
    SCODE m_scError;
    CString m_strDescription;
    CString m_strSource;
    CString m_strHelpFile;
    DWORD m_dwHelpContext;
};

[[noreturn]] void AfxThrowOleDispatchException(WORD wCode, LPCTSTR description, UINT helpId = 0);
