#include "platform/serial/SerialPort.h"
#include "platform/serial/Termios.h"
#include "platform/serial/TerminalUse.h"
#include "platform/settings/DeviceChoice.h"
#include "platform/tell/Tell.h"

#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace plat {

namespace {

struct Speed {
    unsigned long baud;
    speed_t code;
};

constexpr Speed kSpeedCodes[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

bool speedCode(unsigned long baud, speed_t* code) {
    for (const Speed& s : kSpeedCodes)
        if (s.baud == baud) {
            *code = s.code;
            return true;
        }
    return false;
}

std::string osReason(int err) { return std::strerror(err); }

}  // namespace

std::string LinkTarget(const std::string& path) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) && path != resolved) return resolved;
    return {};
}

namespace {

// What goes wrong and what to do about it: "cannot open: <why> — <cure>".
std::string refusal(const std::string& why, const std::string& cure) {
    return "cannot open: " + why + (cure.empty() ? std::string() : " — " + cure);
}

// The cure names the setting that chose the device (PELMORA_COMM1).
std::string nameIt(const SerialOptions& o) { return "name the serial device in " + o.settingName; }

std::string openFailure(int err, const SerialOptions& o, const std::string& holders = {}) {
    switch (err) {
        case EACCES:
        case EPERM:
            return refusal(osReason(err), "the user needs access to the device: membership of the dialout group "
                                          "(sudo usermod -aG dialout $USER), then a new login");
        case EBUSY:
        case EWOULDBLOCK:
            return refusal("it is in use by " + (holders.empty() ? std::string("another program") : holders),
                           "end that program, or " + nameIt(o));
        case ENOENT:
            return refusal(osReason(err), "is the adapter plugged in, and does " + o.settingName + " name it?");
        case EISDIR: return refusal("it is a directory, not a serial device", nameIt(o));
        default:
            if (const Shortage s = ShortageOf(err)) return refusal(osReason(err) + ": " + s.words, s.cure);
            return refusal(osReason(err), "");
    }
}

bool lossErrno(int err) { return err == EIO || err == ENXIO || err == ENODEV || err == EPIPE; }
bool noModemLines(int err) { return err == ENOTTY || err == EINVAL; }

bool applyLine(int fd, const std::string& path, const LineSettings& line, std::string* error) {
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
    constexpr tcflag_t kFrame = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB;
    if (::cfgetospeed(&back) != ::cfgetospeed(&t) || (back.c_cflag & kFrame) != (t.c_cflag & kFrame))
        return fail("the driver did not take the settings " + line.text());
    return true;
}

}  // namespace

bool MakeTermios(const LineSettings& line, termios* t, std::string* why) {
    auto fail = [&](const std::string& text) {
        if (why) *why = text;
        return false;
    };
    speed_t speed;
    if (!speedCode(line.baud, &speed)) return fail("no line speed of " + std::to_string(line.baud) + " bit/s");
    ::cfmakeraw(t);
    t->c_cflag |= CLOCAL | CREAD;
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
        t->c_cc[VSTART] = 0x11;
        t->c_cc[VSTOP] = 0x13;
    }
    if (line.handshake == CommHandshake::RtsCts || line.handshake == CommHandshake::Both) t->c_cflag |= CRTSCTS;
    t->c_cc[VMIN] = 0;
    t->c_cc[VTIME] = 0;
    ::cfsetispeed(t, speed);
    ::cfsetospeed(t, speed);
    return true;
}

std::string SerialPort::devicePathFor(int port) {
    const DeviceChoice choice = DeviceChoice::mountLine(port);
    return choice.chosen && !choice.none() ? choice.value : std::string();
}

