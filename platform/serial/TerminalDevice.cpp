/*
 * Opens a character device as a serial line, moves bytes over it without blocking, and puts the
 * terminal back as it was found. TerminalDevice::open() judges the path by stat() first, checks
 * the descriptor again after opening, takes the lock, records the found state and only then
 * changes anything. From the moment the object exists it owns the descriptor, so a later failure
 * in open() undoes everything through the destructor. MakeTermios() turns the settings into a
 * termios, and applyLine() writes that and reads it back, both for open() and for configure(). The
 * settings kept in m_line decide whether RTS may be touched, and m_gone decides whether there is
 * still a terminal to restore.
 */
#include "platform/serial/TerminalDevice.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/serial/TerminalUse.h"
#include "platform/tell/Tell.h"

namespace plat {

namespace {

struct Speed {
    unsigned long baud;
    speed_t code;
};

// termios takes these B codes and not the number itself, so a speed absent from the table, such as
// 14400, cannot be set and MakeTermios() refuses it.
constexpr Speed kSpeedCodes[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

// Leaves *code unset when the speed is not listed, so the result must be checked before the code
// is used.
bool speedCode(unsigned long baud, speed_t* code) {
    for (const Speed& s : kSpeedCodes)
        if (s.baud == baud) {
            *code = s.code;
            return true;
        }
    return false;
}

std::string osReason(int err) { return std::strerror(err); }

// The cure names the setting that chose the device (PELMORA_COMM1).
std::string nameIt(const SerialOptions& o) { return "name the serial device in " + o.settingName; }

// Takes the error number as an argument because errno may change before the text is built. The
// holders count only for the two "in use" cases; an empty list becomes "another program".
std::string openFailure(int err, const SerialOptions& o, const std::string& holders = {}) {
    switch (err) {
        case EACCES:
        case EPERM:
            return CannotOpen(osReason(err), "the user needs access to the device: membership of the dialout group "
                                             "(sudo usermod -aG dialout $USER), then a new login");
        case EBUSY:
        // This is what flock() with LOCK_NB gives when another opener has the lock.
        case EWOULDBLOCK:
            return CannotOpen("it is in use by " + (holders.empty() ? std::string("another program") : holders),
                              "end that program, or " + nameIt(o));
        case ENOENT:
            return CannotOpen(osReason(err), "is the adapter plugged in, and does " + o.settingName + " name it?");
        case EISDIR: return CannotOpen("it is a directory, not a serial device", nameIt(o));
        default:
            if (const Shortage s = ShortageOf(err)) return CannotOpen(osReason(err) + ": " + s.words, s.cure);
            return CannotOpen(osReason(err), "");
    }
}

// Errors that mean the device itself went away, as opposed to one failed call; read() passes this
// on through *lost.
bool lossErrno(int err) { return err == EIO || err == ENXIO || err == ENODEV || err == EPIPE; }
// A terminal without modem lines, such as a pseudo-terminal, answers the ioctl with one of these.
// modemBit() and setBreak() count that as success, so such a device can still be used as a line.
bool noModemLines(int err) { return err == ENOTTY || err == EINVAL; }

// Starts from the terminal's present settings, so that whatever MakeTermios() does not touch is
// kept. Settings that cannot be expressed fail before tcsetattr(), with the terminal unchanged.
bool applyLine(int fd, const LineSettings& line, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    termios t{};
    if (::tcgetattr(fd, &t) != 0) return fail("reading the line settings failed: " + osReason(errno));
    std::string why;
    if (!MakeTermios(line, &t, &why)) return fail(why);
    if (::tcsetattr(fd, TCSANOW, &t) != 0) return fail("setting the line failed: " + osReason(errno));
    // tcsetattr succeeds when any one change took, and a driver may force
    // its own frame (a pseudo-terminal keeps 8 bits without parity): check.
    termios back{};
    if (::tcgetattr(fd, &back) != 0) return fail("reading the line settings failed: " + osReason(errno));
    // Only the output speed and these frame bits are compared. Asking a pseudo-terminal for 7 bits
    // with even parity sends CS7 and PARENB, reads back CS8 without PARENB, and so fails here.
    constexpr tcflag_t kFrame = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB;
    if (::cfgetospeed(&back) != ::cfgetospeed(&t) || (back.c_cflag & kFrame) != (t.c_cflag & kFrame))
        return fail("the driver did not take the settings " + line.text());
    return true;
}

// What stat() found at the path, before anything is opened: opening a
// terminal raises its modem lines and may reset what hangs on it, so a
// device that is not the line must be turned away first.
std::string refuseBeforeOpening(const std::string& path, const struct stat& st, const SerialOptions& o,
                                const std::optional<DeviceIdentity>& expected, DeviceIdentity* identity) {
    if (S_ISDIR(st.st_mode)) return openFailure(EISDIR, o);
    if (S_ISREG(st.st_mode)) return CannotOpen("it is a regular file, not a terminal", nameIt(o));
    if (S_ISFIFO(st.st_mode)) return CannotOpen("it is a FIFO, not a terminal", nameIt(o));
    if (!S_ISCHR(st.st_mode)) return CannotOpen("it is no character device, not a terminal", nameIt(o));
    // Compares the device number and not the path, so a link or another node for the same device
    // is caught too.
    if (st.st_rdev == makedev(5, 0))
        return CannotOpen("it is /dev/tty, the program's own controlling terminal", nameIt(o) + " itself");
    if (IsPseudoTerminalMaster(st.st_rdev))
        return CannotOpen("it is a pseudo-terminal master, which hands out a new line to whoever opens it",
                          "name the slave the other program reads (/dev/pts/<n>) in " + o.settingName);
    *identity = IdentifyDevice(path, st);
    // Comes after the identity is filled in, since both devices are named in the message. Without
    // an expected identity, as at a first opening, whatever the name leads to is accepted.
    if (expected && !expected->same(*identity))
        return CannotOpen("it now leads to " + identity->text() + ", not to " + expected->text() +
                              ", the device it led to when the port was first opened; nothing was sent to it",
                          "put that device back under the name, or choose it again in Devices… to use the new one");
    if (std::string use = TerminalInUse(st); !use.empty())
        return CannotOpen(use + "; a terminal someone uses is no serial line", nameIt(o));
    // An empty string means the device may be opened, and *identity is then filled in.
    return {};
}

// TIOCMBIS and TIOCMBIC change only the bits given, so setting DTR leaves RTS alone and the other
// way round.
bool modemBit(int fd, int bit, bool on, const char* name, std::string* error) {
    if (::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bit) == 0 || noModemLines(errno)) return true;
    if (error) *error = std::string("setting ") + name + " failed: " + osReason(errno);
    return false;
}

}  // namespace

// *t must hold valid settings on entry, because flags are changed in place. On false it may be
// half rewritten and must not be applied; applyLine() works on a copy of its own and drops it.
bool MakeTermios(const LineSettings& line, termios* t, std::string* why) {
    auto fail = [&](const std::string& text) {
        if (why) *why = text;
        return false;
    };
    speed_t speed;
    if (!speedCode(line.baud, &speed)) return fail("no line speed of " + std::to_string(line.baud) + " bit/s");
    ::cfmakeraw(t);
    // CLOCAL makes the driver ignore carrier, so a cable without that line still works; CREAD
    // turns the receiver on.
    t->c_cflag |= CLOCAL | CREAD;
    // The cases below only add bits, so the old ones must go first: cfmakeraw() leaves CS8, and
    // CS7 added to that would still read as CS8.
    t->c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    t->c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK);
    switch (line.dataBits) {
        case 5: t->c_cflag |= CS5; break;
        case 6: t->c_cflag |= CS6; break;
        case 7: t->c_cflag |= CS7; break;
        case 8: t->c_cflag |= CS8; break;
        default: return fail("a line carries 5 to 8 data bits, not " + std::to_string(line.dataBits));
    }
    switch (line.parity) {
        case CommParity::None: break;
        case CommParity::Odd: t->c_cflag |= PARENB | PARODD; break;
        case CommParity::Even: t->c_cflag |= PARENB; break;
        // CMSPAR makes the parity bit constant: with PARODD it stays 1 (mark), without it 0
        // (space).
        case CommParity::Mark: t->c_cflag |= PARENB | PARODD | CMSPAR; break;
        case CommParity::Space: t->c_cflag |= PARENB | CMSPAR; break;
    }
    if (line.parity != CommParity::None) t->c_iflag |= INPCK;
    switch (line.stopBits) {
        case CommStopBits::One: break;
        case CommStopBits::Two: t->c_cflag |= CSTOPB; break;
        case CommStopBits::OneAndHalf:
            // A UART sends one and a half stop bits only for 5-bit characters,
            // where two are asked for.
            if (line.dataBits != 5) return fail("1.5 stop bits need 5 data bits");
            t->c_cflag |= CSTOPB;
            break;
    }
    if (line.handshake == CommHandshake::XonXoff || line.handshake == CommHandshake::Both) {
        t->c_iflag |= IXON | IXOFF;
        // Set explicitly, since the terminal may have been left with other start and stop
        // characters.
        t->c_cc[VSTART] = 0x11;
        t->c_cc[VSTOP] = 0x13;
    }
    if (line.handshake == CommHandshake::RtsCts || line.handshake == CommHandshake::Both) t->c_cflag |= CRTSCTS;
    // With both at 0 a read returns at once even when nothing has come, so 0 bytes does not mean
    // the end of the line.
    t->c_cc[VMIN] = 0;
    t->c_cc[VTIME] = 0;
    ::cfsetispeed(t, speed);
    ::cfsetospeed(t, speed);
    return true;
}

