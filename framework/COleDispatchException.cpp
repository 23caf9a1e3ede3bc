#include "framework/COleDispatchException.h"

#include <cstdio>

COleDispatchException::COleDispatchException(SCODE sc, LPCTSTR description, WORD wCode, LPCTSTR source,
                                             DWORD helpContext)
    : m_wCode(wCode), m_scError(sc), m_strDescription(description), m_strSource(source), m_dwHelpContext(helpContext) {}

const char* COleDispatchException::what() const noexcept {
    return m_strDescription.IsEmpty() ? "dispatch failure" : m_strDescription.GetString();
}

std::string COleDispatchException::GetErrorCode() const {
    char code[32];
    // The control's number is used only when there is no status code: sc 0 with wCode 380 gives
    // "wCode 380", while both 0 gives "0x00000000".
    if (m_scError == 0 && m_wCode != 0)
        std::snprintf(code, sizeof code, "wCode %u", static_cast<unsigned>(m_wCode));
    else
        std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(static_cast<std::uint32_t>(m_scError)));
    return code;
}

void AfxThrowOleDispatchException(WORD wCode, LPCTSTR description, UINT helpId) {
    // Passes status 0, so a nonzero wCode becomes the reported code.
    throw COleDispatchException(0, description, wCode, nullptr, helpId);
}
