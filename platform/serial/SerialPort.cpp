#include "platform/serial/SerialPort.h"
#include "platform/serial/Termios.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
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

// The path as given, and where a link such as /dev/serial/by-id/... leads.
std::string shownPath(const std::string& path) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) && path != resolved) return path + " (" + resolved + ")";
    return path;
}

std::string openFailure(const std::string& path, int err) {
    std::string text = "cannot open serial device " + shownPath(path) + ": " + osReason(err);
    switch (err) {
        case EACCES:
        case EPERM:
            text += "; the user needs access to the device (for example membership of the dialout group, then a "
                    "new login)";
            break;
        case EBUSY: text += "; it is in use by another program"; break;
        case ENOENT: text += "; is the adapter plugged in, and does PELMORA_COMM<n> name it?"; break;
        case EISDIR: text += "; a directory is not a serial device"; break;
        default: break;
    }
    return text;
}

bool lossErrno(int err) { return err == EIO || err == ENXIO || err == ENODEV || err == EPIPE; }
bool noModemLines(int err) { return err == ENOTTY || err == EINVAL; }

bool applyLine(int fd, const std::string& path, const LineSettings& line, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = "serial device " + path + ": " + why;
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
    std::string name = "PELMORA_COMM" + std::to_string(port);
    if (const char* v = std::getenv(name.c_str()); v && *v) return v;
    return "/dev/ttyS" + std::to_string(port - 1);
}

std::unique_ptr<SerialPort> SerialPort::open(const std::string& path, const SerialOptions& options,
                                             std::string* error) {
    auto fail = [&](const std::string& why) -> std::unique_ptr<SerialPort> {
        if (error) *error = why;
        return nullptr;
    };
    if (options.transmitBufferSize == 0) return fail("serial device " + path + ": a transmit buffer of 0 bytes");
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fail(openFailure(path, errno));
    auto refuse = [&](const std::string& why) {
        ::close(fd);
        return fail(why);
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0) return refuse(openFailure(path, errno));
    if (!S_ISCHR(st.st_mode)) {
        const char* what = S_ISREG(st.st_mode)    ? "a regular file"
                           : S_ISFIFO(st.st_mode) ? "a FIFO"
                                                  : "no character device";
        return refuse("cannot open serial device " + shownPath(path) + ": it is " + what + ", not a terminal");
    }
    if (!::isatty(fd))
        return refuse("cannot open serial device " + shownPath(path) + ": it is not a terminal (" +
                      osReason(errno) + ")");
    // The advisory lock keeps out every cooperating opener, this program's
    // other ports and root included, whom TIOCEXCL does not stop.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        if (err == EWOULDBLOCK)
            return refuse("cannot open serial device " + shownPath(path) + ": it is in use (another program holds it)");
        return refuse(openFailure(path, err));
    }
    ::ioctl(fd, TIOCEXCL);
    if (std::string why; !applyLine(fd, path, options.line, &why)) return refuse(why);
    ::tcflush(fd, TCIOFLUSH);

    auto port = std::make_unique<SerialPort>(Key{}, path, fd, options);
    if (port->m_wakeFd < 0) return fail("serial device " + path + ": no event descriptor: " + osReason(errno));
    std::string why;
    if (!port->setDtr(options.dtr, &why) || !port->setRts(options.rts, &why)) return fail(why);
    port->m_writer = std::thread([p = port.get()] { p->writerLoop(); });
    return port;
}

SerialPort::SerialPort(Key, std::string path, int fd, const SerialOptions& options)
    : m_path(std::move(path)), m_shownPath(shownPath(m_path)), m_fd(fd), m_options(options) {
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

SerialPort::~SerialPort() {
    if (m_closed) return;
    std::size_t unsent = close();
    if (unsent > 0)
        std::fprintf(stderr, "pelmora: serial device %s: closed with %zu bytes not sent\n", m_path.c_str(), unsent);
}

void SerialPort::wake() {
    std::uint64_t one = 1;
    if (m_wakeFd >= 0) (void)!::write(m_wakeFd, &one, sizeof one);
}

std::chrono::milliseconds SerialPort::fullBufferTime() const {
    const unsigned long long bits =
        static_cast<unsigned long long>(m_options.transmitBufferSize) * m_options.line.bitsPerCharacter();
    const unsigned long long ms = (bits * 1000 + m_options.line.baud - 1) / m_options.line.baud;
    // Scheduling slack on top of the line's own time.
    return std::chrono::milliseconds(ms + 20);
}

int SerialPort::characterRetryMs() const {
    const unsigned long long ms =
        (static_cast<unsigned long long>(m_options.line.bitsPerCharacter()) * 1000 + m_options.line.baud - 1) /
        m_options.line.baud;
    return static_cast<int>(std::clamp<unsigned long long>(ms, 1, 20));
}

void SerialPort::stopWriter() {
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_stopping = true;
        m_stopDeadline = Clock::now() + fullBufferTime();
    }
    wake();
    if (m_writer.joinable()) m_writer.join();
}