namespace {

// What stat() found at the path, before anything is opened: opening a
// terminal raises its modem lines and may reset what hangs on it, so a
// device that is not the line must be turned away first.
std::string refuseBeforeOpening(const std::string& path, const struct stat& st, const SerialOptions& o,
                                const std::optional<DeviceIdentity>& expected, DeviceIdentity* identity) {
    if (S_ISDIR(st.st_mode)) return openFailure(EISDIR, o);
    if (S_ISREG(st.st_mode)) return refusal("it is a regular file, not a terminal", nameIt(o));
    if (S_ISFIFO(st.st_mode)) return refusal("it is a FIFO, not a terminal", nameIt(o));
    if (!S_ISCHR(st.st_mode)) return refusal("it is no character device, not a terminal", nameIt(o));
    if (st.st_rdev == makedev(5, 0))
        return refusal("it is /dev/tty, the program's own controlling terminal", nameIt(o) + " itself");
    if (IsPseudoTerminalMaster(st.st_rdev))
        return refusal("it is a pseudo-terminal master, which hands out a new line to whoever opens it",
                       "name the slave the other program reads (/dev/pts/<n>) in " + o.settingName);
    *identity = IdentifyDevice(path, st);
    if (expected && !expected->same(*identity))
        return refusal("it now leads to " + identity->text() + ", not to " + expected->text() +
                           ", the device it led to when the port was first opened; nothing was sent to it",
                       "put that device back under the name, or restart the program to use the new one");
    if (std::string use = TerminalInUse(st); !use.empty())
        return refusal(use + "; a terminal someone uses is no serial line", nameIt(o));
    return {};
}

}  // namespace

std::unique_ptr<SerialPort> SerialPort::open(const std::string& path, const SerialOptions& options,
                                             const std::optional<DeviceIdentity>& expected, std::string* error) {
    auto fail = [&](const std::string& why) -> std::unique_ptr<SerialPort> {
        if (error) *error = why;
        return nullptr;
    };
    if (options.transmitBufferSize == 0) return fail("cannot open: a transmit buffer of 0 bytes");
    if (path.empty())
        return fail(refusal("no serial device is chosen for the line",
                            "name one in " + options.settingName + " or in the settings file's [devices] mount"));
    struct stat seen {};
    if (::stat(path.c_str(), &seen) != 0) return fail(openFailure(errno, options));
    DeviceIdentity identity;
    if (std::string why = refuseBeforeOpening(path, seen, options, expected, &identity); !why.empty())
        return fail(why);

    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        return fail(openFailure(err, options, err == EBUSY ? HoldersOf(seen.st_rdev, ::getpid()) : std::string()));
    }
    auto refuse = [&](const std::string& why) {
        ::close(fd);
        return fail(why);
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0) return refuse(openFailure(errno, options));
    if (!S_ISCHR(st.st_mode) || st.st_rdev != seen.st_rdev)
        return refuse(refusal("it changed while it was being opened; nothing was sent to it", ""));
    if (!::isatty(fd)) return refuse(refusal("it is not a terminal (" + osReason(errno) + ")", nameIt(options)));
    if (int n = 0; ::ioctl(fd, TIOCGPTN, &n) == 0)
        return refuse(refusal("it is a pseudo-terminal master",
                              "name the slave the other program reads in " + options.settingName));
    // The advisory lock keeps out every cooperating opener, this program's
    // other ports and root included, whom TIOCEXCL does not stop.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        return refuse(openFailure(err, options, err == EWOULDBLOCK ? HoldersOf(st.st_rdev, ::getpid()) : ""));
    }
    Found found;
    if (::tcgetattr(fd, &found.settings) != 0)
        return refuse("cannot open: reading the line settings failed: " + osReason(errno));
    found.hasModemBits = ::ioctl(fd, TIOCMGET, &found.modemBits) == 0;
    int exclusive = 0;
    found.exclusive = ::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive;
    ::ioctl(fd, TIOCEXCL);
    auto restoreAndRefuse = [&](const std::string& why) {
        ::tcsetattr(fd, TCSANOW, &found.settings);
        if (!found.exclusive) ::ioctl(fd, TIOCNXCL);
        return refuse(why);
    };
    if (std::string why; !applyLine(fd, path, options.line, &why)) return restoreAndRefuse("cannot open: " + why);
    ::tcflush(fd, TCIOFLUSH);

    auto port = std::make_unique<SerialPort>(Key{}, path, fd, options, std::move(identity), found);
    if (port->m_wakeFd < 0) {
        const int err = errno;
        const Shortage s = ShortageOf(err);
        return fail(refusal("no event descriptor: " + osReason(err) + (s ? ": " + s.words : std::string()), s.cure));
    }
    std::string why;
    if (!port->setDtr(options.dtr, &why) || !port->setRts(options.rts, &why)) return fail(why);
    try {
        port->m_writer = std::thread([p = port.get()] { p->writerLoop(); });
    } catch (const std::system_error& e) {
        const Shortage s = ThreadShortage(e);
        return fail(refusal(s ? s.words : std::string("cannot start the writer thread: ") + e.what(), s.cure));
    }
    return port;
}

