// What the benchmarks that run the real program share: a pseudo-terminal as
// its serial line, and starting and ending it as a separate process.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Spawn.h"

namespace bench {

// The line's far end as the benchmark reads it.
struct Line {
    int master = -1;
    int heldSlave = -1;  // keeps the line up between the processes that use it
    std::string link;    // a link to the slave, the name the program is given
};

// Opens a non-blocking master, holds its slave and links <dir>/comm1 to it.
inline bool openLine(Line* line, const std::string& dir) {
    line->master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (line->master < 0 || ::grantpt(line->master) != 0 || ::unlockpt(line->master) != 0) return false;
    const std::string slave = ::ptsname(line->master);
    line->heldSlave = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    line->link = dir + "/comm1";
    std::filesystem::remove(line->link);
    std::filesystem::create_symlink(slave, line->link);
    return line->heldSlave >= 0;
}

inline void closeLine(Line* line) {
    if (line->heldSlave >= 0) ::close(line->heldSlave);
    if (line->master >= 0) ::close(line->master);
    line->heldSlave = line->master = -1;
}

// Throws away what the master has to read now.
inline void drain(int master) {
    char buf[256];
    while (::read(master, buf, sizeof buf) > 0) {
    }
}

// Starts args[0] with extraEnv replacing those of its names in this process's
// environment and,
// when stderrPath is given, its standard error in that file; -1 when it did
// not start.
inline pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
                   const std::string& stderrPath = {}) {
    testsupport::SpawnOptions o;
    o.env = extraEnv;
    o.errPath = stderrPath;
    return testsupport::Spawn(args, o);
}

// Ends a program that may not listen: SIGTERM, two seconds, then SIGKILL.
inline void stop(pid_t pid) { testsupport::EndProcess(pid, SIGTERM, std::chrono::seconds(2)); }

}  // namespace bench
