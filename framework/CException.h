// Root of the framework's exception family. Framework failures are thrown and
// caught as C++ exceptions by value or reference; what() is the description.
// Delete() is kept so that code written in the framework idiom ("dispose of
// the caught failure") compiles; there is nothing to dispose of.
#pragma once

#include <exception>
#include <string>
#include <utility>

#include "platform/base/WinTypes.h"

class CException : public std::exception {
public:
    CException() = default;
    explicit CException(std::string text) : m_text(std::move(text)) {}
    ~CException() override = default;

    const char* what() const noexcept override;

    // Copies the description into `buffer` (at most maxLength bytes with the
    // terminating NUL, cut on a character boundary). FALSE when there is no
    // buffer or no room.
    virtual BOOL GetErrorMessage(LPTSTR buffer, UINT maxLength, UINT* helpContext = nullptr) const;

    // The failure's code in the form a report shows it ("0" when it has none).
    virtual std::string GetErrorCode() const;

    void Delete() noexcept {}

protected:
    std::string m_text;
};
