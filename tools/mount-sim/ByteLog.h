// The byte log (--log FILE): one line per byte taken off the line, and a line
// per event, each with its wall-clock time (UTC, microseconds) and the
// seconds since the simulator started:
//
//   2026-12-20T08:47:24.123456Z 12.345678 0x52 'R' pan-right pan=0.500 tilt=0.000
//   2026-12-20T08:47:24.127823Z 12.350012 0x52 'R' pan-right pan=170.000 tilt=0.000 at-limit
//   2026-12-20T08:47:24.131990Z 12.354179 0x0d - unknown
//   2026-12-20T08:47:30.000100Z 18.222290 # peer hung up
//
// Lines are flushed as they are written, so the file can be followed live.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "tools/mount-sim/MountHead.h"

namespace mountsim {

class ByteLog {
public:
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };

    // Creates or truncates `path`. Null with the OS reason in `*error`.
    static std::unique_ptr<ByteLog> open(const std::string& path, std::string* error);
    explicit ByteLog(std::unique_ptr<std::FILE, Closer> file);

    void byte(std::chrono::system_clock::time_point wall, double elapsed, std::uint8_t value,
              const MountHead::Result& result, const MountHead& head);
    void event(std::chrono::system_clock::time_point wall, double elapsed, const std::string& text);
    // False once a write has failed (a full disk); later lines are dropped.
    bool healthy() const { return m_healthy; }

private:
    void stamp(std::chrono::system_clock::time_point wall, double elapsed);
    void endLine();

    std::unique_ptr<std::FILE, Closer> m_file;
    bool m_healthy = true;
};

}  // namespace mountsim
