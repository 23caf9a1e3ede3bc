// The file calls on POSIX (open, flock, fstat, ftruncate, read, write,
// fsync, close). Does not: map files, wait for locks, or read asynchronously.
#include "platform/file/File.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace plat::file {

int open(const char* path, Access access, bool create, int* error) {
    int flags = O_CLOEXEC | O_NOCTTY;
    switch (access) {
        case Access::Read: flags |= O_RDONLY; break;
        case Access::Write: flags |= O_WRONLY; break;
        case Access::ReadWrite: flags |= O_RDWR; break;
    }
    if (create) flags |= O_CREAT;
    int fd;
    do {
        fd = ::open(path, flags, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0 && error) *error = errno;
    return fd;
}

bool folderExists(const char* path) {
    std::string p = path;
    std::size_t slash = p.find_last_of('/');
    std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : p.substr(0, slash));
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isRegular(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

int lock(int fd, Lock kind) {
    if (kind == Lock::None) return 0;
    const int op = (kind == Lock::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
    int rc;
    do {
        rc = ::flock(fd, op);
    } while (rc < 0 && errno == EINTR);
    if (rc == 0) return 0;
    const int e = errno;
    // File systems without flock answer these: open unlocked rather than refuse.
    if (e == ENOLCK || e == EOPNOTSUPP || e == EINVAL) return 0;
    return e;
}

int truncate(int fd) {
    int rc;
    do {
        rc = ::ftruncate(fd, 0);
    } while (rc < 0 && errno == EINTR);
    return rc < 0 ? errno : 0;
}

int writeAll(int fd, const void* data, std::size_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return ENOSPC;  // no progress: the device took nothing
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

long read(int fd, void* data, std::size_t size, int* error) {
    ssize_t n;
    do {
        n = ::read(fd, data, size);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && error) *error = errno;
    return static_cast<long>(n);
}

int sync(int fd) {
    if (::fsync(fd) == 0) return 0;
    const int e = errno;
    return e == EINVAL || e == EROFS ? 0 : e;
}

int size(int fd, std::uint64_t* bytes) {
    struct stat st {};
    if (::fstat(fd, &st) < 0) return errno;
    *bytes = static_cast<std::uint64_t>(st.st_size);
    return 0;
}

int close(int fd) {
    // On Linux the descriptor is gone even when close fails; never retry.
    if (::close(fd) < 0 && errno != EINTR) return errno;
    return 0;
}

bool ensureStandardStreams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // open() takes the lowest free number, which is fd itself.
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened < 0) return false;
        if (opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
    return true;
}

}  // namespace plat::file
