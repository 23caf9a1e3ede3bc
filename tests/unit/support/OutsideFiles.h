// The files the unit suite reads outside its working folder: the committed
// sources and the mount simulator the build made. A run that cannot reach
// the checkout (scripts/unprivileged, as a user who owns nothing of it) is
// given copies through the environment.
#pragma once

#include <cstdlib>
#include <string>

namespace testsupport {

// A committed file, by its path in the checkout ("res/pelmora.ico").
inline std::string SourceFile(const std::string& relative) {
    const char* dir = std::getenv("PELMORA_TEST_SOURCE_DIR");
    return std::string(dir && *dir ? dir : PELMORA_SOURCE_DIR) + "/" + relative;
}

// The mount simulator program.
inline std::string MountSimProgram() {
    const char* path = std::getenv("PELMORA_TEST_MOUNT_SIM");
    return path && *path ? path : PELMORA_MOUNT_SIM;
}

}  // namespace testsupport
