// Folder permissions for tests that may run as root, which passes over
// permission bits: while a NobodyForFiles lives, this thread's file access
// is checked as for the user "nobody" (65534) through its file-system uid.
// The rest of the process keeps its own identity.
#pragma once

#include <string>

namespace testsupport {

class NobodyForFiles {
public:
    // wanted false, or a process that is not root: nothing changes (other
    // users are bound by permission bits already).
    explicit NobodyForFiles(bool wanted = true);
    ~NobodyForFiles();
    NobodyForFiles(const NobodyForFiles&) = delete;
    NobodyForFiles& operator=(const NobodyForFiles&) = delete;

    // Whether this thread is now refused a new file in the folder, which
    // must lack write permission but be reachable (its ancestors
    // searchable). false with the reason in why() when the refusal could
    // not come from the folder's own permission.
    bool refusedIn(const std::string& readOnlyFolder);
    const std::string& why() const { return m_why; }

private:
    bool m_switched = false;
    std::string m_why;
};

}  // namespace testsupport
