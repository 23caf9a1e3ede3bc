// A committed file of the checkout, read by a test or a server it starts. A
// run that cannot reach the checkout (scripts/unprivileged, as a user who
// owns nothing of it) is given copies in PELMORA_TEST_SOURCE_DIR.
#pragma once

#include <cstdlib>
#include <string>

namespace testsupport {

// A committed file, by its path in the checkout ("res/pelmora.ico").
inline std::string SourceFile(const std::string& relative) {
    const char* dir = std::getenv("PELMORA_TEST_SOURCE_DIR");
    return std::string(dir && *dir ? dir : PELMORA_SOURCE_DIR) + "/" + relative;
}

}  // namespace testsupport
