// POSIX termios and pseudo-terminals; see SerialLine.h for what is not done.
#include "tools/mount-sim/SerialLine.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace mountsim {

namespace {

// Termios speeds are symbolic codes that need not equal the rate, so a table maps them both ways.
struct SpeedCode {
    unsigned baud;
    speed_t code;
};

constexpr SpeedCode kSpeeds[] = {
    {50, B50},     {75, B75},       {110, B110},     {134, B134},     {150, B150},       {200, B200},
    {300, B300},   {600, B600},     {1200, B1200},   {1800, B1800},   {2400, B2400},     {4800, B4800},
    {9600, B9600}, {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400},
};

bool speedCode(unsigned baud, speed_t* code) {
    for (const SpeedCode& s : kSpeeds) {
        if (s.baud == baud) {
            *code = s.code;
            return true;
        }
    }
    return false;
}

// Returns 0 for a speed outside the table, which settings() then shows as "0 8N1", for instance.
unsigned speedBaud(speed_t code) {
    for (const SpeedCode& s : kSpeeds) {
        if (s.code == code) return s.baud;
    }
    return 0;
}

// Reads errno, so it has to be called before close() or any other call that may overwrite it.
std::string reason(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

// Takes ownership of `fd`; the destructor closes it.
SerialLine::SerialLine(Key, int fd, std::string path, bool pty, unsigned baud)
    : m_fd(fd), m_path(std::move(path)), m_pty(pty), m_baud(baud) {}

SerialLine::~SerialLine() {
    removeLink();
    if (m_fd >= 0) ::close(m_fd);
}

// Starts from the current settings and changes only what raw 8N1 needs. On failure the caller
// still owns `fd` and has to close it.
bool SerialLine::configure(int fd, unsigned baud, std::string* error) {
    speed_t code{};
    if (!speedCode(baud, &code)) {
        *error = "unsupported line speed " + std::to_string(baud);
        return false;
    }
    termios t{};
    if (::tcgetattr(fd, &t) != 0) {
        *error = reason("cannot read the line settings");
        return false;
    }
    ::cfmakeraw(&t);
    // cfmakeraw leaves the stop bits and hardware flow control alone, so they are cleared here.
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    // CLOCAL ignores the modem control lines, so a cable without carrier detect works; CREAD turns
    // the receiver on.
    t.c_cflag |= CS8 | CREAD | CLOCAL;
    // With software flow control on, the bytes 0x11 and 0x13 could be taken as start and stop
    // instead of being delivered.
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    // With VMIN at 0 an empty line could make read() return 0, which readByte() takes for a
    // hangup.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (::cfsetispeed(&t, code) != 0 || ::cfsetospeed(&t, code) != 0 || ::tcsetattr(fd, TCSANOW, &t) != 0) {
        *error = reason("cannot set the line to " + std::to_string(baud) + " 8N1");
        return false;
    }
    return true;
}

std::unique_ptr<SerialLine> SerialLine::openPty(unsigned baud, std::string* error) {
    // O_NOCTTY keeps the terminal from becoming the controlling one of this process. O_NONBLOCK
    // lets readByte() return when there is nothing to read.
    int fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        *error = reason("cannot open a pseudo-terminal");
        return nullptr;
    }
    if (::grantpt(fd) != 0 || ::unlockpt(fd) != 0) {
        *error = reason("cannot unlock the pseudo-terminal");
        ::close(fd);
        return nullptr;
    }
    char name[128];
    if (::ptsname_r(fd, name, sizeof name) != 0) {
        *error = reason("cannot name the pseudo-terminal's slave");
        ::close(fd);
        return nullptr;
    }
    // Termios calls on the master act on the slave, so this sets the line the
    // peer will find: raw, so no byte is turned into another on the way.
    if (!configure(fd, baud, error)) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<SerialLine>(Key{}, fd, name, true, baud);
}

std::unique_ptr<SerialLine> SerialLine::openDevice(const std::string& path, unsigned baud, std::string* error) {
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        *error = reason("cannot open " + path);
        return nullptr;
    }
    if (!::isatty(fd)) {
        *error = path + " is not a serial line (not a terminal)";
        ::close(fd);
        return nullptr;
    }
    if (!configure(fd, baud, error)) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<SerialLine>(Key{}, fd, path, false, baud);
}