SerialPort::SerialPort(Key, std::string path, int fd, const SerialOptions& options, DeviceIdentity identity,
                       Found found)
    : m_path(std::move(path)),
      m_target(LinkTarget(m_path)),
      m_fd(fd),
      m_options(options),
      m_identity(std::move(identity)),
      m_found(found) {
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    int queued = 0;
    m_driverAnswers = !m_identity.pseudoTerminal && ::ioctl(m_fd, TIOCOUTQ, &queued) == 0;
    m_charTime = characterTime();
    m_lineFreeAt = Clock::now();
}

SerialPort::~SerialPort() {
    if (m_closed) return;
    std::size_t unsent = close();
    if (unsent > 0)
        Tell(Part::line(m_options.port), Severity::Error,
             "serial device " + m_path + ": closed with " + std::to_string(unsent) + " bytes not sent");
}

void SerialPort::wake() {
    std::uint64_t one = 1;
    if (m_wakeFd >= 0) (void)!::write(m_wakeFd, &one, sizeof one);
}

SerialPort::Clock::duration SerialPort::characterTime() const {
    const long long ns = 1000000000LL * m_options.line.bitsPerCharacter() / static_cast<long long>(m_options.line.baud);
    return std::chrono::nanoseconds(std::max(1LL, ns));
}

std::chrono::milliseconds SerialPort::fullBufferTime() const {
    const auto line = characterTime() * static_cast<long long>(m_options.transmitBufferSize);
    return std::chrono::ceil<std::chrono::milliseconds>(line) + std::chrono::milliseconds(20);
}

std::size_t SerialPort::perishableBytes() const {
    std::lock_guard<std::mutex> g(m_lock);
    return static_cast<std::size_t>(std::max<long long>(1, kPerishableBound / m_charTime));
}

SerialPort::Clock::duration SerialPort::heldAfter() const {
    return std::max<Clock::duration>(kStallTime, m_charTime * 4);
}

std::size_t SerialPort::leadBytes() const {
    const long long n = (std::chrono::duration_cast<Clock::duration>(kDriverLead) + m_charTime - Clock::duration(1)) /
                        m_charTime;
    return static_cast<std::size_t>(std::max(2LL, n));
}

std::size_t SerialPort::accountInFlight(Clock::time_point now) const {
    if (m_lineFreeAt <= now) return 0;
    return static_cast<std::size_t>((m_lineFreeAt - now + m_charTime - Clock::duration(1)) / m_charTime);
}

std::size_t SerialPort::driverQueued(Clock::time_point now) const {
    std::size_t queued = accountInFlight(now);
    if (m_driverAnswers && m_fd >= 0) {
        int told = 0;
        if (::ioctl(m_fd, TIOCOUTQ, &told) == 0 && told >= 0) m_driverReported = static_cast<std::size_t>(told);
        queued = std::max(queued, m_driverReported);
    }
    return queued;
}

long SerialPort::handToDriver(const std::uint8_t* data, std::size_t size, Clock::time_point now, bool* blocked) {
    const std::size_t queued = driverQueued(now);
    const std::size_t lead = leadBytes();
    if (queued >= lead || size == 0) return 0;
    const ssize_t w = ::write(m_fd, data, std::min(size, lead - queued));
    if (w > 0) {
        m_lineFreeAt = std::max(m_lineFreeAt, now) + m_charTime * w;
        return w;
    }
    if (w < 0 && errno != EAGAIN && errno != EINTR) {
        const int err = errno;
        // A hung-up terminal fails the write with EIO; the hangup is the news.
        pollfd p{m_fd, 0, 0};
        const bool hungUp = ::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP);
        markLost(hungUp ? std::string("hangup") : "writing failed: " + osReason(err), now);
        return -1;
    }
    if (blocked) *blocked = true;
    return 0;
}

