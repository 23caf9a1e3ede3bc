// A pipe filled to the brim for a program whose standard error it is, by a
// test or a benchmark that plays the reader who never reads.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <string>

namespace testsupport {

// Fills the pipe whose write end is `writeEnd` through a description of its
// own (opened anew, non-blocking), so that the program's end of it stays as
// it was handed, blocking. Answers the bytes written.
inline std::size_t FillPipe(int writeEnd) {
    const std::string path = "/proc/self/fd/" + std::to_string(writeEnd);
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return 0;
    std::size_t filled = 0;
    const std::string block(4096, '#');
    for (std::size_t size : {std::size_t{4096}, std::size_t{1}})
        for (ssize_t n; (n = ::write(fd, block.data(), size)) > 0;) filled += static_cast<std::size_t>(n);
    ::close(fd);
    return filled;
}

}  // namespace testsupport
