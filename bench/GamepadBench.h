// What the game controller's benchmarks share: the helpers they drive
// (bench/gamepad_ours, the program's own code; bench/gamepad_peer, a plain
// SDL program) each attach SDL's virtual controller in their own process
// and move its stick as the benchmark says through a FIFO, one byte a
// command:
//   'm'  the left stick to full travel right
//   'r'  the stick back at rest
//   'q'  end
// Each writes "armed" on standard error once it steers.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "SpawnedProgram.h"

namespace bench {

// The benchmark's end of the FIFO, once the helper opened its own; -1 after
// the timeout.
inline int openCommands(const std::string& fifo, std::chrono::seconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) return fd;
        if (errno != ENXIO || std::chrono::steady_clock::now() > end) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

inline bool command(int fd, char c) { return ::write(fd, &c, 1) == 1; }

// Asks the helper to end (cmd may be -1: it never opened its end), then
// ends it.
inline void endHelper(int cmd, pid_t pid) {
    if (cmd >= 0) {
        command(cmd, 'q');
        ::close(cmd);
    }
    stop(pid);
}

// Whether the helper's standard error (in a file) says it is armed, within the timeout.
inline bool waitArmed(const std::string& errPath, std::chrono::seconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        std::ifstream in(errPath);
        std::stringstream s;
        s << in.rdbuf();
        if (s.str().find("armed") != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Waits for one byte on the master; the time it was there, or nothing after the timeout.
inline bool awaitByte(int master, char* out, std::chrono::milliseconds timeout) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) != 1) return false;
    return ::read(master, out, 1) == 1;
}

}  // namespace bench
