// Implements the shortages of Tell.h: which limit ran out, read from the
// process's limits and its use now, in words with a cure.
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "platform/tell/Tell.h"

namespace plat {

namespace {

// Starts with a comma because it is appended to a cure that is already a clause.
constexpr const char* kStartAgain = ", then start the program again";

// Reads the soft limit, the one the kernel enforces. False means unlimited or unreadable, and then
// `*limit` is left untouched, so callers use it only after true.
bool Limited(int resource, rlim_t* limit) {
    rlimit r{};
    if (::getrlimit(resource, &r) != 0 || r.rlim_cur == RLIM_INFINITY) return false;
    *limit = r.rlim_cur;
    return true;
}

// Rounds down: 1535 bytes read as "1 KiB".
std::string KiB(unsigned long long bytes) { return std::to_string(bytes / 1024) + " KiB"; }

// The address space the process uses now.
unsigned long long AddressSpaceUsed() {
    // The first field of statm is the total virtual size, counted in pages. If it cannot be read,
    // `pages` stays 0 and the use is reported as 0 KiB.
    std::ifstream in("/proc/self/statm");
    unsigned long long pages = 0;
    in >> pages;
    return pages * static_cast<unsigned long long>(::sysconf(_SC_PAGESIZE));
}

std::string AddressSpaceWords(rlim_t limit) {
    return "the program has run out of address space: it may use " + KiB(limit) + " (ulimit -v), and uses " +
           KiB(AddressSpaceUsed()) + " now";
}

}  // namespace

// An errno not listed here gives empty words, which test false, so callers may pass any value.
Shortage ShortageOf(int error) {
    rlim_t limit = 0;
    switch (error) {
        case EMFILE:
            return {Limited(RLIMIT_NOFILE, &limit) ? "the program has run out of file descriptors: it may hold " +
                                                         std::to_string(limit) + " at once (ulimit -n)"
                                                   : std::string("the program has run out of file descriptors"),
                    std::string("raise the limit (ulimit -n, or LimitNOFILE= for a service)") + kStartAgain};
        case ENFILE:
            return {"the system has run out of file descriptors (those of every program together)",
                    "end programs that hold many, or raise the system's limit (sysctl fs.file-max)"};
        case ENOMEM:
            // A finite address-space limit is named as the cause without comparing it with the
            // use; the message gives both figures.
            if (Limited(RLIMIT_AS, &limit))
                return {AddressSpaceWords(limit), std::string("raise the limit (ulimit -v)") + kStartAgain};
            return {"the system has run out of memory", std::string("end programs that use much of it") + kStartAgain};
        default: return {};
    }
}

// ENFILE has to be tried before EMFILE: in glibc's English words "Too many open files" is also the
// beginning of "Too many open files in system", so the other order would blame the process's own
// limit.
Shortage ShortageIn(const std::string& words) {
    // The system's words for the error, as the C library writes them.
    for (int error : {ENFILE, EMFILE, ENOMEM})
        if (words.find(std::strerror(error)) != std::string::npos) return ShortageOf(error);
    // The dynamic loader's for a library it could not map into memory.
    if (words.find("failed to map segment") != std::string::npos) return ShortageOf(ENOMEM);
    return {};
}

Shortage ShortageNow() {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return ShortageOf(errno);
    ::close(fd);
    // Room for a library or a thread's stack.
    constexpr std::size_t kProbe = 16 << 20;
    // PROT_NONE with MAP_NORESERVE claims 16 MiB of addresses without committing memory, so this
    // tests address space rather than free RAM.
    void* p = ::mmap(nullptr, kProbe, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return ShortageOf(errno);
    ::munmap(p, kProbe);
    return {};
}

Shortage ThreadShortage(const std::system_error& failure) {
    const int error = failure.code().value();
    if (error != EAGAIN && error != ENOMEM) return {};
    // Stays 0 if the default attributes cannot be read; the test below then weighs the present use
    // alone.
    std::size_t stack = 0;
    pthread_attr_t attr;
    if (::pthread_getattr_default_np(&attr) == 0) {
        ::pthread_attr_getstacksize(&attr, &stack);
        ::pthread_attr_destroy(&attr);
    }
    rlim_t limit = 0;
    // With a limit of 1048576 KiB, 1044480 KiB in use and a stack of 8192 KiB, the sum of 1052672
    // KiB exceeds the limit, so address space is named.
    if (Limited(RLIMIT_AS, &limit) && AddressSpaceUsed() + stack > limit)
        return {"cannot start a thread: " + AddressSpaceWords(limit) + ", and a thread's stack takes " + KiB(stack) +
                    " (ulimit -s)",
                std::string("raise ulimit -v or lower ulimit -s") + kStartAgain};
    // The user's present count is not measured, hence the "or" in the words.
    if (Limited(RLIMIT_NPROC, &limit))
        return {"cannot start a thread: the user may run " + std::to_string(limit) +
                    " processes and threads at once (ulimit -u), or the system has run out of memory",
                std::string("end other programs, or raise the limit (ulimit -u)") + kStartAgain};
    return {"cannot start a thread: the system has run out of memory or threads",
            std::string("end programs that use much memory") + kStartAgain};
}

}  // namespace plat
