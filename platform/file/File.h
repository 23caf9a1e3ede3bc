// The operating system's file calls, as the framework's file object needs
// them: open, lock, truncate, read, write, sync, size and close on a file
// descriptor. Failures answer the OS error number (errno values) so the
// caller can name the cause; EINTR is retried here and never seen above.
//
// Any thread; a descriptor must not be used by two threads at once.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat::file {

enum class Access { Read, Write, ReadWrite };
enum class Lock { None, Shared, Exclusive };

// Opens path (close-on-exec, never as the controlling terminal). create
// makes a missing file (mode 0644) but never empties an existing one.
// Answers the descriptor, or -1 with the OS error in *error.
int open(const char* path, Access access, bool create, int* error);
// Whether the folder path names (the part before its last '/') exists and
// is a folder.
bool folderExists(const char* path);
// Whether fd is a regular file (not a device, pipe or socket).
bool isRegular(int fd);
// Takes an advisory lock without waiting. 0 when held, or when the file
// system has no locks (the file then stays unlocked); EWOULDBLOCK when
// another opener holds a conflicting lock; another OS error otherwise.
int lock(int fd, Lock kind);
// Empties the file. 0 or the OS error.
int truncate(int fd);
// Writes all of it. 0, or the OS error (ENOSPC when the file takes nothing).
int writeAll(int fd, const void* data, std::size_t size);
// Reads up to size bytes; answers how many (0 at the end), or -1 with the
// OS error in *error.
long read(int fd, void* data, std::size_t size, int* error);
// Pushes written data to the device. 0 also for files that cannot be
// synchronised (devices, pipes): nothing is pending there.
int sync(int fd);
// The file's size in bytes. 0 or the OS error.
int size(int fd, std::uint64_t* bytes);
// Closes fd; the descriptor is gone whatever the answer. 0 or the OS error.
int close(int fd);
// Opens /dev/null on every one of descriptors 0, 1 and 2 that is closed, so
// that the next file, socket or display connection cannot take the number
// of a standard stream and receive what is written to it. Call it first
// thing in main, before anything opens a descriptor. False when /dev/null
// cannot be opened (the streams are left as they were).
bool ensureStandardStreams();

}  // namespace plat::file
