/*
 * Translates between errno values, framework causes and the texts shown for them.
 * OsErrorToException picks the cause for an OS error, CauseText gives its wording and CauseName
 * its identifier. what() and GetErrorCode build their results from the public members at the time
 * of the call, so a handler that changes m_cause or the file name changes both. The two throw
 * helpers differ in whether the cause is derived or given.
 */
#include "framework/CFileException.h"

#include <cerrno>
#include <system_error>

namespace {

// genericException has no entry of its own and shares "file error" with unknown values.
const char* CauseText(int cause) {
    switch (cause) {
        case CFileException::none: return "no error";
        case CFileException::fileNotFound: return "file not found";
        case CFileException::badPath: return "path not found";
        case CFileException::tooManyOpenFiles: return "too many open files";
        case CFileException::accessDenied: return "access denied";
        case CFileException::invalidFile: return "file not open";
        case CFileException::removeCurrentDir: return "cannot remove the current folder";
        case CFileException::directoryFull: return "folder full";
        case CFileException::badSeek: return "seek failed";
        case CFileException::hardIO: return "hardware input/output error";
        case CFileException::sharingViolation: return "file in use by another opener";
        case CFileException::lockViolation: return "region locked";
        case CFileException::diskFull: return "disk full";
        case CFileException::endOfFile: return "end of file reached";
        default: return "file error";
    }
}

}  // namespace

CFileException::CFileException(int cause, LONG osError, LPCTSTR fileName)
    : m_cause(cause), m_lOsError(osError), m_strFileName(fileName) {}

// Parts without a value are left out: an empty name drops the quoted part, and an error number of
// 0 or -1 drops the system text. Cause diskFull with ENOSPC and the name "a.txt" gives "disk full:
// 'a.txt'" followed by the system's message in parentheses.
std::string CFileException::Describe() const {
    std::string text = CauseText(m_cause);
    if (!m_strFileName.IsEmpty()) text += ": '" + m_strFileName.str() + "'";
    if (m_lOsError > 0) text += " (" + std::system_category().message(m_lOsError) + ")";
    return text;
}

// The returned pointer refers to m_what, so it holds until a later call finds a changed
// description, or until the object is destroyed. Building the text can run out of memory, and an
// exception leaving a noexcept function would end the process; the fallback is a literal that
// needs no allocation.
const char* CFileException::what() const noexcept {
    // Rebuilt only when a public member changed, so earlier results stay valid.
    try {
        std::string text = Describe();
        if (text != m_what) m_what = std::move(text);
        return m_what.c_str();
    } catch (...) {
        return CauseText(m_cause);
    }
}

std::string CFileException::GetErrorCode() const {
    std::string code = CauseName(m_cause);
    if (m_lOsError > 0) code += " (errno " + std::to_string(m_lOsError) + ")";
    return code;
}

// Several errors share one cause, so the original number must be kept beside it for diagnosis.
// Numbers not listed, EINVAL among them, become genericException.
int CFileException::OsErrorToException(LONG osError) noexcept {
    switch (osError) {
        case 0: return none;
        case ENOENT: return fileNotFound;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP: return badPath;
        case EMFILE:
        case ENFILE: return tooManyOpenFiles;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case ETXTBSY: return accessDenied;
        case EBADF: return invalidFile;
        case EBUSY: return sharingViolation;
        case ESPIPE:
        case EOVERFLOW: return badSeek;
        case EIO:
        case ENXIO:
        case ENODEV: return hardIO;
        case ENOSPC:
        case EDQUOT:
        case EFBIG: return diskFull;
        default: return genericException;
    }
}

// These are the enumerator names for error codes, not the wording users read from CauseText.
const char* CFileException::CauseName(int cause) noexcept {
    switch (cause) {
        case none: return "none";
        case genericException: return "generic";
        case fileNotFound: return "fileNotFound";
        case badPath: return "badPath";
        case tooManyOpenFiles: return "tooManyOpenFiles";
        case accessDenied: return "accessDenied";
        case invalidFile: return "invalidFile";
        case removeCurrentDir: return "removeCurrentDir";
        case directoryFull: return "directoryFull";
        case badSeek: return "badSeek";
        case hardIO: return "hardIO";
        case sharingViolation: return "sharingViolation";
        case lockViolation: return "lockViolation";
        case diskFull: return "diskFull";
        case endOfFile: return "endOfFile";
        default: return "unknown";
    }
}

void CFileException::ThrowOsError(LONG osError, LPCTSTR fileName) {
    throw CFileException(OsErrorToException(osError), osError, fileName);
}

// Takes the cause as given and does not check it against osError, unlike
// CFileException::ThrowOsError, which derives it.
void AfxThrowFileException(int cause, LONG osError, LPCTSTR fileName) {
    throw CFileException(cause, osError, fileName);
}
