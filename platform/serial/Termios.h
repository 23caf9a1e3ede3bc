// Line settings as a terminal's attributes: raw mode, speed, frame and flow
// control. Kept apart from the port so the mapping can be checked for frames
// a pseudo-terminal does not keep (it forces 8 bits without parity).
#pragma once

#include <termios.h>

#include <string>

#include "platform/serial/LineSettings.h"

namespace plat {

// Rewrites *t for the settings. False, with *why, for a speed the driver
// table lacks, 4 data bits, or 1.5 stop bits with more than 5 data bits.
bool MakeTermios(const LineSettings& line, termios* t, std::string* why);

}  // namespace plat