void SerialPort::feed(Clock::time_point now, bool* blocked) {
    std::uint8_t chunk[1024];
    while (!m_buffer.empty() && !m_lost) {
        const std::size_t n = std::min(m_buffer.size(), sizeof chunk);
        std::copy(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(n), chunk);
        const long w = handToDriver(chunk, n, now, blocked);
        if (w <= 0) return;
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + w);
    }
}

void SerialPort::stopWriter() {
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_stopping = true;
    }
    wake();
    if (m_writer.joinable()) m_writer.join();
}

void SerialPort::drainForClose() {
    if (m_identity.pseudoTerminal) {
        // Its reader takes from the driver's queue at its own pace and a
        // close does not wait for it: everything goes over at once, and only
        // what the queue refuses (XOFF holds it) stays behind.
        std::uint8_t chunk[1024];
        while (!m_buffer.empty()) {
            const std::size_t n = std::min(m_buffer.size(), sizeof chunk);
            std::copy(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(n), chunk);
            const ssize_t w = ::write(m_fd, chunk, n);
            if (w <= 0) break;
            m_buffer.erase(m_buffer.begin(), m_buffer.begin() + w);
        }
        return;
    }
    // A real line: paced as before, as long as it moves and at most the line
    // time of a full buffer.
    const auto deadline = Clock::now() + fullBufferTime();
    auto progressAt = Clock::now();
    std::size_t last = m_buffer.size() + driverQueued(progressAt);
    while (last > 0 && !m_lost) {
        const auto now = Clock::now();
        if (now >= deadline || now - progressAt >= kStallTime) break;
        bool blocked = false;
        feed(now, &blocked);
        pollfd none{-1, 0, 0};
        ::poll(&none, 0, 2);
        const std::size_t left = m_buffer.size() + driverQueued(Clock::now());
        if (left < last) progressAt = Clock::now();
        last = left;
    }
}

void SerialPort::giveBack() {
    ::tcsetattr(m_fd, TCSANOW, &m_found.settings);
    if (m_found.hasModemBits) {
        int bits = m_found.modemBits & (TIOCM_DTR | TIOCM_RTS);
        int off = ~m_found.modemBits & (TIOCM_DTR | TIOCM_RTS);
        if (bits) ::ioctl(m_fd, TIOCMBIS, &bits);
        if (off) ::ioctl(m_fd, TIOCMBIC, &off);
    }
    // A terminal found exclusive (only root gets past that) stays so.
    if (!m_found.exclusive) ::ioctl(m_fd, TIOCNXCL);
}

std::size_t SerialPort::close() {
    if (m_closed) return 0;
    m_closed = true;
    stopWriter();
    std::size_t unsent = 0;
    std::lock_guard<std::mutex> g(m_lock);
    if (m_fd >= 0) {
        if (!m_lost) {
            drainForClose();
            unsent = m_buffer.size();
            const std::size_t stuck = m_identity.pseudoTerminal ? 0 : driverQueued(Clock::now());
            unsent += stuck;
            // Only what is still stuck is discarded, so that the close does
            // not wait for it. A pseudo-terminal's queue is never flushed: it
            // hands its bytes to the other end a moment after the write, and
            // the flush would drop those.
            if (stuck > 0) ::tcflush(m_fd, TCOFLUSH);
            giveBack();
        }
        m_buffer.clear();
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_wakeFd >= 0) ::close(m_wakeFd);
    m_wakeFd = -1;
    return unsent;
}