std::size_t SerialPort::driverOutput() const {
    int queued = 0;
    if (m_fd < 0 || ::ioctl(m_fd, TIOCOUTQ, &queued) != 0 || queued < 0) return 0;
    return static_cast<std::size_t>(queued);
}

std::size_t SerialPort::close() {
    if (m_closed) return 0;
    m_closed = true;
    const auto deadline = Clock::now() + fullBufferTime();
    stopWriter();
    std::size_t unsent = 0;
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (!m_lost) unsent = m_buffer.size();
        m_buffer.clear();
    }
    if (m_fd >= 0) {
        // Closing a terminal waits for the driver's queue to drain, on some
        // drivers for half a minute; keep that within the same bound.
        while (!m_lost && driverOutput() > 0 && Clock::now() < deadline) {
            pollfd none{-1, 0, 0};
            ::poll(&none, 0, 5);
        }
        const std::size_t stuck = m_lost ? 0 : driverOutput();
        unsent += stuck;
        // Only what is still stuck is discarded, so that the close does not
        // wait for it. Flushing a queue the driver reports empty is not
        // harmless: a pseudo-terminal hands its bytes to the other end a
        // moment after the write, and the flush would drop those.
        if (m_lost || stuck > 0) ::tcflush(m_fd, TCOFLUSH);
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_wakeFd >= 0) ::close(m_wakeFd);
    m_wakeFd = -1;
    return unsent;
}

void SerialPort::markLost(const std::string& why) {
    if (m_lost) return;
    m_lost = true;
    m_lossWhy = why;
    m_lostBytes = m_buffer.size();
    m_buffer.clear();
    m_room.notify_all();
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
        markLost(p.revents & POLLHUP ? "hangup" : "device error");
    return !m_lost;
}

std::size_t SerialPort::bytesLost() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_lostBytes;
}

std::string SerialPort::lossReport() const {
    std::lock_guard<std::mutex> g(m_lock);
    if (!m_lost) return {};
    // Where the link led when the port opened: once the device is gone it
    // leads nowhere.
    std::string text = "serial device " + m_shownPath + " went away (" + m_lossWhy + ")";
    if (m_lostBytes > 0)
        text += "; " + std::to_string(m_lostBytes) +
                (m_lostBytes == 1 ? " byte waiting to be sent was lost" : " bytes waiting to be sent were lost");
    else
        text += "; nothing was waiting to be sent";
    return text;
}

bool SerialPort::write(const std::uint8_t* data, std::size_t size, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    std::unique_lock<std::mutex> lk(m_lock);
    if (m_closed || m_fd < 0) return fail("serial device " + m_path + " is closed");
    if (m_lost) {
        lk.unlock();
        return fail(lossReport());
    }
    if (size == 0) return true;
    std::size_t done = 0;
    // With nothing queued ahead, the bytes go straight to the driver; order
    // holds because the writer thread writes only under the same lock.
    if (m_buffer.empty()) {
        ssize_t w = ::write(m_fd, data, size);
        if (w >= 0) {
            done = static_cast<std::size_t>(w);
        } else if (errno != EAGAIN && errno != EINTR) {
            int err = errno;
            if (lossErrno(err)) {
                markLost("writing failed: " + osReason(err));
                lk.unlock();
                return fail(lossReport() + "; the " + std::to_string(size) + " new bytes were not sent");
            }
            return fail("writing to serial device " + m_path + " failed: " + osReason(err) + "; nothing was sent");
        }
    }
    const std::size_t cap = m_options.transmitBufferSize;
    const auto wait = fullBufferTime();
    const auto deadline = Clock::now() + wait;
    while (done < size) {
        if (m_buffer.size() >= cap) {
            // The writer was woken when these bytes came; it makes the room.
            m_room.wait_until(lk, deadline, [&] { return m_lost || m_buffer.size() < cap; });
            if (m_lost) {
                lk.unlock();
                return fail(lossReport() + "; " + std::to_string(size - done) + " of the " + std::to_string(size) +
                            " new bytes were not sent");
            }
            if (m_buffer.size() >= cap)
                return fail("serial device " + m_path + ": the transmit buffer of " + std::to_string(cap) +
                            " bytes stayed full for " + std::to_string(wait.count()) +
                            " ms (flow control holds the line, or nothing reads it); " + std::to_string(done) +
                            " of the " + std::to_string(size) + " bytes were taken, the rest were not sent");
            continue;
        }
        std::size_t take = std::min(cap - m_buffer.size(), size - done);
        m_buffer.insert(m_buffer.end(), data + done, data + done + take);
        done += take;
        if (m_sendThreshold > 0 && m_buffer.size() >= m_sendThreshold) m_sendArmed = true;
        wake();
    }
    return true;
}

