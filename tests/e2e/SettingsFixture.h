// The program started with a configuration home of the test's own, so that
// the settings file it reads and writes is the test's, and with the device
// variables as the test names them (nullopt: unset).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/X11Fixture.h"
#include "tests/support/TempDir.h"

namespace e2e {

class SettingsFixture : public ProgramFixture {
protected:
    void SetUp() override;
    void TearDown() override;
    void writeSettings(const std::string& text);
    // Starts the program (under `wrapper`, when given, as its arguments
    // before the program's path; with the variables of `env`, "NAME=value",
    // set for it) and waits until steering is armed.
    void startWith(std::optional<std::string> comm, std::optional<std::string> capture, const std::string& errName,
                   const std::vector<std::string>& wrapper = {}, const std::vector<std::string>& env = {});

    // The start line for a settings file whose line 3 names the test's
    // line as the mount and whose line 4 names no camera.
    std::string startLineOfFileMount() const;

    testsupport::TempDir dir{"pelmora-settings-e2e"};
    const std::string home{dir.path()};
    std::string file;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

}  // namespace e2e