void SerialPort::markLost(const std::string& why, Clock::time_point now) {
    if (m_lost) return;
    m_lost = true;
    m_lossWhy = why;
    m_lostBuffered = m_buffer.size();
    // The driver cannot be asked any more (a hung-up terminal answers EIO):
    // its last answer, or the account, whichever holds more.
    const std::size_t counted = accountInFlight(now);
    const std::size_t told = m_driverAnswers ? m_driverReported : 0;
    m_lostInDriver = std::max(counted, told);
    m_lossDriverTold = m_driverAnswers && told >= counted;
    m_buffer.clear();
}

bool SerialPort::lost() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_lost;
}

bool SerialPort::present() {
    std::lock_guard<std::mutex> g(m_lock);
    if (m_closed || m_fd < 0) return false;
    pollfd p{m_fd, 0, 0};
    if (!m_lost && ::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
        markLost(p.revents & POLLHUP ? "hangup" : "device error", Clock::now());
    return !m_lost;
}

std::string SerialPort::lossCause() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_lost ? m_lossWhy : std::string();
}

std::size_t SerialPort::bytesLost() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_lostBuffered + m_lostInDriver;
}

std::string SerialPort::lossReport() const {
    std::lock_guard<std::mutex> g(m_lock);
    if (!m_lost) return {};
    // Where the name led when the port opened: once the device is gone the
    // link may lead nowhere.
    std::string text = (m_target.empty() ? std::string("the device") : "the device (" + m_target + ")") +
                       " went away (" + m_lossWhy + ")";
    const std::size_t lost = m_lostBuffered + m_lostInDriver;
    if (lost == 0) return text + "; nothing was waiting to be sent";
    text += "; " + std::to_string(lost) +
            (lost == 1 ? " byte waiting to be sent was lost" : " bytes waiting to be sent were lost");
    const char* how = m_lossDriverTold ? "as the driver last reported it"
                                       : "by the line's speed: handed to the driver too recently to have left";
    if (m_lostInDriver == 0)
        return text + ", all in the transmit buffer (the driver held none, " +
               (m_lossDriverTold ? "as it reported" : "by the line's speed") + ")";
    if (m_lostBuffered == 0) return text + ", all in the driver's queue (" + how + ")";
    return text + ": " + std::to_string(m_lostBuffered) + " in the transmit buffer and " +
           std::to_string(m_lostInDriver) + " in the driver's queue (" + how + ")";
}

namespace {

// A later burst joins one nobody has taken yet.
void Join(std::optional<Saturation>* into, const Saturation& later) {
    if (!*into) {
        *into = later;
        return;
    }
    (*into)->writes += later.writes;
    (*into)->bytes += later.bytes;
    (*into)->last = later.last;
}

}  // namespace

std::optional<Saturation> SerialPort::takeSaturation(bool evenIfOpen) {
    std::lock_guard<std::mutex> g(m_lock);
    std::optional<Saturation> out = std::move(m_finishedBurst);
    m_finishedBurst.reset();
    if (evenIfOpen && m_burst) {
        Join(&out, *m_burst);
        m_burst.reset();
    }
    return out;
}

std::size_t SerialPort::writesDropped() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_dropped;
}

std::size_t SerialPort::dropQueuedSteering() {
    std::lock_guard<std::mutex> g(m_lock);
    // Bytes are numbered as they join the buffer; its front is the first not
    // yet handed on.
    const std::uint64_t front = m_appended - m_buffer.size();
    const auto now = Clock::now();
    std::size_t writes = 0, bytes = 0;
    for (auto run = m_queuedSteering.rbegin(); run != m_queuedSteering.rend(); ++run) {
        if (run->start < front) continue;  // begun (or gone): it leaves whole
        const auto at = m_buffer.begin() + static_cast<std::ptrdiff_t>(run->start - front);
        m_buffer.erase(at, at + static_cast<std::ptrdiff_t>(run->size));
        drop(run->size, now);
        ++writes;
        bytes += run->size;
    }
    m_queuedSteering.clear();
    m_appended -= bytes;
    return writes;
}

std::size_t SerialPort::pendingByTheDriversWord() const {
    return m_buffer.size() + (m_driverAnswers ? m_driverReported : 0);
}

