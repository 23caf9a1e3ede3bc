/*
 * Walks the process table, stats what the descriptors of a process lead to, and gathers under each
 * wanted device number the processes that hold it, named by their comm entry. A folder that cannot
 * be opened is passed over without a report, so the result can lack holders.
 */
#include "platform/devices/DeviceHolders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>

namespace plat {

namespace {

std::string CommandOf(const std::string& proc, const char* pid) {
    const std::string file = proc + "/" + pid + "/comm";
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "a program";
    char buf[64];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    if (n <= 0) return "a program";
    std::string name(buf, static_cast<std::size_t>(n));
    if (!name.empty() && name.back() == '\n') name.pop_back();
    return name.empty() ? std::string("a program") : name;
}

}  // namespace

std::map<dev_t, std::vector<DeviceHolder>> HoldersOfDevices(const std::set<dev_t>& devices, const std::string& proc) {
    std::map<dev_t, std::vector<DeviceHolder>> out;
    if (devices.empty()) return out;
    DIR* dir = ::opendir(proc.c_str());
    if (!dir) return out;
    const pid_t self = ::getpid();
    while (dirent* e = ::readdir(dir)) {
        // Process folders have numeric names; other entries of the table are skipped.
        if (!std::isdigit(static_cast<unsigned char>(e->d_name[0]))) continue;
        const std::string fds = proc + "/" + e->d_name + "/fd";
        DIR* fdDir = ::opendir(fds.c_str());
        if (!fdDir) continue;
        // A set, so a process with the same device open on several descriptors counts as one
        // holder.
        std::set<dev_t> held;
        while (dirent* f = ::readdir(fdDir)) {
            struct stat st {};
            // stat follows the descriptor's link, so st describes the open device and not the
            // link.
            if (f->d_name[0] == '.' || ::stat((fds + "/" + f->d_name).c_str(), &st) != 0) continue;
            if (S_ISCHR(st.st_mode) && devices.count(st.st_rdev)) held.insert(st.st_rdev);
        }
        ::closedir(fdDir);
        if (held.empty()) continue;
        const pid_t pid = static_cast<pid_t>(std::atol(e->d_name));
        const DeviceHolder holder{CommandOf(proc, e->d_name), static_cast<int>(pid), pid == self};
        for (dev_t d : held) out[d].push_back(holder);
    }
    ::closedir(dir);
    return out;
}

}  // namespace plat
