#include "tests/support/ConfigHome.h"

#include <stdlib.h>

#include <filesystem>
#include <system_error>

namespace testsupport {

namespace {

std::string g_home;

void RemoveHome() {
    std::error_code ignored;
    if (!g_home.empty()) std::filesystem::remove_all(g_home, ignored);
}

}  // namespace

const std::string& UsePrivateConfigHome() {
    if (g_home.empty()) {
        const char* tmp = ::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/pelmora-config.XXXXXX";
        if (::mkdtemp(pattern.data())) {
            g_home = pattern;
            ::atexit(RemoveHome);
        }
    }
    if (!g_home.empty()) ::setenv("XDG_CONFIG_HOME", g_home.c_str(), 1);
    return g_home;
}

}  // namespace testsupport