bool SerialPort::lookAtProgress(Clock::time_point now) {
    // What the driver took counts as waiting only where it says it holds
    // it: a pseudo-terminal hands it on at once, or refuses it.
    if (m_driverAnswers) driverQueued(now);  // TIOCOUTQ's answer, fresh
    const std::size_t pending = pendingByTheDriversWord();
    if (pending == 0 || pending < m_lastPending || m_lastPending == 0) m_progressAt = now;
    m_lastPending = pending;
    const bool held = pending > 0 && now - m_progressAt >= heldAfter();
    if (held == m_held) return false;
    m_held = held;
    return true;
}

bool SerialPort::held() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_held;
}

void SerialPort::drop(std::size_t size, Clock::time_point now) {
    ++m_dropped;
    const bool opens = !m_burst;
    if (opens) m_burst = Saturation{0, 0, now, now};
    ++m_burst->writes;
    m_burst->bytes += size;
    m_burst->last = now;
    // The writer times the burst's end.
    if (opens) wake();
}

WriteResult SerialPort::write(const std::uint8_t* data, std::size_t size, WriteKind kind, std::string* error) {
    auto refuse = [&](const std::string& why) {
        if (error) *error = why;
        return WriteResult::Refused;
    };
    std::unique_lock<std::mutex> lk(m_lock);
    if (m_closed || m_fd < 0) return refuse("the port is closed");
    if (m_lost) {
        lk.unlock();
        return refuse(lossReport());
    }
    if (size == 0) return WriteResult::Taken;
    const auto now = Clock::now();
    const std::size_t cap = m_options.transmitBufferSize;
    const std::size_t inDriver = driverQueued(now);
    const bool fits = m_buffer.size() + size <= cap;
    if (kind == WriteKind::Perishable) {
        const auto bound = static_cast<std::size_t>(std::max<long long>(1, kPerishableBound / m_charTime));
        if (m_buffer.size() + inDriver + size > bound || !fits) {
            drop(size, now);
            return WriteResult::Dropped;
        }
    } else if (!fits) {
        const long long perSecond = std::chrono::seconds(1) / m_charTime;
        return refuse("the transmit buffer of " + std::to_string(cap) +
                      " bytes is full (the line carries " + std::to_string(perSecond) +
                      " bytes a second; flow control holds it, or more comes than it carries); nothing was sent");
    }
    std::size_t done = 0;
    // With nothing queued ahead the bytes go straight to the driver; order
    // holds because the writer thread hands bytes over only under the lock.
    if (m_buffer.empty()) {
        const long w = handToDriver(data, size, now, nullptr);
        if (w < 0) {
            lk.unlock();
            return refuse(lossReport() + "; nothing of the new bytes was sent");
        }
        done = static_cast<std::size_t>(w);
    }
    if (done < size) {
        // A command not begun can still be dropped whole.
        const std::uint64_t front = m_appended - m_buffer.size();
        while (!m_queuedSteering.empty() && m_queuedSteering.front().start < front) m_queuedSteering.pop_front();
        if (kind == WriteKind::Perishable && done == 0) m_queuedSteering.push_back({m_appended, size});
        m_buffer.insert(m_buffer.end(), data + done, data + size);
        m_appended += size - done;
        if (m_sendThreshold > 0 && m_buffer.size() >= m_sendThreshold) m_sendArmed = true;
        wake();
    } else if (m_driverAnswers) {
        // The writer watches the driver's queue, which flow control may hold.
        wake();
    }
    return WriteResult::Taken;
}

