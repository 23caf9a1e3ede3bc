// Running the ffmpeg and ImageMagick tools that check our output from the
// outside.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace testsupport {

// Runs a shell command; its standard output, and its exit status in *status
// (-1 when it did not exit normally).
inline std::string RunCommand(const std::string& cmd, int* status = nullptr) {
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int st = ::pclose(p);
    if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return out;
}

}  // namespace testsupport
