#include "tests/support/ConfigHome.h"

#include <stdlib.h>

#include <filesystem>
#include <system_error>

namespace testsupport {

namespace {

// Made on first use: the static initialisers of other files ask for it
// before this file's own would have run.
std::string& Home() {
    static std::string home;
    return home;
}

void RemoveHome() {
    std::error_code ignored;
    if (!Home().empty()) std::filesystem::remove_all(Home(), ignored);
}

}  // namespace

const std::string& UsePrivateConfigHome() {
    std::string& home = Home();
    if (home.empty()) {
        const char* tmp = ::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/pelmora-config.XXXXXX";
        if (::mkdtemp(pattern.data())) {
            home = pattern;
            ::atexit(RemoveHome);
        }
    }
    if (!home.empty()) ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    return home;
}

}  // namespace testsupport
