// The mount state file a simulated camera reads. Content that parses must
// format to a line that parses back to the same state; a refusal leaves the
// state untouched.
#include <cmath>

#include "fuzz/FuzzCheck.h"
#include "platform/capture/sim/MountStateFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string content(reinterpret_cast<const char*>(data), size);
    plat::MountState state{1.25, -2.5, 7};
    if (!plat::parseMountState(content, &state)) {
        FUZZ_CHECK(state.pan == 1.25 && state.tilt == -2.5 && state.commands == 7);
        return 0;
    }
    FUZZ_CHECK(std::isfinite(state.pan) && std::isfinite(state.tilt));
    const std::string line = plat::formatMountState(state);
    FUZZ_CHECK(!line.empty());
    plat::MountState again;
    FUZZ_CHECK(plat::parseMountState(line, &again));
    FUZZ_CHECK(std::fabs(again.pan - state.pan) < 1e-6 && std::fabs(again.tilt - state.tilt) < 1e-6);
    FUZZ_CHECK(again.commands == state.commands);
    return 0;
}