std::unique_ptr<TerminalDevice> TerminalDevice::open(const std::string& path, const SerialOptions& options,
                                                     const std::optional<DeviceIdentity>& expected,
                                                     std::string* error) {
    auto fail = [&](const std::string& why) -> std::unique_ptr<TerminalDevice> {
        if (error) *error = why;
        return nullptr;
    };
    struct stat seen {};
    if (::stat(path.c_str(), &seen) != 0) return fail(openFailure(errno, options));
    DeviceIdentity identity;
    if (std::string why = refuseBeforeOpening(path, seen, options, expected, &identity); !why.empty()) return fail(why);

    // O_NONBLOCK keeps open() from waiting for carrier, and O_NOCTTY keeps the line from becoming
    // the program's controlling terminal, whose hangup would signal the program.
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        // EBUSY comes from a terminal another opener holds exclusively, so its holders are looked
        // up, leaving out this process.
        return fail(openFailure(err, options, err == EBUSY ? HoldersOf(seen.st_rdev, ::getpid()) : std::string()));
    }
    // For failures while the bare descriptor is still owned here. Once the device object exists,
    // fail() must be used instead, or the descriptor would be closed twice.
    auto refuse = [&](const std::string& why) {
        ::close(fd);
        return fail(why);
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0) return refuse(openFailure(errno, options));
    // The name can be pointed elsewhere between stat() and open(). The checks above hold only for
    // the device number they saw, so a different one is turned away.
    if (!S_ISCHR(st.st_mode) || st.st_rdev != seen.st_rdev)
        return refuse(CannotOpen("it changed while it was being opened; nothing was sent to it", ""));
    if (!::isatty(fd)) return refuse(CannotOpen("it is not a terminal (" + osReason(errno) + ")", nameIt(options)));
    // Only a master answers TIOCGPTN, so this asks the driver itself, where the earlier check went
    // by device number.
    if (int n = 0; ::ioctl(fd, TIOCGPTN, &n) == 0)
        return refuse(CannotOpen("it is a pseudo-terminal master",
                                 "name the slave the other program reads in " + options.settingName));
    // The advisory lock keeps out every cooperating opener, this program's
    // other ports and root included, whom TIOCEXCL does not stop.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        return refuse(openFailure(err, options, err == EWOULDBLOCK ? HoldersOf(st.st_rdev, ::getpid()) : ""));
    }
    // Must be filled before TIOCEXCL and applyLine(), otherwise the destructor would restore this
    // program's own changes.
    Found found;
    if (::tcgetattr(fd, &found.settings) != 0)
        return refuse("cannot open: reading the line settings failed: " + osReason(errno));
    found.hasModemBits = ::ioctl(fd, TIOCMGET, &found.modemBits) == 0;
    int exclusive = 0;
    // If the driver does not answer TIOCGEXCL, the terminal counts as not exclusive, and the
    // destructor lifts the exclusive mode.
    found.exclusive = ::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive;
    ::ioctl(fd, TIOCEXCL);
    std::unique_ptr<TerminalDevice> device(new TerminalDevice(path, fd, options, std::move(identity), found));
    // From here on the device gives the terminal back as found when it goes.
    std::string why;
    if (!applyLine(fd, options.line, &why)) return fail("cannot open: " + why);
    ::tcflush(fd, TCIOFLUSH);
    // Follows the constructor, which stored options.line, because setRts() reads the handshake
    // from there.
    if (!device->setDtr(options.dtr, &why) || !device->setRts(options.rts, &why)) return fail(why);
    return device;
}

