// The unit suite reads and writes settings files only in a folder of its
// own: XDG_CONFIG_HOME points there from before the first test.
#include "tests/support/ConfigHome.h"

namespace {
const bool g_privateConfigHome = (testsupport::UsePrivateConfigHome(), true);
}  // namespace
