/*
 * Turns a mount state into one strict text line and back, and carries that line through a file.
 * Formatter and parser share the prefix and the angle check, so a line is only made from angles
 * the parser would take. The parse helpers move one cursor along the content; a refusal may leave
 * it past the key, so parseMountState gives up at the first one.
 */
#include "platform/capture/sim/MountStateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

namespace plat {

namespace {

constexpr const char kMagic[] = "pelmora-mount 1 ";
constexpr double kMaxAngle = 360.0;

bool acceptableAngle(double v) { return std::isfinite(v) && std::fabs(v) <= kMaxAngle; }

// Below this an angle's fixed-point digits run to hundreds, past the line a
// reader takes; no head tells it from 0.
constexpr double kLeastAngle = 1e-12;

void appendAngle(std::string* out, double v) {
    // The longest case is just above the least angle: sign, "0.", eleven zeros and up to 17
    // digits, about 31 characters, so 64 is enough.
    char buf[64];
    if (std::fabs(v) < kLeastAngle) v = 0.0;
    // Adding zero turns -0 into 0, so a head at rest never reads "-0".
    auto res = std::to_chars(buf, buf + sizeof buf, v + 0.0, std::chars_format::fixed);
    std::string text(buf, res.ptr);
    // Whole angles come out of to_chars without a point, so 12 is written as "12.0".
    if (text.find('.') == std::string::npos) text += ".0";
    *out += text;
}

// "key=" then a decimal angle: optional '-', digits, optional '.' and digits.
bool parseAngle(const char*& p, const char* end, const char* key, double* out) {
    const std::size_t keyLen = std::strlen(key);
    if (static_cast<std::size_t>(end - p) < keyLen || std::memcmp(p, key, keyLen) != 0) return false;
    p += keyLen;
    const char* start = p;
    const char* q = p;
    if (q < end && *q == '-') ++q;
    const char* digits = q;
    while (q < end && *q >= '0' && *q <= '9') ++q;
    if (q == digits) return false;
    if (q < end && *q == '.') {
        ++q;
        const char* frac = q;
        while (q < end && *q >= '0' && *q <= '9') ++q;
        if (q == frac) return false;
    }
    // The scan above settles the span first, because from_chars by itself would also take "inf",
    // "nan" or "5.".
    double v = 0.0;
    auto res = std::from_chars(start, q, v, std::chars_format::fixed);
    if (res.ec != std::errc() || res.ptr != q || !acceptableAngle(v)) return false;
    *out = v;
    p = q;
    return true;
}

bool parseCount(const char*& p, const char* end, const char* key, std::uint64_t* out) {
    const std::size_t keyLen = std::strlen(key);
    if (static_cast<std::size_t>(end - p) < keyLen || std::memcmp(p, key, keyLen) != 0) return false;
    p += keyLen;
    const char* q = p;
    while (q < end && *q >= '0' && *q <= '9') ++q;
    if (q == p) return false;
    std::uint64_t v = 0;
    auto res = std::from_chars(p, q, v, 10);
    // A count beyond 64 bits is refused here rather than wrapped; a sign already failed the digit
    // scan.
    if (res.ec != std::errc() || res.ptr != q) return false;
    *out = v;
    p = q;
    return true;
}

bool expect(const char*& p, const char* end, char c) {
    if (p >= end || *p != c) return false;
    ++p;
    return true;
}

bool writeAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // write may take only part of the data, so the next round starts after what was accepted.
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::string formatMountState(const MountState& state) {
    // The empty string is the refusal that writeMountState turns into EINVAL before it touches any
    // file.
    if (!acceptableAngle(state.pan) || !acceptableAngle(state.tilt)) return {};
    std::string line = kMagic;
    line += "pan=";
    appendAngle(&line, state.pan);
    line += " tilt=";
    appendAngle(&line, state.tilt);
    line += " commands=";
    line += std::to_string(state.commands);
    line += '\n';
    return line;
}

bool parseMountState(const std::string& content, MountState* state) {
    if (content.size() > kMountStateMaxBytes) return false;
    const char* p = content.data();
    const char* end = p + content.size();
    // sizeof counts the terminating null, which is not in the file: 17 - 1 = 16 bytes to compare.
    const std::size_t magicLen = sizeof kMagic - 1;
    if (content.size() < magicLen || std::memcmp(p, kMagic, magicLen) != 0) return false;
    p += magicLen;
    MountState parsed;
    if (!parseAngle(p, end, "pan=", &parsed.pan)) return false;
    if (!expect(p, end, ' ')) return false;
    if (!parseAngle(p, end, "tilt=", &parsed.tilt)) return false;
    if (!expect(p, end, ' ')) return false;
    if (!parseCount(p, end, "commands=", &parsed.commands)) return false;
    // The newline must be the last byte, so a second line or trailing bytes fail the whole
    // content.
    if (!expect(p, end, '\n') || p != end) return false;
    *state = parsed;
    return true;
}

bool writeMountState(const std::string& path, const MountState& state) {
    const std::string line = formatMountState(state);
    if (line.empty()) {
        errno = EINVAL;
        return false;
    }
    std::vector<char> tmpl(path.begin(), path.end());
    static constexpr char kSuffix[] = ".tmp.XXXXXX";
    // sizeof includes the suffix's null, which mkostemp needs since the vector adds none.
    // Appending to the full path keeps the temporary file in the target's directory, so the rename
    // stays on one filesystem.
    tmpl.insert(tmpl.end(), kSuffix, kSuffix + sizeof kSuffix);
    int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) return false;
    // mkostemp makes the file private; a reader running as another user (a
    // camera started by someone else) should still see where the head points.
    bool ok = ::fchmod(fd, 0644) == 0 && writeAll(fd, line);
    // Saved at once because close and unlink may overwrite errno, and the caller should see the
    // first failure.
    int savedErrno = errno;
    // close can report a write error that came late, so it counts as a failure and the old file is
    // kept.
    if (::close(fd) != 0 && ok) {
        ok = false;
        savedErrno = errno;
    }
    if (ok && ::rename(tmpl.data(), path.c_str()) != 0) {
        ok = false;
        savedErrno = errno;
    }
    if (!ok) {
        ::unlink(tmpl.data());
        errno = savedErrno;
    }
    return ok;
}

bool readMountState(const std::string& path, MountState* state) {
    // Without O_NONBLOCK, opening a FIFO would wait for a writer; this way the open returns and
    // the regular-file check refuses it.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    std::string content;
    char buf[kMountStateMaxBytes + 1];
    bool ok = true;
    // Stops once the content passes the limit, so a huge file is never read whole. A 300-byte file
    // typically gives 257 bytes in the first read, and parseMountState then refuses it by length.
    while (content.size() <= kMountStateMaxBytes) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        if (n == 0) break;
        content.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return ok && parseMountState(content, state);
}

}  // namespace plat
