/*
 * Keeps one file descriptor in m_hFile and turns failed system calls into CFileException. Open
 * checks the path, opens, locks and, if asked, empties the file, and stores the descriptor only
 * when all of that succeeded, so a failed Open leaves the object closed. Open hands its failure to
 * the caller's error object, while the constructor and the other operations throw. Close reports a
 * failure; Abort, which the destructor and Open use, does not.
 */
#include "framework/CFile.h"

#include <cerrno>

#include "platform/file/File.h"

namespace {

plat::file::Lock LockFor(UINT flags) {
    // The mask isolates the sharing bits: 0x1020 (modeCreate with shareDenyWrite) gives 0x20, a
    // shared lock.
    switch (flags & 0x70) {
        case CFile::shareDenyNone: return plat::file::Lock::None;
        case CFile::shareDenyWrite:
        case CFile::shareDenyRead: return plat::file::Lock::Shared;
        default: return plat::file::Lock::Exclusive;  // shareExclusive, shareCompat and unknown modes
    }
}

}  // namespace

CFile::CFile(LPCTSTR path, UINT openFlags) {
    CFileException error;
    // The destructor does not run when a constructor throws; nothing leaks, because Open closes
    // the descriptor on its failure paths.
    if (!Open(path, openFlags, &error)) throw error;
}

CFile::~CFile() { Abort(); }

BOOL CFile::Open(LPCTSTR path, UINT openFlags, CFileException* error) {
    // The previous file is closed even if the new open then fails.
    Abort();
    auto fail = [&](int cause, int osError) {
        if (error != nullptr) *error = CFileException(cause, osError, path);
        return FALSE;
    };
    if (path == nullptr || *path == '\0') return fail(CFileException::badPath, ENOENT);

    plat::file::Access access;
    // The access mode is a two-bit value, not separate flags; 3 matches no mode and is refused.
    switch (openFlags & 0x3) {
        case modeRead: access = plat::file::Access::Read; break;
        case modeWrite: access = plat::file::Access::Write; break;
        case modeReadWrite: access = plat::file::Access::ReadWrite; break;
        default: return fail(CFileException::genericException, EINVAL);
    }
    const bool create = (openFlags & modeCreate) != 0;
    // Never emptied on open: the file is truncated only once the lock is
    // held, so a refused second opener cannot destroy the first one's content.
    int e = 0;
    const int fd = plat::file::open(path, access, create, &e);
    if (fd < 0) {
        int cause = CFileException::OsErrorToException(e);
        // ENOENT can mean a missing file or a missing folder; only the path tells them apart.
        if (e == ENOENT && !plat::file::folderExists(path)) cause = CFileException::badPath;
        return fail(cause, e);
    }

    // Devices and pipes are not locked: a lock on /dev/full or a terminal
    // would be shared by every process of the machine.
    const bool regular = plat::file::isRegular(fd);
    if (regular) {
        if (int rc = plat::file::lock(fd, LockFor(openFlags)); rc != 0) {
            plat::file::close(fd);
            // EWOULDBLOCK means that another opener holds a conflicting lock. The OS error table
            // has no entry for it, so it is mapped here.
            return fail(rc == EWOULDBLOCK ? CFileException::sharingViolation : CFileException::OsErrorToException(rc),
                        rc);
        }
    }

    // Devices and pipes have nothing to empty (and refuse to be truncated).
    if (create && (openFlags & modeNoTruncate) == 0 && regular) {
        std::uint64_t size = 0;
        // A file that is already empty, such as one just created, needs no truncation.
        if (plat::file::size(fd, &size) == 0 && size != 0) {
            if (int rc = plat::file::truncate(fd); rc != 0) {
                plat::file::close(fd);
                return fail(CFileException::OsErrorToException(rc), rc);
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
    // Checked before the pointer, so a null buffer with count 0 is accepted on an open file.
    if (count == 0) return;
    if (buffer == nullptr) throw CFileException(CFileException::genericException, EINVAL, m_strFileName);
    if (int rc = plat::file::writeAll(m_hFile, buffer, count); rc != 0) ThrowOsError(rc);
}

UINT CFile::Read(void* buffer, UINT count) {
    if (!IsOpen()) throw CFileException(CFileException::invalidFile, EBADF, m_strFileName);
    if (count == 0) return 0;
    if (buffer == nullptr) throw CFileException(CFileException::genericException, EINVAL, m_strFileName);
    int e = 0;
    const long n = plat::file::read(m_hFile, buffer, count, &e);
    if (n < 0) ThrowOsError(e);
    return static_cast<UINT>(n);
}

void CFile::Flush() {
    if (!IsOpen()) throw CFileException(CFileException::invalidFile, EBADF, m_strFileName);
    if (int rc = plat::file::sync(m_hFile); rc != 0) ThrowOsError(rc);
}

std::uint64_t CFile::GetLength() const {
    if (!IsOpen()) throw CFileException(CFileException::invalidFile, EBADF, m_strFileName);
    std::uint64_t bytes = 0;
    if (int rc = plat::file::size(m_hFile, &bytes); rc != 0) ThrowOsError(rc);
    return bytes;
}

void CFile::Close() {
    if (!IsOpen()) return;
    const int fd = m_hFile;
    // Cleared before closing, so that after a failed close the destructor does not close the same
    // number again; by then it could belong to another file.
    m_hFile = hFileNull;
    if (int rc = plat::file::close(fd); rc != 0) ThrowOsError(rc);
}

void CFile::Abort() noexcept {
    if (!IsOpen()) return;
    plat::file::close(m_hFile);
    m_hFile = hFileNull;
}
