// mount-sim: a pan/tilt camera head on the far end of a serial line, for
// trying the program without the real mount. See tools/mount-sim/README.md.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/mount-sim/MountSim.h"
#include "tools/mount-sim/SimOptions.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    mountsim::SimOptions options;
    std::string error;
    if (!mountsim::parseSimOptions(args, &options, &error)) {
        std::fprintf(stderr, "mount-sim: %s\n%s", error.c_str(), mountsim::simUsage().c_str());
        return 2;
    }
    if (options.help || options.version) {
        const std::string text = options.help ? mountsim::simUsage() : "mount-sim " PELMORA_VERSION "\n";
        if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
            std::perror("mount-sim: cannot write to standard output");
            return 1;
        }
        return 0;
    }
    mountsim::MountSim sim(options);
    return sim.run();
}
