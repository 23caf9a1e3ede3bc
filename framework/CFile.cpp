#include "framework/CFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

// ENOENT means a missing file when the folder exists and a bad path otherwise.
bool FolderMissing(const char* path) {
    std::string p = path;
    std::size_t slash = p.find_last_of('/');
    std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : p.substr(0, slash));
    struct stat st {};
    return ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode);
}

int LockFor(UINT flags) {
    switch (flags & 0x70) {
        case CFile::shareDenyNone: return 0;
        case CFile::shareDenyWrite:
        case CFile::shareDenyRead: return LOCK_SH;
        default: return LOCK_EX;  // shareExclusive, shareCompat and unknown modes
    }
}

// File systems without flock answer these; the file is then opened unlocked
// rather than refused.
bool LockUnsupported(int e) { return e == ENOLCK || e == EOPNOTSUPP || e == EINVAL; }

}  // namespace

CFile::CFile(LPCTSTR path, UINT openFlags) {
    CFileException error;
    if (!Open(path, openFlags, &error)) throw error;
}

CFile::~CFile() { Abort(); }

BOOL CFile::Open(LPCTSTR path, UINT openFlags, CFileException* error) {
    Abort();
    auto fail = [&](int cause, int osError) {
        if (error != nullptr) *error = CFileException(cause, osError, path);
        return FALSE;
    };
    if (path == nullptr || *path == '\0') return fail(CFileException::badPath, ENOENT);

    int oflags = O_CLOEXEC | O_NOCTTY;
    switch (openFlags & 0x3) {
        case modeRead: oflags |= O_RDONLY; break;
        case modeWrite: oflags |= O_WRONLY; break;
        case modeReadWrite: oflags |= O_RDWR; break;
        default: return fail(CFileException::genericException, EINVAL);
    }
    const bool create = (openFlags & modeCreate) != 0;
    // Never O_TRUNC: the file is emptied only once the lock is held, so a
    // refused second opener cannot destroy the first opener's content.
    if (create) oflags |= O_CREAT;

    int fd;
    do {
        fd = ::open(path, oflags, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int e = errno;
        int cause = CFileException::OsErrorToException(e);
        if (e == ENOENT && FolderMissing(path)) cause = CFileException::badPath;
        return fail(cause, e);
    }

    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);

    // Devices and pipes are not locked: a lock on /dev/full or a terminal
    // would be shared by every process of the machine.
    if (int lock = LockFor(openFlags); lock != 0 && regular) {
        int rc;
        do {
            rc = ::flock(fd, lock | LOCK_NB);
        } while (rc < 0 && errno == EINTR);
        if (rc < 0 && !LockUnsupported(errno)) {
            const int e = errno;
            ::close(fd);
            return fail(e == EWOULDBLOCK ? CFileException::sharingViolation : CFileException::OsErrorToException(e), e);
        }
    }

    if (create && (openFlags & modeNoTruncate) == 0) {
        // Devices and pipes have nothing to empty (and refuse ftruncate).
        if (regular && st.st_size != 0) {
            int rc;
            do {
                rc = ::ftruncate(fd, 0);
            } while (rc < 0 && errno == EINTR);
            if (rc < 0) {
                const int e = errno;
                ::close(fd);
                return fail(CFileException::OsErrorToException(e), e);
            }
        }
    }

    m_hFile = fd;
    m_strFileName = path;
    return TRUE;
}

void CFile::ThrowOsError(int osError) const { CFileException::ThrowOsError(osError, m_strFileName); }

void CFile::Write(const void* buffer, UINT count) {
    if (!IsOpen()) throw CFileException(CFileException::invalidFile, EBADF, m_strFileName);
    if (count == 0) return;
    if (buffer == nullptr) throw CFileException(CFileException::genericException, EINVAL, m_strFileName);
    const auto* p = static_cast<const char*>(buffer);
    std::size_t left = count;
    while (left > 0) {
        ssize_t n = ::write(m_hFile, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            ThrowOsError(errno);
        }
        if (n == 0) ThrowOsError(ENOSPC);  // no progress: the device took nothing
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

UINT CFile::Read(void* buffer, UINT count) {
    if (!IsOpen()) throw CFileException(CFileException::invalidFile, EBADF, m_strFileName);
    if (count == 0) return 0;
    if (buffer == nullptr) throw CFileException(CFileException::genericException, EINVAL, m_strFileName);
    ssize_t n;
    do {
        n = ::read(m_hFile, buffer, count);
    } while (n < 0 && errno == EINTR);
    if (n < 0) ThrowOsError(errno);
    return static_cast<UINT>(n);
}

void CFile::Flush() {
    if (!IsOpen()) throw CFileException(CFileException::invalidFile, EBADF, m_strFileName);
    // EINVAL / EROFS: the file cannot be synchronised (a device or pipe); nothing is pending.
    if (::fsync(m_hFile) < 0 && errno != EINVAL && errno != EROFS) ThrowOsError(errno);
}

std::uint64_t CFile::GetLength() const {
    if (!IsOpen()) throw CFileException(CFileException::invalidFile, EBADF, m_strFileName);
    struct stat st {};
    if (::fstat(m_hFile, &st) < 0) ThrowOsError(errno);
    return static_cast<std::uint64_t>(st.st_size);
}

void CFile::Close() {
    if (!IsOpen()) return;
    const int fd = m_hFile;
    m_hFile = hFileNull;
    // On Linux the descriptor is gone even when close fails; never retry.
    if (::close(fd) < 0 && errno != EINTR) ThrowOsError(errno);
}

void CFile::Abort() noexcept {
    if (!IsOpen()) return;
    ::close(m_hFile);
    m_hFile = hFileNull;
}
