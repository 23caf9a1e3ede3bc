#include "tests/support/ConfigHome.h"

#include <stdlib.h>

#include "tests/support/TempDir.h"

namespace testsupport {

const std::string& UsePrivateConfigHome() {
    // Made on first use (the static initialisers of other files ask for it
    // before this file's own would have run), removed at exit.
    static const TempDir home("pelmora-config");
    ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    return home.path();
}

}  // namespace testsupport