// The target is taken from m_path, as the path argument has been moved from by then; this relies
// on m_path being declared before m_target.
TerminalDevice::TerminalDevice(std::string path, int fd, const SerialOptions& options, DeviceIdentity identity,
                               Found found)
    : m_path(std::move(path)),
      m_target(LinkTarget(m_path)),
      m_fd(fd),
      m_line(options.line),
      m_identity(std::move(identity)),
      m_found(found) {
    int queued = 0;
    m_driverAnswers = !m_identity.pseudoTerminal && ::ioctl(m_fd, TIOCOUTQ, &queued) == 0;
}

TerminalDevice::~TerminalDevice() {
    if (m_fd < 0) return;
    if (!m_gone) {
        ::tcsetattr(m_fd, TCSANOW, &m_found.settings);
        if (m_found.hasModemBits) {
            // Both directions are needed: found with DTR on and RTS off, bits holds DTR to be
            // raised and off holds RTS to be dropped.
            int bits = m_found.modemBits & (TIOCM_DTR | TIOCM_RTS);
            int off = ~m_found.modemBits & (TIOCM_DTR | TIOCM_RTS);
            if (bits) ::ioctl(m_fd, TIOCMBIS, &bits);
            if (off) ::ioctl(m_fd, TIOCMBIC, &off);
        }
        // A terminal found exclusive (only root gets past that) stays so.
        if (!m_found.exclusive) ::ioctl(m_fd, TIOCNXCL);
    }
    ::close(m_fd);
}

