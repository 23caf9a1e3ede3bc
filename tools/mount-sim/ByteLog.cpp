/*
 * Writes a text log of received bytes and events, one flushed line at a time. Both kinds of line
 * begin with the same time stamp, and a shared health flag turns later calls into no-ops once a
 * line has failed to reach the file. The object owns the FILE handle, which is closed with it.
 */
#include "tools/mount-sim/ByteLog.h"

#include <cerrno>
#include <cstring>
#include <ctime>

namespace mountsim {

std::unique_ptr<ByteLog> ByteLog::open(const std::string& path, std::string* error) {
    // The "e" in the mode opens the file close-on-exec, so a program started by exec does not
    // inherit it.
    std::FILE* f = std::fopen(path.c_str(), "we");
    if (f == nullptr) {
        *error = "cannot open the log " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    return std::make_unique<ByteLog>(std::unique_ptr<std::FILE, Closer>(f));
}

ByteLog::ByteLog(std::unique_ptr<std::FILE, Closer> file) : m_file(std::move(file)) {}

void ByteLog::stamp(std::chrono::system_clock::time_point wall, double elapsed) {
    using namespace std::chrono;
    const auto sinceEpoch = duration_cast<microseconds>(wall.time_since_epoch());
    const std::time_t secs = static_cast<std::time_t>(duration_cast<seconds>(sinceEpoch).count());
    // The part below one second: 1500000 microseconds give secs 1 and micros 500000, printed as
    // ".500000".
    const long micros = static_cast<long>(sinceEpoch.count() % 1000000);
    std::tm tm{};
    ::gmtime_r(&secs, &tm);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &tm);
    std::fprintf(m_file.get(), "%s.%06ldZ %.6f ", date, micros, elapsed);
}

void ByteLog::endLine() {
    std::fputc('\n', m_file.get());
    // fflush reports a failure to write the buffered text, ferror one that happened earlier in the
    // line.
    if (std::fflush(m_file.get()) != 0 || std::ferror(m_file.get())) m_healthy = false;
}

void ByteLog::byte(std::chrono::system_clock::time_point wall, double elapsed, std::uint8_t value,
                   const MountHead::Result& result, const MountHead& head) {
    if (!m_healthy) return;
    stamp(wall, elapsed);
    if (value >= 0x20 && value < 0x7f)
        std::fprintf(m_file.get(), "0x%02x '%c' ", value, static_cast<char>(value));
    else
        std::fprintf(m_file.get(), "0x%02x - ", value);
    if (!result.known) {
        std::fputs("unknown", m_file.get());
    } else {
        std::fprintf(m_file.get(), "%s pan=%.3f tilt=%.3f%s", MountHead::nameFor(result.command), head.pan(),
                     head.tilt(), result.blocked ? " at-limit" : "");
    }
    endLine();
}

void ByteLog::event(std::chrono::system_clock::time_point wall, double elapsed, const std::string& text) {
    if (!m_healthy) return;
    stamp(wall, elapsed);
    // The "#" stands where a byte line has its hex value, which tells the two kinds apart.
    std::fprintf(m_file.get(), "# %s", text.c_str());
    endLine();
}

}  // namespace mountsim