void SerialPort::writerLoop() {
    std::vector<SerialEvent> events;
    std::unique_lock<std::mutex> lk(m_lock);
    for (;;) {
        if (m_lost || m_stopping) break;
        auto now = Clock::now();
        bool blocked = false;
        const std::size_t before = m_buffer.size();
        feed(now, &blocked);
        if (m_lost) {
            events.push_back(SerialEvent::DeviceLost);
            break;
        }
        if (m_buffer.size() < before && m_sendArmed && m_buffer.size() < m_sendThreshold) {
            m_sendArmed = false;
            events.push_back(SerialEvent::SendRoom);
        }
        if (m_burst && now - m_burst->last >= kBurstQuiet) {
            Join(&m_finishedBurst, *m_burst);
            m_burst.reset();
            events.push_back(SerialEvent::Saturated);
        }
        if (lookAtProgress(now)) events.push_back(SerialEvent::HeldChanged);

        // When to look again: once the driver has room for more of the
        // buffer (by the account, or a character time on where TIOCOUTQ
        // says more than the account); at once when the driver refused
        // (POLLOUT, though a pseudo-terminal may not wake a writer that
        // waits for room, so also after a character time); when the burst
        // ends; while the driver reports bytes, a character time on, so its
        // last answer stays fresh for the count of a loss.
        const auto charMs = std::chrono::ceil<std::chrono::milliseconds>(m_charTime);
        const auto step = std::clamp<std::chrono::milliseconds>(charMs, std::chrono::milliseconds(1),
                                                                 std::chrono::milliseconds(20));
        std::optional<Clock::time_point> next;
        auto soonest = [&](Clock::time_point t) { next = next ? std::min(*next, t) : t; };
        short want = 0;
        if (!m_buffer.empty()) {
            if (blocked) {
                want |= POLLOUT;
                soonest(now + step);
            } else {
                const auto roomAt = m_lineFreeAt - m_charTime * static_cast<Clock::rep>(leadBytes() - 1);
                soonest(std::max(roomAt, now + std::chrono::milliseconds(1)));
                if (m_driverAnswers && m_driverReported > accountInFlight(now)) soonest(now + step);
            }
        } else if (m_driverAnswers && m_driverReported > 0) {
            soonest(now + step);
        }
        if (m_burst) soonest(m_burst->last + kBurstQuiet);
        if (m_lastPending > 0 && !m_held) soonest(m_progressAt + heldAfter());

        int timeout = -1;
        bool watchInput = m_receiveThreshold > 0 && m_receiveArmed && m_handler;
        if (watchInput) {
            int waiting = 0;
            if (::ioctl(m_fd, FIONREAD, &waiting) == 0 && static_cast<std::size_t>(waiting) >= m_receiveThreshold) {
                m_receiveArmed = false;
                events.push_back(SerialEvent::DataWaiting);
                watchInput = false;
            } else if (waiting > 0) {
                // Input below the threshold keeps the descriptor readable;
                // look again shortly instead of spinning on it.
                watchInput = false;
                soonest(now + std::chrono::milliseconds(20));
            }
        }
        if (watchInput) want |= POLLIN;
        if (next) timeout = static_cast<int>(std::max<long long>(
                      0, std::chrono::ceil<std::chrono::milliseconds>(*next - now).count()));
        auto handler = m_handler;
        lk.unlock();
        for (SerialEvent e : events)
            if (handler) handler(e);
        events.clear();
        pollfd fds[2] = {{m_fd, want, 0}, {m_wakeFd, POLLIN, 0}};
        int r = ::poll(fds, 2, timeout);
        int pollErr = errno;
        if (r > 0 && (fds[1].revents & POLLIN)) {
            std::uint64_t v;
            (void)!::read(m_wakeFd, &v, sizeof v);
        }
        lk.lock();
        now = Clock::now();
        if (r < 0) {
            if (pollErr == EINTR) continue;
            markLost("waiting on the device failed: " + osReason(pollErr), now);
            events.push_back(SerialEvent::DeviceLost);
            break;
        }
        const short rev = fds[0].revents;
        if (rev & (POLLHUP | POLLERR | POLLNVAL)) {
            markLost(rev & POLLHUP ? "hangup" : "device error", now);
            events.push_back(SerialEvent::DeviceLost);
            break;
        }
    }
    auto handler = m_handler;
    lk.unlock();
    for (SerialEvent e : events)
        if (handler) handler(e);
}

bool SerialPort::configure(const LineSettings& line, std::string* error) {
    if (m_fd < 0) {
        if (error) *error = "the port is closed";
        return false;
    }
    if (!applyLine(m_fd, m_path, line, error)) return false;
    std::lock_guard<std::mutex> g(m_lock);
    m_options.line = line;
    m_charTime = characterTime();
    return true;
}

