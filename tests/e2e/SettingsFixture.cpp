/*
 * Runs the program against a settings file in the test's own directory. SetUp makes the folder and
 * remembers two device variables, startWith sets or clears them and starts the program, and
 * TearDown restores them once the program is gone. For the program to find settings at its start,
 * writeSettings has to be called before startWith.
 */
#include "tests/e2e/SettingsFixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/support/Spawn.h"
#include "tests/support/TextLines.h"

namespace e2e {

void SettingsFixture::SetUp() {
    ProgramFixture::SetUp();
    ASSERT_EQ(::mkdir((home + "/pelmora").c_str(), 0700), 0);
    file = home + "/pelmora/pelmora.conf";
    for (const char* name : {"PELMORA_COMM1", "PELMORA_CAPTURE0"}) {
        const char* v = std::getenv(name);
        // An unset variable is remembered as nullopt, apart from an empty one, because the program
        // takes an empty value to mean no device.
        m_saved.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
}

void SettingsFixture::TearDown() {
    ProgramFixture::TearDown();
    for (const auto& [name, value] : m_saved)
        value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
}

void SettingsFixture::writeSettings(const std::string& text) { testsupport::WriteWholeFile(file, text); }

void SettingsFixture::startWith(std::optional<std::string> comm, std::optional<std::string> capture,
                                const std::string& errName, const std::vector<std::string>& wrapper,
                                const std::vector<std::string>& env) {
    comm ? ::setenv("PELMORA_COMM1", comm->c_str(), 1) : ::unsetenv("PELMORA_COMM1");
    capture ? ::setenv("PELMORA_CAPTURE0", capture->c_str(), 1) : ::unsetenv("PELMORA_CAPTURE0");
    errPath = OutputPath(errName);
    startedAt = std::chrono::steady_clock::now();
    testsupport::SpawnOptions o;
    o.env = env;
    o.env.push_back("XDG_CONFIG_HOME=" + home);
    o.errPath = errPath;
    std::vector<std::string> args = wrapper;
    args.push_back(std::string(PELMORA_BINARY_DIR) + "/pelmora");
    // A wrapper may be a bare command name that needs the search path; the program itself is given
    // with its full path.
    o.searchPath = !wrapper.empty();
    pid = testsupport::Spawn(args, o);
    ASSERT_GT(pid, 0);
    waitArmed();
}

std::string SettingsFixture::startLineOfFileMount() const {
    return "pelmora: mount on " + line.link() + " (from " + file + " line 3; a link to " + line.slave() +
           "; 2400,n,8,1; opens with the first command), no camera (none, from " + file + " line 4)";
}

}  // namespace e2e
