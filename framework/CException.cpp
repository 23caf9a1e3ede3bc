/*
 * Supplies the default description, code and bounded text copy for the exception family.
 */
#include "framework/CException.h"

#include <cstring>

const char* CException::what() const noexcept { return m_text.empty() ? "unspecified failure" : m_text.c_str(); }

BOOL CException::GetErrorMessage(LPTSTR buffer, UINT maxLength, UINT* helpContext) const {
    if (helpContext != nullptr) *helpContext = 0;
    if (buffer == nullptr || maxLength == 0) return FALSE;
    const char* text = what();
    std::size_t n = std::strlen(text);
    // text[n] is the first byte dropped. For "aé" (3 bytes) and maxLength 3, n starts at 2, inside
    // the é, and steps back to 1.
    if (n >= maxLength) {
        n = maxLength - 1;
        // Do not leave half of a UTF-8 sequence at the end.
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    }
    std::memcpy(buffer, text, n);
    buffer[n] = '\0';
    return TRUE;
}

std::string CException::GetErrorCode() const { return "0"; }
