// The framework's file object: an OS file descriptor with failures thrown as
// CFileException instead of returned.
//
// Sharing is advisory, through flock on the open file: shareExclusive (and the
// default shareCompat) takes an exclusive lock, shareDenyWrite / shareDenyRead
// a shared one, shareDenyNone none. An opener whose lock is refused gets
// sharingViolation. Only openers that ask for sharing rules see each other,
// and only regular files are locked.
//
// Descriptors are never inherited by child processes. Created files get mode
// 0644 (before the umask). One object belongs to one thread at a time.
#pragma once

#include <cstdint>

#include "framework/CFileException.h"
#include "framework/CString.h"
#include "platform/base/WinTypes.h"

class CFile {
public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareCompat = 0x0000,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeNoInherit = 0x0080,   // always the case here
        modeCreate = 0x1000,      // create the file, or empty an existing one
        modeNoTruncate = 0x2000,  // with modeCreate: keep an existing file's content
        typeText = 0x4000,        // no line-end translation on this system
        typeBinary = 0x8000,
    };

    static constexpr int hFileNull = -1;

    CFile() noexcept = default;
    // Takes over a descriptor open already (a file made exclusively, say),
    // which the object closes; unlocked, with no path until SetFilePath.
    explicit CFile(int hFile) noexcept : m_hFile(hFile) {}
    // Opens the file or throws CFileException (cause, errno and the path).
    CFile(LPCTSTR path, UINT openFlags);
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;
    // Closes an open file; a failure to close is not reported from here.
    virtual ~CFile();

    // Non-throwing open: FALSE on failure, with the failure in *error if given.
    // An object that is open already is closed first.
    virtual BOOL Open(LPCTSTR path, UINT openFlags, CFileException* error = nullptr);

    // Writes all `count` bytes, resuming after partial writes and interruptions;
    // throws CFileException when a write fails or makes no progress (diskFull).
    // Bytes written before the failure stay in the file.
    virtual void Write(const void* buffer, UINT count);
    // Reads up to `count` bytes (what one read gives: less from a pipe or
    // terminal); answers how many, 0 at the end of the file.
    virtual UINT Read(void* buffer, UINT count);
    virtual void Flush();  // to the device (fsync)
    virtual std::uint64_t GetLength() const;
    // Closes the file; throws when the OS reports a failure (e.g. a delayed
    // write error). Closing a closed file does nothing.
    virtual void Close();
    // Closes without reporting anything.
    virtual void Abort() noexcept;

    bool IsOpen() const noexcept { return m_hFile != hFileNull; }
    const CString& GetFilePath() const noexcept { return m_strFileName; }
    // The path failures name; the file is not touched.
    virtual void SetFilePath(LPCTSTR path) { m_strFileName = path; }

    int m_hFile = hFileNull;

protected:
    [[noreturn]] void ThrowOsError(int osError) const;

private:
    CString m_strFileName;
};