std::string TerminalDevice::subject() const {
    // Where the name led when the port opened: once the device is gone the
    // link may lead nowhere.
    return m_target.empty() ? std::string("the device") : "the device (" + m_target + ")";
}

// Returns the number of bytes taken, which may be less than size, so the caller must send the rest
// again. A full queue or an interrupted call gives 0 with *blocked set, a real error -1.
long TerminalDevice::send(const std::uint8_t* data, std::size_t size, bool* blocked, std::string* why) {
    const ssize_t w = ::write(m_fd, data, size);
    if (w > 0) return w;
    if (w < 0 && errno != EAGAIN && errno != EINTR) {
        const int err = errno;
        // A hung-up terminal fails the write with EIO; the hangup is the news.
        pollfd p{m_fd, 0, 0};
        // poll() reports POLLHUP even when no events are asked for, and the zero timeout keeps it
        // from waiting.
        const bool hungUp = ::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP);
        if (why) *why = hungUp ? std::string("hangup") : "writing failed: " + osReason(err);
        return -1;
    }
    if (blocked) *blocked = true;
    return 0;
}

// No value means the amount is unknown, which is not the same as an empty queue.
std::optional<std::size_t> TerminalDevice::queued() {
    if (!m_driverAnswers) return std::nullopt;
    int told = 0;
    if (::ioctl(m_fd, TIOCOUTQ, &told) != 0 || told < 0) return std::nullopt;
    return static_cast<std::size_t>(told);
}

