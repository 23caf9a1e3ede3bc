// The simulator's command line.
#pragma once

#include <string>
#include <vector>

#include "tools/mount-sim/MountHead.h"

namespace mountsim {

enum class HangupPolicy { Wait, Exit };

struct SimOptions {
    std::string device;     // empty: open a pseudo-terminal and serve its slave
    std::string link;       // pseudo-terminal only: a symlink to the slave
    std::string statePath;  // empty: publish no state file
    std::string logPath;    // empty: log nothing
    HeadLimits limits;
    unsigned baud = 2400;
    HangupPolicy onHangup = HangupPolicy::Wait;
    bool help = false;
    bool version = false;
};

// Reads `args` (without the program name). False with a one-line reason in
// `*error` when an option is unknown, lacks its value or has a value the
// simulator cannot use.
bool parseSimOptions(const std::vector<std::string>& args, SimOptions* options, std::string* error);

std::string simUsage();

// The line speeds termios offers.
bool supportedBaud(unsigned baud);

}  // namespace mountsim