void SerialPort::writerLoop() {
    std::vector<SerialEvent> events;
    std::uint8_t chunk[1024];
    std::unique_lock<std::mutex> lk(m_lock);
    for (;;) {
        const int retryMs = characterRetryMs();
        if (m_lost) break;
        const bool pending = !m_buffer.empty();
        short want = pending ? POLLOUT : 0;
        // A driver may make room without waking a writer that waits for it (a
        // pseudo-terminal wakes it only once its reader's own buffer has run
        // low): while bytes wait, look again after about a character time.
        int timeout = pending ? retryMs : -1;
        // A drain that flow control holds up ends at the deadline, which the
        // retry's timeout brings round.
        if (m_stopping && (!pending || Clock::now() >= m_stopDeadline)) break;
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
                timeout = timeout < 0 ? 20 : std::min(timeout, 20);
            }
        }
        if (watchInput) want |= POLLIN;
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
        if (r < 0) {
            if (pollErr == EINTR) continue;
            markLost("waiting on the device failed: " + osReason(pollErr));
            events.push_back(SerialEvent::DeviceLost);
            break;
        }
        const short rev = fds[0].revents;
        if (rev & (POLLHUP | POLLERR | POLLNVAL)) {
            markLost(rev & POLLHUP ? "hangup" : "device error");
            events.push_back(SerialEvent::DeviceLost);
            break;
        }
        if ((rev & POLLOUT) && !m_buffer.empty()) {
            std::size_t n = std::min(m_buffer.size(), sizeof chunk);
            std::copy(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(n), chunk);
            ssize_t w = ::write(m_fd, chunk, n);
            if (w > 0) {
                m_buffer.erase(m_buffer.begin(), m_buffer.begin() + w);
                m_room.notify_all();
                if (m_sendArmed && m_buffer.size() < m_sendThreshold) {
                    m_sendArmed = false;
                    events.push_back(SerialEvent::SendRoom);
                }
            } else if (w < 0 && errno != EAGAIN && errno != EINTR) {
                markLost("writing failed: " + osReason(errno));
                events.push_back(SerialEvent::DeviceLost);
                break;
            }
        }
    }
    m_room.notify_all();
    auto handler = m_handler;
    lk.unlock();
    for (SerialEvent e : events)
        if (handler) handler(e);
}

bool SerialPort::configure(const LineSettings& line, std::string* error) {
    if (m_fd < 0) {
        if (error) *error = "serial device " + m_path + " is closed";
        return false;
    }
    if (!applyLine(m_fd, m_path, line, error)) return false;
    std::lock_guard<std::mutex> g(m_lock);
    m_options.line = line;
    return true;
}

namespace {

bool modemBit(int fd, const std::string& path, int bit, bool on, const char* name, std::string* error) {
    if (fd < 0) {
        if (error) *error = "serial device " + path + " is closed";
        return false;
    }
    if (::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bit) == 0 || noModemLines(errno)) return true;
    if (error) *error = "serial device " + path + ": setting " + name + " failed: " + osReason(errno);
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
        if (error) *error = "serial device " + m_path + " is closed";
        return false;
    }
    if (::ioctl(m_fd, on ? TIOCSBRK : TIOCCBRK) == 0 || noModemLines(errno)) return true;
    if (error) *error = "serial device " + m_path + ": break failed: " + osReason(errno);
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
    return m_buffer.size() + driverOutput();
}

bool SerialPort::read(std::vector<std::uint8_t>* out, std::size_t max, std::string* error) {
    out->clear();
    if (m_fd < 0) {
        if (error) *error = "serial device " + m_path + " is closed";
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
            markLost("reading failed: " + osReason(err));
        }
        if (error) *error = "reading serial device " + m_path + " failed: " + osReason(err);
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
    m_room.notify_all();
    if (m_fd >= 0) ::tcflush(m_fd, TCOFLUSH);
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
