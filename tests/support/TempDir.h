// A fresh folder under TMPDIR (when absolute; else /tmp) for a test or a benchmark, removed
// with everything in it when the object goes: folders whose permissions a
// test took away are opened again first, so nothing is left behind.
#pragma once

#include <string>

namespace testsupport {

class TempDir {
public:
    // The folder is named <stem>.XXXXXX; throws std::runtime_error with the
    // reason when none can be made.
    explicit TempDir(const std::string& stem = "pelmora-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    const char* c_str() const { return m_path.c_str(); }
    // A path inside the folder.
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

}  // namespace testsupport
