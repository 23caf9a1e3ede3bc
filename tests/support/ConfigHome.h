// A configuration home of the test process's own: XDG_CONFIG_HOME pointed
// at a fresh folder, so that neither the tests nor the programs they start
// read or write the user's own settings file (~/.config/pelmora/).
#pragma once

#include <string>

namespace testsupport {

// Makes the folder (once per process, removed at exit) and sets
// XDG_CONFIG_HOME to it; answers its path. A test that needs another home
// sets the variable for its own scope.
const std::string& UsePrivateConfigHome();

}  // namespace testsupport
