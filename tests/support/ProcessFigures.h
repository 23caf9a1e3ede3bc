// What /proc tells about a running process, for the tests and benchmarks
// that judge the real program: the CPU it has used, how often it woke, and
// its peak memory.
#pragma once

#include <dirent.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace testsupport {

// CPU seconds (user and system, every thread) the process has used, in
// clock ticks (10 ms steps: too coarse for a figure of a few hundred ms);
// -1 when it cannot be read.
inline double ProcessCpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// CPU seconds the live threads of a process have run, to the nanosecond
// (the scheduler's own account). A thread that ends between two readings
// takes its share with it. -1 when it cannot be read.
inline double ThreadsCpuSeconds(pid_t pid) {
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* tasks = ::opendir(dir.c_str());
    if (!tasks) return -1;
    double sum = 0;
    while (const dirent* e = ::readdir(tasks)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream in(dir + "/" + e->d_name + "/schedstat");
        unsigned long long ns = 0;
        if (in >> ns) sum += static_cast<double>(ns) / 1e9;
    }
    ::closedir(tasks);
    return sum;
}

// How often the live threads of a process have been put on a CPU, summed (the
// scheduler's count of timeslices, schedstat's third figure): each wake of
// a thread that waited is one. -1 when it cannot be read.
inline long long ThreadsWakes(pid_t pid) {
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* tasks = ::opendir(dir.c_str());
    if (!tasks) return -1;
    long long sum = 0;
    while (const dirent* e = ::readdir(tasks)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream in(dir + "/" + e->d_name + "/schedstat");
        unsigned long long run = 0, wait = 0, slices = 0;
        if (in >> run >> wait >> slices) sum += static_cast<long long>(slices);
    }
    ::closedir(tasks);
    return sum;
}

// The peak resident memory (VmHWM) in MB; -1 when it cannot be read.
inline double ProcessPeakRssMb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return -1;
}

}  // namespace testsupport
