// The state file through which a pan/tilt head (the mount simulator) tells a
// simulated camera where it points. One line of text, written whole:
//
//   pelmora-mount 1 pan=12.5 tilt=-3.0 commands=42\n
//
// "pelmora-mount" names the format and "1" its version; pan and tilt are
// degrees (plain decimals, no exponent, finite, within one turn either way;
// one closer to 0 than 1e-12 is written as 0);
// commands counts the head commands the head has taken. Fields come in this
// order, one space apart, and the line ends the file. Anything else is
// refused, so a reader never acts on a half-written or foreign file.
//
// Plain C++ and POSIX only: the simulator links this without the rest of
// the platform layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace plat {

struct MountState {
    double pan = 0.0;
    double tilt = 0.0;
    std::uint64_t commands = 0;
};

// The longest file a reader accepts; real lines are about 60 bytes.
constexpr std::size_t kMountStateMaxBytes = 256;

// The line for `state`, newline included. Angles that no reader accepts
// (non-finite, beyond one turn) give an empty string.
std::string formatMountState(const MountState& state);

// Parses one whole file's content. On success fills `*state` and returns
// true; on any malformed, truncated or foreign content returns false and
// leaves `*state` untouched. Safe on any bytes, embedded NULs included.
bool parseMountState(const std::string& content, MountState* state);

// Replaces the file at `path` atomically: the line goes to a temporary file
// in the same directory, which is then renamed over `path`, so a reader sees
// the old content or the new, never a mix. Any thread; false (with errno
// set and no temporary left behind) when the file cannot be written.
bool writeMountState(const std::string& path, const MountState& state);

// Reads and parses the file at `path`. Any thread. False when it cannot be
// read (absent, not a regular file, longer than kMountStateMaxBytes) or does
// not parse; `*state` is then untouched.
bool readMountState(const std::string& path, MountState* state);

}  // namespace plat