Line::Wait TerminalDevice::wait(short writerWants, Clock::time_point) { return {m_fd, writerWants, std::nullopt}; }

// A hangup takes precedence in *why when several of the bits are set; readiness to read or write
// is no news here.
Line::News TerminalDevice::service(short revents, Clock::time_point, std::string* why) {
    if (!(revents & (POLLHUP | POLLERR | POLLNVAL))) return News::None;
    if (why) *why = revents & POLLHUP ? "hangup" : "device error";
    return News::Lost;
}

// Asks poll() now, for a caller that has no revents at hand. A failed poll() counts as no news.
Line::News TerminalDevice::look(std::string* why) {
    pollfd p{m_fd, 0, 0};
    if (::poll(&p, 1, 0) != 1) return News::None;
    return service(p.revents, Clock::now(), why);
}

void TerminalDevice::discardQueued() { ::tcflush(m_fd, TCOFLUSH); }

bool TerminalDevice::configure(const LineSettings& line, std::string* error) {
    if (!applyLine(m_fd, line, error)) return false;
    // Stored only after the driver took the settings, so that setRts() goes by the flow control
    // really in force.
    m_line = line;
    return true;
}

bool TerminalDevice::setDtr(bool on, std::string* error) { return modemBit(m_fd, TIOCM_DTR, on, "DTR", error); }

bool TerminalDevice::setRts(bool on, std::string* error) {
    // Under RTS/CTS flow control the driver owns RTS.
    if (m_line.handshake == CommHandshake::RtsCts || m_line.handshake == CommHandshake::Both) return true;
    return modemBit(m_fd, TIOCM_RTS, on, "RTS", error);
}

bool TerminalDevice::setBreak(bool on, std::string* error) {
    if (::ioctl(m_fd, on ? TIOCSBRK : TIOCCBRK) == 0 || noModemLines(errno)) return true;
    if (error) *error = "break failed: " + osReason(errno);
    return false;
}

// If the driver does not tell its modem bits, the lines come back in their default state and no
// error is reported.
ModemLines TerminalDevice::modemLines() const {
    ModemLines lines;
    int bits = 0;
    if (::ioctl(m_fd, TIOCMGET, &bits) != 0) return lines;
    lines.cts = (bits & TIOCM_CTS) != 0;
    lines.dsr = (bits & TIOCM_DSR) != 0;
    lines.cd = (bits & TIOCM_CD) != 0;
    lines.ring = (bits & TIOCM_RI) != 0;
    return lines;
}

std::size_t TerminalDevice::inputWaiting() const {
    int waiting = 0;
    if (::ioctl(m_fd, FIONREAD, &waiting) != 0 || waiting < 0) return 0;
    return static_cast<std::size_t>(waiting);
}

long TerminalDevice::read(std::uint8_t* out, std::size_t max, std::string* why, bool* lost) {
    if (max == 0) return 0;
    const ssize_t n = ::read(m_fd, out, max);
    // 0 is nothing to read for now, just like EAGAIN below; a hangup is learnt from service() or
    // look().
    if (n >= 0) return n;
    const int err = errno;
    if (err == EAGAIN || err == EINTR) return 0;
    if (lost) *lost = lossErrno(err);
    if (why) *why = "reading failed: " + osReason(err);
    return -1;
}

void TerminalDevice::discardInput() { ::tcflush(m_fd, TCIFLUSH); }

}  // namespace plat
