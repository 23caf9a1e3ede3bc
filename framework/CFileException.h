// A file could not be opened, read, written or closed: the cause, the OS
// error number (errno, -1 when there is none) and the file's name.
#pragma once

#include <string>

#include "framework/CException.h"
#include "framework/CString.h"

class CFileException : public CException {
public:
    enum {
        none = 0,
        genericException = 1,
        fileNotFound = 2,
        badPath = 3,
        tooManyOpenFiles = 4,
        accessDenied = 5,
        invalidFile = 6,
        removeCurrentDir = 7,
        directoryFull = 8,
        badSeek = 9,
        hardIO = 10,
        sharingViolation = 11,
        lockViolation = 12,
        diskFull = 13,
        endOfFile = 14,
    };

    explicit CFileException(int cause = none, LONG osError = -1, LPCTSTR fileName = nullptr);

    // "<what went wrong>: '<file>' (<OS text>)", following the public members.
    const char* what() const noexcept override;
    // "<cause name> (errno <n>)", e.g. "diskFull (errno 28)".
    std::string GetErrorCode() const override;

    // The cause for an errno value. ENOENT answers fileNotFound; telling a
    // missing folder (badPath) from a missing file needs the path, which CFile has.
    static int OsErrorToException(LONG osError) noexcept;
    static const char* CauseName(int cause) noexcept;
    [[noreturn]] static void ThrowOsError(LONG osError, LPCTSTR fileName = nullptr);

    int m_cause;
    LONG m_lOsError;
    CString m_strFileName;

private:
    std::string Describe() const;
    mutable std::string m_what;
};

[[noreturn]] void AfxThrowFileException(int cause, LONG osError = -1, LPCTSTR fileName = nullptr);
