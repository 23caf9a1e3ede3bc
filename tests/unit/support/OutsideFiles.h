// The files the unit suite reads outside its working folder: the committed
// sources and the mount simulator the build made. A run that cannot reach
// the checkout (scripts/unprivileged, as a user who owns nothing of it) is
// given copies through the environment.
#pragma once

#include <cstdlib>
#include <string>

#include "tests/support/SourceFile.h"

namespace testsupport {

// The mount simulator program.
inline std::string MountSimProgram() {
    const char* path = std::getenv("PELMORA_TEST_MOUNT_SIM");
    return path && *path ? path : PELMORA_MOUNT_SIM;
}

}  // namespace testsupport
