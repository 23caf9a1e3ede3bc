#include "platform/serial/TerminalUse.h"

#include "platform/devices/Devices.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>

namespace plat {

namespace {

// A failed readStat may already have set pid and command, so use the contents only after it
// returned true.
struct ProcessTerminal {
    std::string command;
    pid_t pid = 0;
    unsigned major = 0, minor = 0;  // of the controlling terminal; 0:0 for none
    pid_t foreground = 0;           // its foreground process group, or <= 0
};

// Fields 2, 7 and 8 of /proc/<pid>/stat. The command may hold spaces and
// parentheses, so the fields after it are counted from its last ')'.
bool readStat(const std::string& proc, const char* pid, ProcessTerminal* out) {
    const std::string file = proc + "/" + pid + "/stat";
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[512];
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0) return false;
    buf[n] = 0;
    const std::string text(buf, static_cast<std::size_t>(n));
    const auto open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return false;
    out->pid = std::atoi(pid);
    out->command = text.substr(open + 1, close - open - 1);
    // state ppid pgrp session tty_nr tpgid
    const char* p = text.c_str() + close + 1;
    long fields[6] = {};
    for (long& f : fields) {
        while (*p == ' ') ++p;
        if (!*p) return false;
        char* end = nullptr;
        f = std::isdigit(static_cast<unsigned char>(*p)) || *p == '-' ? std::strtol(p, &end, 10) : 0;
        if (!end)
            while (*p && *p != ' ') ++p;
        else
            p = end;
    }
    const unsigned long tty = static_cast<unsigned long>(fields[4]);
    out->major = (tty >> 8) & 0xFFF;
    out->minor = (tty & 0xFF) | ((tty >> 12) & 0xFFF00);
    out->foreground = static_cast<pid_t>(fields[5]);
    return true;
}

std::string scan(dev_t rdev, const std::string& proc) {
    const unsigned wantMajor = major(rdev), wantMinor = minor(rdev);
    ProcessTerminal self;
    // 0:0 means no controlling terminal, so it must not count as a match.
    if (readStat(proc, "self", &self) && (self.major || self.minor) && self.major == wantMajor &&
        self.minor == wantMinor)
        return "it is the program's own controlling terminal";
    DIR* dir = ::opendir(proc.c_str());
    if (!dir) return {};
    std::string verdict;
    pid_t foreground = 0;
    std::string command;
    while (dirent* e = ::readdir(dir)) {
        if (!std::isdigit(static_cast<unsigned char>(e->d_name[0]))) continue;
        ProcessTerminal t;
        if (!readStat(proc, e->d_name, &t) || t.major != wantMajor || t.minor != wantMinor || t.foreground <= 0)
            continue;
        // Kept from the latest match, so a group whose leader is not found still gives a verdict.
        foreground = t.foreground;
        command = t.command;
        if (t.pid == t.foreground) break;  // the foreground group's leader names it best
    }
    ::closedir(dir);
    if (foreground <= 0) return {};
    ProcessTerminal leader;
    // If the leader has exited, the command of the last matching process stays beside the group's
    // number.
    if (readStat(proc, std::to_string(foreground).c_str(), &leader)) command = leader.command;
    return "it is the terminal of a session in use (" + command + ", process " + std::to_string(foreground) +
           ", is in front)";
}

}  // namespace

std::string TerminalInUse(const struct stat& st, const std::string& proc) {
    // Every refused command opens anew; a terminal found in use stays so for
    // a second, so a stream of pushes does not read the whole process table
    // each time. A terminal found free is opened and not asked about again.
    using Clock = std::chrono::steady_clock;
    static dev_t lastDevice = 0;
    static timespec lastMade{};
    static std::string lastProc, lastVerdict;
    static Clock::time_point lastAt;
    const auto now = Clock::now();
    // The change time is part of the key, so a node made anew under the same number is scanned
    // afresh.
    if (st.st_rdev == lastDevice && st.st_ctim.tv_sec == lastMade.tv_sec && st.st_ctim.tv_nsec == lastMade.tv_nsec &&
        proc == lastProc && now - lastAt < std::chrono::seconds(1))
        return lastVerdict;
    const std::string verdict = scan(st.st_rdev, proc);
    if (verdict.empty()) return verdict;
    lastVerdict = verdict;
    lastDevice = st.st_rdev;
    lastMade = st.st_ctim;
    lastProc = proc;
    // Set only by a scan, not by a cache hit, so frequent calls cannot stretch a verdict beyond
    // its second.
    lastAt = now;
    return lastVerdict;
}

std::string HoldersOf(dev_t rdev, pid_t except, const std::string& proc) {
    std::string out;
    int named = 0;
    const auto holders = HoldersOfDevices({rdev}, proc);
    const auto it = holders.find(rdev);
    if (it == holders.end()) return out;
    for (const DeviceHolder& h : it->second) {
        if (h.pid == except) continue;
        if (++named > 3) {
            out += ", and others";
            break;
        }
        if (!out.empty()) out += ", ";
        out += h.name + " (process " + std::to_string(h.pid) + ")";
    }
    return out;
}

}  // namespace plat