namespace {

bool modemBit(int fd, const std::string& path, int bit, bool on, const char* name, std::string* error) {
    if (fd < 0) {
        if (error) *error = "the port is closed";
        return false;
    }
    if (::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bit) == 0 || noModemLines(errno)) return true;
    if (error) *error = std::string("setting ") + name + " failed: " + osReason(errno);
    return false;
}

}  // namespace

bool SerialPort::setDtr(bool on, std::string* error) {
    if (!modemBit(m_fd, m_path, TIOCM_DTR, on, "DTR", error)) return false;
    m_options.dtr = on;
    return true;
}

bool SerialPort::setRts(bool on, std::string* error) {
    // Under RTS/CTS flow control the driver owns RTS.
    if (m_options.line.handshake == CommHandshake::RtsCts || m_options.line.handshake == CommHandshake::Both) {
        m_options.rts = on;
        return true;
    }
    if (!modemBit(m_fd, m_path, TIOCM_RTS, on, "RTS", error)) return false;
    m_options.rts = on;
    return true;
}

bool SerialPort::setBreak(bool on, std::string* error) {
    if (m_fd < 0) {
        if (error) *error = "the port is closed";
        return false;
    }
    if (::ioctl(m_fd, on ? TIOCSBRK : TIOCCBRK) == 0 || noModemLines(errno)) return true;
    if (error) *error = "break failed: " + osReason(errno);
    return false;
}

ModemLines SerialPort::modemLines() const {
    ModemLines lines;
    int bits = 0;
    if (m_fd < 0 || ::ioctl(m_fd, TIOCMGET, &bits) != 0) return lines;
    lines.cts = (bits & TIOCM_CTS) != 0;
    lines.dsr = (bits & TIOCM_DSR) != 0;
    lines.cd = (bits & TIOCM_CD) != 0;
    lines.ring = (bits & TIOCM_RI) != 0;
    return lines;
}

std::size_t SerialPort::inputWaiting() const {
    int waiting = 0;
    if (m_fd < 0 || ::ioctl(m_fd, FIONREAD, &waiting) != 0 || waiting < 0) return 0;
    return static_cast<std::size_t>(waiting);
}

std::size_t SerialPort::outputWaiting() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_buffer.size() + driverQueued(Clock::now());
}

bool SerialPort::read(std::vector<std::uint8_t>* out, std::size_t max, std::string* error) {
    out->clear();
    if (m_fd < 0) {
        if (error) *error = "the port is closed";
        return false;
    }
    out->resize(max);
    ssize_t n = max ? ::read(m_fd, out->data(), max) : 0;
    if (n < 0) {
        int err = errno;
        out->clear();
        if (err == EAGAIN || err == EINTR) return true;
        if (lossErrno(err)) {
            std::lock_guard<std::mutex> g(m_lock);
            markLost("reading failed: " + osReason(err), Clock::now());
        }
        if (error) *error = "reading failed: " + osReason(err);
        return false;
    }
    out->resize(static_cast<std::size_t>(n));
    rearmReceive();
    return true;
}

void SerialPort::discardInput() {
    if (m_fd >= 0) ::tcflush(m_fd, TCIFLUSH);
    rearmReceive();
}

void SerialPort::discardOutput() {
    std::lock_guard<std::mutex> g(m_lock);
    m_buffer.clear();
    if (m_fd >= 0) ::tcflush(m_fd, TCOFLUSH);
    m_lineFreeAt = Clock::now();
    m_driverReported = 0;
}

void SerialPort::setEventHandler(std::function<void(SerialEvent)> handler) {
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_handler = std::move(handler);
    }
    wake();
}

void SerialPort::setThresholds(std::size_t send, std::size_t receive) {
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_sendThreshold = send;
        m_receiveThreshold = receive;
        m_sendArmed = send > 0 && m_buffer.size() >= send;
    }
    wake();
}

void SerialPort::rearmReceive() {
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_receiveArmed = true;
    }
    wake();
}

}  // namespace plat
