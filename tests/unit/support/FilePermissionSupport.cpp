/*
 * Switches the calling thread's file-system identity away from root and proves by a probe file
 * that folder permissions now bind it. The identity belongs to the thread, so the object must be
 * destroyed on the thread that made it.
 */
#include "tests/unit/support/FilePermissionSupport.h"

#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace testsupport {

namespace {
constexpr uid_t kNobody = 65534;
}

NobodyForFiles::NobodyForFiles(bool wanted) {
    if (!wanted || ::geteuid() != 0) return;
    ::setfsgid(kNobody);
    ::setfsuid(kNobody);
    m_switched = true;
    // setfsuid answers the previous uid whether or not it succeeded.
    if (::setfsuid(static_cast<uid_t>(-1)) != kNobody) m_why = "setfsuid(65534) was refused";
}

NobodyForFiles::~NobodyForFiles() {
    if (!m_switched) return;
    ::setfsuid(0);
    ::setfsgid(0);
}

// Only EACCES counts as the folder's refusal; a leftover probe file, for one, gives EEXIST and a
// reason in why(). A failed switch is final: the reason it left makes each call answer false.
bool NobodyForFiles::refusedIn(const std::string& readOnlyFolder) {
    if (!m_why.empty()) return false;
    struct stat st {};
    if (::stat(readOnlyFolder.c_str(), &st) != 0) {
        m_why = readOnlyFolder + " is out of reach: " + std::strerror(errno);
        return false;
    }
    const std::string probe = readOnlyFolder + "/probe";
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (errno == EACCES) return true;
        m_why = "a new file was refused for another reason: " + std::string(std::strerror(errno));
        return false;
    }
    ::close(fd);
    ::unlink(probe.c_str());
    m_why = "this user writes into folders without write permission";
    return false;
}

}  // namespace testsupport