bool SerialLine::makeLink(const std::string& linkPath, std::string* error) {
    struct stat st {};
    // lstat looks at the link itself, so a link left behind by an earlier run is replaced even if
    // its target is gone.
    if (::lstat(linkPath.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        *error = linkPath + " exists and is not a symlink; not replacing it";
        return false;
    }
    // A new link under a temporary name renamed over the old one: a peer
    // opening the path meanwhile finds either link, never none.
    std::string tmp = linkPath + ".tmp." + std::to_string(::getpid());
    ::unlink(tmp.c_str());
    if (::symlink(m_path.c_str(), tmp.c_str()) != 0) {
        *error = reason("cannot make the symlink " + linkPath);
        return false;
    }
    if (::rename(tmp.c_str(), linkPath.c_str()) != 0) {
        *error = reason("cannot make the symlink " + linkPath);
        ::unlink(tmp.c_str());
        return false;
    }
    // Remembered only once the rename has worked, so removeLink() has nothing to do after a
    // failure.
    m_link = linkPath;
    return true;
}

void SerialLine::removeLink() {
    if (m_link.empty()) return;
    // readlink cuts a long target off without notice, so the buffer is larger than m_path. With
    // exactly 10 bytes for "/dev/pts/3", a link to "/dev/pts/34" would look like our own and be
    // removed.
    std::vector<char> target(m_path.size() + 2);
    ssize_t n = ::readlink(m_link.c_str(), target.data(), target.size());
    // Another simulator may have taken the name over since; its link stays.
    if (n >= 0 && std::string(target.data(), static_cast<std::size_t>(n)) == m_path) ::unlink(m_link.c_str());
    m_link.clear();
}

SerialLine::Read SerialLine::readByte(std::uint8_t* byte) {
    if (m_fd < 0) return Read::HungUp;
    ssize_t n = ::read(m_fd, byte, 1);
    if (n == 1) return Read::Byte;
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        // An idle pseudo-terminal master reads EAGAIN; whether the slave has
        // gone is what poll says.
        pollfd p{m_fd, POLLIN, 0};
        // POLLIN together with POLLHUP means there are still bytes to read, so the hangup is
        // reported only after they have been taken.
        if (::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) && !(p.revents & POLLIN))
            return Read::HungUp;
        return Read::Nothing;
    }
    // EIO on a master whose slave is closed, end of file or EIO on a device
    // that went away.
    return Read::HungUp;
}

// A pseudo-terminal master stays open across a hangup, so it is enough that poll no longer reports
// one. A device is closed and opened again, which also sets its speed and format anew.
bool SerialLine::peerBack() {
    if (m_pty) {
        pollfd p{m_fd, POLLIN, 0};
        int r = ::poll(&p, 1, 0);
        return r == 0 || (r == 1 && !(p.revents & (POLLHUP | POLLERR | POLLNVAL)));
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        // If the reopening fails, m_fd stays -1: readByte() then reports a hangup and settings()
        // returns "?" until a later call succeeds.
        m_fd = -1;
    }
    std::string ignored;
    std::unique_ptr<SerialLine> again = openDevice(m_path, m_baud, &ignored);
    if (!again) return false;
    m_fd = again->m_fd;
    // The descriptor now belongs to this object; without the -1, the destructor of `again` would
    // close it.
    again->m_fd = -1;
    return true;
}

// Must keep the format of expectedSettings(), because MountSim compares the two as strings. 9600
// baud with 7 data bits, even parity and two stop bits gives "9600 7E2".
std::string SerialLine::settings() const {
    termios t{};
    if (m_fd < 0 || ::tcgetattr(m_fd, &t) != 0) return "?";
    unsigned baud = speedBaud(::cfgetospeed(&t));
    int bits = 8;
    switch (t.c_cflag & CSIZE) {
        case CS5: bits = 5; break;
        case CS6: bits = 6; break;
        case CS7: bits = 7; break;
        default: bits = 8; break;
    }
    char parity = (t.c_cflag & PARENB) ? ((t.c_cflag & PARODD) ? 'O' : 'E') : 'N';
    int stop = (t.c_cflag & CSTOPB) ? 2 : 1;
    return std::to_string(baud) + " " + std::to_string(bits) + parity + std::to_string(stop);
}

std::string SerialLine::expectedSettings() const { return std::to_string(m_baud) + " 8N1"; }

}  // namespace mountsim
