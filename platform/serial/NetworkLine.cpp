/*
 * Carries a serial line over TCP, raw or as Telnet with RFC 2217, as a state machine run by the
 * writer thread. An attempt goes from Resolving to Connecting, for RFC 2217 through Negotiating,
 * and then to Ready; fail leads to Waiting, and the deadline there starts the next attempt. The
 * writer asks wait what to poll for and hands the outcome to service, which takes the next step.
 * m_phase says which of m_lookup, m_fd and m_deadline count. Bytes the socket has not taken stand
 * in m_pendingOut and go out before new data.
 */
#include "platform/serial/NetworkLine.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/tell/Tell.h"

namespace plat {

namespace {

// Keepalive probes after 2 s of silence, one a second, two unanswered end
// it; data unacknowledged for 4 s ends it too: a server gone silently is
// noticed within 5 s either way.
constexpr int kKeepIdle = 2, kKeepInterval = 1, kKeepCount = 2;
constexpr unsigned kUserTimeoutMs = 4000;

std::string osReason(int err) { return std::strerror(err); }

// Whatever is not AF_INET is read as IPv6, and its address is put in brackets so that the port can
// be told from it.
std::string addressText(const sockaddr* a) {
    char host[INET6_ADDRSTRLEN] = "?";
    unsigned port = 0;
    if (a->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(a);
        ::inet_ntop(AF_INET, &v4->sin_addr, host, sizeof host);
        port = ntohs(v4->sin_port);
        return std::string(host) + ":" + std::to_string(port);
    }
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(a);
    ::inet_ntop(AF_INET6, &v6->sin6_addr, host, sizeof host);
    port = ntohs(v6->sin6_port);
    return "[" + std::string(host) + "]:" + std::to_string(port);
}

}  // namespace

// What the line and the lookup's thread share. Both hold it through a shared_ptr, so it outlives
// whichever of them ends first; the lock guards its fields once the thread runs.
struct NetworkLine::Lookup {
    std::mutex lock;
    bool done = false;
    int rc = 0;
    std::string noThread;  // the lookup's thread could not start: why, with the cure
    std::vector<Address> addresses;
    // Called with the lock held, so it must not wait for anything a thread holds while it takes
    // this lock, as takeLookup and the destructor do.
    std::function<void()> wake;
};

namespace {

// Appends the addresses found to *out and returns getaddrinfo's code, 0 for success. With
// numericOnly a host name fails at once instead of being looked up, which makes the call fit for
// the writer thread.
int Resolve(const std::string& host, std::uint16_t port, bool numericOnly, std::vector<NetworkLine::Address>* out) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | (numericOnly ? AI_NUMERICHOST : 0);
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (rc != 0) return rc;
    for (addrinfo* a = found; a; a = a->ai_next) {
        // A longer address would overrun the fixed storage the copy goes into.
        if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
        NetworkLine::Address address;
        std::memcpy(&address.addr, a->ai_addr, a->ai_addrlen);
        address.size = a->ai_addrlen;
        address.text = addressText(a->ai_addr);
        out->push_back(address);
    }
    ::freeaddrinfo(found);
    return 0;
}

}  // namespace

// Opens nothing: the options are kept until start, and the identity has just the written-back name
// as its node, with no device number.
NetworkLine::NetworkLine(const LineName& name, const SerialOptions& options)
    : m_name(name), m_line(options.line), m_dtr(options.dtr), m_rts(options.rts), m_settingName(options.settingName) {
    m_identity.node = name.text();
}

NetworkLine::~NetworkLine() {
    // A lookup may still be running and cannot be stopped. Clearing wake under the lock makes sure
    // that its thread, which calls wake under the same lock, does not call into a port that is
    // gone.
    if (m_lookup) {
        std::lock_guard<std::mutex> g(m_lookup->lock);
        m_lookup->wake = nullptr;
    }
    closeSocket();
}

void NetworkLine::start(Clock::time_point now) { startAttempt(now); }

// May be called with no socket open; it then just drops the pending bytes.
void NetworkLine::closeSocket() {
    if (m_fd >= 0) {
        // A socket closed with bytes unread in it ends with a reset, which
        // throws away what it sent and the server has not read yet: read
        // them first, and end the sending with a FIN.
        std::uint8_t scrap[4096];
        while (::recv(m_fd, scrap, sizeof scrap, MSG_DONTWAIT) > 0) {
        }
        ::shutdown(m_fd, SHUT_WR);
        // Takes what came in between the first read and the end of sending, for the same reason.
        while (::recv(m_fd, scrap, sizeof scrap, MSG_DONTWAIT) > 0) {
        }
        ::close(m_fd);
    }
    m_fd = -1;
    // These may be the tail of a Telnet sequence cut in two, which would make no sense at the
    // start of another connection.
    m_pendingOut.clear();
}

// Clears what belongs to a single connection. m_backoff stays, so that repeated failures keep
// lengthening the wait, and so do m_line, m_dtr and m_rts, which the next negotiation asks for
// again.
void NetworkLine::startAttempt(Clock::time_point now) {
    closeSocket();
    m_addresses.clear();
    m_next = 0;
    m_lastErrno = 0;
    // A new codec also forgets the old server's answers and a suspension it had asked for.
    m_codec = TelnetCodec();
    m_settingsAsked = false;
    m_input.clear();
    m_phase = Phase::Resolving;
    // An address needs no lookup; a name is looked up on a thread of its
    // own, which may take the resolver's whole timeout.
    m_deadline = now + kConnectTime;
    // Leaves m_lookup null in the Resolving phase, which wait and service read as "the addresses
    // are here, connect at once".
    if (Resolve(m_name.host, m_name.port, true, &m_addresses) == 0) return;
    m_addresses.clear();
    m_lookup = std::make_shared<Lookup>();
    m_lookup->wake = m_wake;
    try {
        // The thread captures copies and the shared lookup but not this, since the line may be
        // destroyed while the resolver is still busy.
        std::thread([lookup = m_lookup, host = m_name.host, port = m_name.port] {
            std::vector<Address> addresses;
            const int rc = Resolve(host, port, false, &addresses);
            // Taken after the resolver has returned, so that the writer and the destructor never
            // sit out a slow lookup on this lock.
            std::lock_guard<std::mutex> g(lookup->lock);
            lookup->rc = rc;
            lookup->addresses = std::move(addresses);
            lookup->done = true;
            if (lookup->wake) lookup->wake();
        }).detach();
    } catch (const std::system_error& e) {
        // No thread to spare: the attempt fails saying so, and is tried again.
        const Shortage s = ThreadShortage(e);
        m_lookup->noThread = s ? s.words + " — " + s.cure
                               : std::string("cannot start the thread that looks up the name: ") + e.what();
        // Marked as done, so that takeLookup reports it as it does a failed lookup.
        m_lookup->done = true;
    }
}

// Every failed attempt or lost connection handled here ends in the Waiting phase. After a good
// connection the first wait is kFirstRetry, the next twice that, then four times, up to
// kLastRetry. It returns Down so that callers can return its result directly.
Line::News NetworkLine::fail(const std::string& text, Clock::time_point now, std::string* why) {
    closeSocket();
    m_phase = Phase::Waiting;
    m_deadline = now + m_backoff;
    m_backoff = std::min<Clock::duration>(m_backoff * 2, kLastRetry);
    if (why) *why = text;
    return News::Down;
}

Line::News NetworkLine::takeLookup(Clock::time_point now, std::string* why) {
    std::unique_lock<std::mutex> g(m_lookup->lock);
    // The writer can get here for other reasons before the lookup is finished.
    if (!m_lookup->done) return News::None;
    const int rc = m_lookup->rc;
    const std::string noThread = std::move(m_lookup->noThread);
    m_addresses = std::move(m_lookup->addresses);
    // Unlocked before the reset, which may free the lookup and with it the mutex: a mutex must not
    // be destroyed while it is held.
    g.unlock();
    m_lookup.reset();
    if (!noThread.empty()) return fail(noThread, now, why);
    if (rc != 0)
        return fail("the name \"" + m_name.host + "\" does not resolve (" + ::gai_strerror(rc) +
                        ") — check the host name in " + m_settingName + ", or give the server's address",
                    now, why);
    if (m_addresses.empty())
        return fail("the name \"" + m_name.host +
                        "\" resolves to no address this machine can connect to — give "
                        "the server's address in " +
                        m_settingName,
                    now, why);
    // Connecting gets its full time from here; the lookup may have used up the deadline set when
    // the attempt began.
    m_deadline = now + kConnectTime;
    m_phase = Phase::Connecting;
    return connectNext(now, why);
}

// Tries the addresses from m_next on until one connects or is under way. With two addresses, a
// refusal of the first brings service back here with m_next at 1 and the second is tried; when
// that is refused too, m_next is 2, the loop is skipped and the attempt fails with the last error
// and the last address.
Line::News NetworkLine::connectNext(Clock::time_point now, std::string* why) {
    while (m_next < m_addresses.size()) {
        // m_next moves on before the outcome is known, so no address is tried twice in one
        // attempt.
        const Address& a = m_addresses[m_next++];
        m_connectedTo = a.text;
        const int fd = ::socket(a.addr.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            m_lastErrno = errno;
            continue;
        }
        // A connection can be complete at once, in which case no poll is needed to learn of it.
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&a.addr), a.size) == 0) {
            m_fd = fd;
            return connected(now, why);
        }
        // The usual case for a socket that does not block: the result shows later as POLLOUT, and
        // service picks it up in the Connecting phase.
        if (errno == EINPROGRESS) {
            m_fd = fd;
            m_phase = Phase::Connecting;
            return News::None;
        }
        m_lastErrno = errno;
        ::close(fd);
    }
    const std::string port = std::to_string(m_name.port);
    std::string cure = "check " + m_settingName;
    switch (m_lastErrno) {
        case ECONNREFUSED:
            cure = "is the server (ser2net) running on " + m_name.host + " and listening on port " + port + "?";
            break;
        case ENETUNREACH:
        case EHOSTUNREACH: cure = "is " + m_name.host + " on a network this machine reaches?"; break;
        case ETIMEDOUT: cure = "is " + m_name.host + " up, and is port " + port + " open to this machine?"; break;
    }
    // ETIMEDOUT is also what service stores when the attempt's own deadline passes, hence the
    // fixed time in the words.
    std::string reason = m_lastErrno == ETIMEDOUT ? std::string("it took longer than 3 s") : osReason(m_lastErrno);
    // A shortage on this machine takes the place of the cure chosen above, as advice about the
    // server would not help.
    if (const Shortage s = ShortageOf(m_lastErrno)) {
        reason += ": " + s.words;
        cure = s.cure;
    }
    return fail("connecting to " + m_connectedTo + " failed: " + reason + " — " + cure, now, why);
}

// Sets up a socket that has just connected. A raw socket is ready at once; RFC 2217 has to be
// negotiated first.
Line::News NetworkLine::connected(Clock::time_point now, std::string* why) {
    const int one = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::setsockopt(m_fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepIdle, sizeof kKeepIdle);
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_KEEPINTVL, &kKeepInterval, sizeof kKeepInterval);
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_KEEPCNT, &kKeepCount, sizeof kKeepCount);
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &kUserTimeoutMs, sizeof kUserTimeoutMs);
    if (m_name.kind == LineKind::Socket) {
        m_phase = Phase::Ready;
        // The wait is reset only when a line becomes ready. A server that accepts connections but
        // fails the negotiation therefore meets ever longer waits, up to the limit.
        m_backoff = kFirstRetry;
        return News::Up;
    }
    m_phase = Phase::Negotiating;
    // The negotiation has a time of its own, apart from what connecting took.
    m_deadline = now + kNegotiationTime;
    std::vector<std::uint8_t> hello;
    m_codec.greet(&hello);
    sayToServer(hello);
    return News::None;
}

// Sends pending bytes until none are left or the socket is full, and answers true in both cases: a
// caller that needs them gone must look at m_pendingOut. False means that the connection failed,
// and callers then take the cause from errno.
bool NetworkLine::flush(std::string* error) {
    while (!m_pendingOut.empty()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error; without it SIGPIPE
        // would by default end the program.
        const ssize_t n = ::send(m_fd, m_pendingOut.data(), m_pendingOut.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            m_pendingOut.erase(m_pendingOut.begin(), m_pendingOut.begin() + n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            if (error) *error = osReason(errno);
            return false;
        }
        return true;
    }
    return true;
}

// Appends rather than sends directly, so that a request never overtakes, or lands in the middle
// of, bytes still pending.
void NetworkLine::sayToServer(const std::vector<std::uint8_t>& bytes) {
    m_pendingOut.insert(m_pendingOut.end(), bytes.begin(), bytes.end());
    // A failure here shows on the socket at the writer's next look.
    flush(nullptr);
}

// 0 stands for an orderly end of the stream. The time named for ETIMEDOUT has to be kept in step
// with the constants above: 2 s idle and two probes 1 s apart make 4 s, as does kUserTimeoutMs.
std::string NetworkLine::lossCause(int err) const {
    switch (err) {
        case 0: return "the server closed it";
        case ECONNRESET: return "the server reset it";
        case ETIMEDOUT: return "no answer from the server for 4 s";
        default: return osReason(err);
    }
}

// andAlso goes in before the question mark, for a further thing to check; it may be empty by
// default but not null.
std::string NetworkLine::notAServer(const char* andAlso) const {
    return "is port " + std::to_string(m_name.port) + " of " + m_name.host +
           " a telnet(rfc2217) accepter of ser2net, or another RFC 2217 server" + andAlso +
           "? A raw TCP port is named socket://" + m_name.address();
}

// Reads what has arrived, parts Telnet commands from data and sends the codec's replies. The
// result is None or Down. After a loss, input already taken stays in m_input and can be read until
// the next attempt clears it.
Line::News NetworkLine::readServer(Clock::time_point now, std::string* why) {
    std::uint8_t buf[4096];
    std::vector<std::uint8_t> data, reply;
    // At most 64 KiB a look, so that a server that floods cannot hold the
    // writer away from the line.
    for (int round = 0; round < 16; ++round) {
        const ssize_t n = ::recv(m_fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        // A recv of 0 is the server's orderly close, passed on as error 0; during the negotiation
        // it gets a message of its own, as it often means that the port speaks something else or
        // is taken.
        if (n <= 0) {
            const int err = n < 0 ? errno : 0;
            if (m_phase == Phase::Negotiating)
                return fail("the server at " + m_connectedTo + " " +
                                (err ? "failed the connection (" + osReason(err) + ")" : "closed the connection") +
                                " during the RFC 2217 negotiation — " +
                                notAServer(", and does it take one more connection"),
                            now, why);
            return fail(lossCause(err), now, why);
        }
        data.clear();
        if (m_name.kind == LineKind::Rfc2217) {
            m_codec.receive(buf, static_cast<std::size_t>(n), &data, &reply);
        } else {
            data.assign(buf, buf + n);
        }
        // Input past kInputBound is dropped, the newest bytes first. If 10 bytes of room are left
        // and 50 arrive, the first 10 are kept. The inner min keeps the unsigned subtraction from
        // wrapping round.
        const std::size_t room = kInputBound - std::min(kInputBound, m_input.size());
        m_input.insert(m_input.end(), data.begin(),
                       data.begin() + static_cast<std::ptrdiff_t>(std::min(room, data.size())));
    }
    // Replies from all the rounds go out together, in the order the codec made them.
    if (!reply.empty()) sayToServer(reply);
    return News::None;
}

// Called at each look while negotiating. It gives None until the server has agreed to the option
// and confirmed all four settings, Up when they match, and Down on a refusal or the first value
// that differs.
Line::News NetworkLine::judgeNegotiation(std::string* why, Clock::time_point now) {
    const std::string at = "the server at " + m_connectedTo;
    if (m_codec.comPort() == TelnetCodec::ComPort::Refused)
        return fail(at + " refuses RFC 2217 (the COM-PORT-OPTION) — " + notAServer(), now, why);
    if (m_codec.comPort() != TelnetCodec::ComPort::Agreed) return News::None;
    // Asked once per connection, and not before the server has agreed to the option.
    if (!m_settingsAsked) {
        std::vector<std::uint8_t> ask;
        TelnetCodec::requestSettings(m_line, &ask);
        TelnetCodec::requestControl(m_dtr ? TelnetCodec::kDtrOn : TelnetCodec::kDtrOff, &ask);
        // With RTS/CTS flow control the RTS line follows the flow control at the far end, so it is
        // not set by hand.
        if (m_line.handshake != CommHandshake::RtsCts && m_line.handshake != CommHandshake::Both)
            TelnetCodec::requestControl(m_rts ? TelnetCodec::kRtsOn : TelnetCodec::kRtsOff, &ask);
        sayToServer(ask);
        m_settingsAsked = true;
    }
    const TelnetCodec::Answers& a = m_codec.answers();
    const std::string mount =
        " — the remote port cannot run as the mount needs (" + m_line.text() + "); check what the server allows for it";
    // Answers are judged as they come: a server that runs at 9600 when 2400 was asked is refused
    // at once, without waiting for the other three.
    if (a.baud && *a.baud != m_line.baud)
        return fail(at + " set the speed to " + std::to_string(*a.baud) + " bit/s, not " + std::to_string(m_line.baud) +
                        mount,
                    now, why);
    if (a.dataSize && *a.dataSize != m_line.dataBits)
        return fail(at + " set " + std::to_string(*a.dataSize) + " data bits, not " + std::to_string(m_line.dataBits) +
                        mount,
                    now, why);
    if (a.parity && *a.parity != TelnetCodec::parityValue(m_line.parity))
        return fail(at + " set another parity (RFC 2217 value " + std::to_string(*a.parity) + ") than " +
                        m_line.text() + " asks" + mount,
                    now, why);
    if (a.stopSize && *a.stopSize != TelnetCodec::stopSizeValue(m_line.stopBits))
        return fail(at + " set other stop bits (RFC 2217 value " + std::to_string(*a.stopSize) + ") than " +
                        m_line.text() + " asks" + mount,
                    now, why);
    // An answer still to come keeps the phase as it is; service ends the wait at the deadline.
    if (!a.baud || !a.dataSize || !a.parity || !a.stopSize) return News::None;
    m_phase = Phase::Ready;
    m_backoff = kFirstRetry;
    return News::Up;
}

// Says what a negotiation that ran out of time lacked. With speed and data bits answered it gives
// "no answer for the parity, the stop bits".
std::string NetworkLine::missingAnswers() const {
    if (m_codec.comPort() != TelnetCodec::ComPort::Agreed) return "it never agreed to the COM-PORT-OPTION";
    const TelnetCodec::Answers& a = m_codec.answers();
    std::string missing;
    auto add = [&](bool has, const char* what) {
        if (has) return;
        missing += missing.empty() ? "no answer for " : ", ";
        missing += what;
    };
    add(a.baud.has_value(), "the speed");
    add(a.dataSize.has_value(), "the data bits");
    add(a.parity.has_value(), "the parity");
    add(a.stopSize.has_value(), "the stop bits");
    return missing;
}

// Must agree with service: each phase asks for the events and the time that service acts on there.
// A lookup under way needs neither, as its thread calls wake.
Line::Wait NetworkLine::wait(short writerWants, Clock::time_point now) {
    switch (m_phase) {
        // Addresses need no lookup: at once.
        case Phase::Resolving: return m_lookup ? Wait{} : Wait{-1, 0, now};
        case Phase::Waiting: return {-1, 0, m_deadline};
        case Phase::Connecting: return {m_fd, POLLOUT, m_deadline};
        case Phase::Negotiating:
            // POLLOUT is asked for only with bytes pending; a socket with room would otherwise end
            // every poll at once.
            return {m_fd, static_cast<short>(POLLIN | (m_pendingOut.empty() ? 0 : POLLOUT)), m_deadline};
        case Phase::Ready: {
            // Room on a socket the server suspended means nothing: the writer
            // looks again a character time on.
            const bool forRoom = (writerWants & POLLOUT) && !m_codec.suspended();
            // POLLIN is always wanted, since it also shows the server closing. No time is given: a
            // ready line has no deadline.
            return {m_fd, static_cast<short>(POLLIN | (forRoom || !m_pendingOut.empty() ? POLLOUT : 0)), std::nullopt};
        }
    }
    return {};
}

// Takes the step that is due in the present phase. On Down, *why has the reason and the line is
// already waiting for its next attempt.
Line::News NetworkLine::service(short revents, Clock::time_point now, std::string* why) {
    switch (m_phase) {
        case Phase::Resolving: return m_lookup ? takeLookup(now, why) : connectNext(now, why);
        case Phase::Waiting:
            if (now < m_deadline) return News::None;
            startAttempt(now);
            // A numeric address goes on to connect in this same call; a name has to wait for its
            // lookup.
            return m_lookup ? News::None : connectNext(now, why);
        case Phase::Connecting: {
            if (revents & (POLLOUT | POLLERR | POLLHUP)) {
                int err = 0;
                socklen_t size = sizeof err;
                // Poll shows only that the connect has ended. SO_ERROR tells how, with 0 for
                // success, and a failure of the call itself counts as the connection's error.
                if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &err, &size) != 0) err = errno;
                if (err == 0) return connected(now, why);
                m_lastErrno = err;
                ::close(m_fd);
                // Cleared before the next try, or a later closeSocket would close a number that
                // may by then belong to another file.
                m_fd = -1;
                return connectNext(now, why);
            }
            if (now < m_deadline) return News::None;
            m_lastErrno = ETIMEDOUT;
            // The deadline covers all addresses together. Skipping the rest makes connectNext go
            // straight to its failure message.
            m_next = m_addresses.size();
            ::close(m_fd);
            m_fd = -1;
            return connectNext(now, why);
        }
        case Phase::Negotiating: {
            // Read before flushing and judging, so that answers which have just arrived count in
            // this same look.
            if (revents & (POLLIN | POLLHUP | POLLERR))
                if (readServer(now, why) == News::Down) return News::Down;
            std::string error;
            if (!flush(&error))
                return fail("the server at " + m_connectedTo + " failed the connection (" + error +
                                ") during the RFC 2217 negotiation — " + notAServer(),
                            now, why);
            const News judged = judgeNegotiation(why, now);
            // The verdict comes before the clock: a confirmation read in the look that passes the
            // deadline still brings the line up.
            if (judged != News::None || now < m_deadline) return judged;
            std::string text =
                "the server at " + m_connectedTo + " did not confirm the line settings within 3 s (" + missingAnswers();
            if (m_codec.malformed() > 0) text += "; it sent what is no Telnet instead";
            return fail(text + ") — " + notAServer(), now, why);
        }
        case Phase::Ready: {
            if (revents & (POLLIN | POLLHUP | POLLERR))
                if (readServer(now, why) == News::Down) return News::Down;
            if (!flush(nullptr)) return fail(lossCause(errno), now, why);
            // A server can take the option back later; without it the line could no longer be
            // controlled, so the connection is given up and tried again.
            if (m_codec.comPort() == TelnetCodec::ComPort::Refused)
                return fail("the server withdrew RFC 2217 (the COM-PORT-OPTION)", now, why);
            return News::None;
        }
    }
    return News::None;
}

// For RFC 2217 the count returned is in the caller's bytes, not in those escaped for the wire. On
// -1 fail has already closed the socket and set the next attempt, so its News is not needed here.
long NetworkLine::send(const std::uint8_t* data, std::size_t size, bool* blocked, std::string* why) {
    auto block = [&] {
        if (blocked) *blocked = true;
        return 0L;
    };
    if (m_phase != Phase::Ready || m_codec.suspended()) return block();
    std::string error;
    if (!flush(&error)) {
        fail(lossCause(errno), Clock::now(), why);
        return -1;
    }
    // New data must stay behind the pending bytes, or it would land inside a sequence the socket
    // took only in part.
    if (!m_pendingOut.empty()) return block();
    std::vector<std::uint8_t> escaped;
    const std::uint8_t* out = data;
    std::size_t outSize = size;
    if (m_name.kind == LineKind::Rfc2217) {
        TelnetCodec::escape(data, size, &escaped);
        out = escaped.data();
        outSize = escaped.size();
    }
    ssize_t n = ::send(m_fd, out, outSize, MSG_NOSIGNAL | MSG_DONTWAIT);
    // One more try after a signal; a second interruption is treated as an error.
    if (n < 0 && errno == EINTR) n = ::send(m_fd, out, outSize, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) return block();
        fail(lossCause(errno), Clock::now(), why);
        return -1;
    }
    // Raw bytes need no escaping, so a part taken is simply reported and the caller offers the
    // rest again.
    if (m_name.kind == LineKind::Socket) return n > 0 ? static_cast<long>(n) : block();
    // A doubled 255 must go whole: what the socket did not take goes first
    // next time, and the data counts as taken.
    m_pendingOut.assign(out + n, out + outSize);
    // Example: 3 bytes with one 255 among them become 4. If the socket takes 2, the other 2 wait
    // in m_pendingOut and the answer is still 3.
    return static_cast<long>(size);
}

// A socket goes on sending after the close, so its queue counts as stuck only when nothing has
// moved for a while. The pending bytes are lost either way, since closeSocket drops them.
std::size_t NetworkLine::stuckAtClose(std::size_t, bool held) {
    const auto q = queued();
    return held && q ? *q : m_pendingOut.size();
}

std::optional<std::size_t> NetworkLine::queued() {
    int unsent = 0;
    // Before the line is ready, or when the kernel gives no figure, the line's own pending bytes
    // are all it can answer for.
    if (m_fd < 0 || m_phase != Phase::Ready || ::ioctl(m_fd, SIOCOUTQ, &unsent) != 0 || unsent < 0)
        return m_pendingOut.size();
    // For TCP, SIOCOUTQ also counts bytes sent but not yet acknowledged, so the sum falls to 0
    // only when the server's side has received everything.
    return static_cast<std::size_t>(unsent) + m_pendingOut.size();
}

// Always succeeds, as the settings are kept for the next negotiation. A ready RFC 2217 line asks
// for them at once and does not wait for the answer; a raw socket sends nothing.
bool NetworkLine::configure(const LineSettings& line, std::string*) {
    m_line = line;
    if (m_phase == Phase::Ready && m_name.kind == LineKind::Rfc2217) {
        std::vector<std::uint8_t> ask;
        TelnetCodec::requestSettings(line, &ask);
        sayToServer(ask);
    }
    return true;
}

// Kept even while there is no connection: judgeNegotiation asks for the last state set.
bool NetworkLine::setDtr(bool on, std::string*) {
    m_dtr = on;
    if (m_phase == Phase::Ready && m_name.kind == LineKind::Rfc2217) {
        std::vector<std::uint8_t> ask;
        TelnetCodec::requestControl(on ? TelnetCodec::kDtrOn : TelnetCodec::kDtrOff, &ask);
        sayToServer(ask);
    }
    return true;
}

bool NetworkLine::setRts(bool on, std::string*) {
    m_rts = on;
    // The state is remembered in this case too, but not sent, for the same reason as in the
    // negotiation.
    const bool driverOwnsIt = m_line.handshake == CommHandshake::RtsCts || m_line.handshake == CommHandshake::Both;
    if (m_phase == Phase::Ready && m_name.kind == LineKind::Rfc2217 && !driverOwnsIt) {
        std::vector<std::uint8_t> ask;
        TelnetCodec::requestControl(on ? TelnetCodec::kRtsOn : TelnetCodec::kRtsOff, &ask);
        sayToServer(ask);
    }
    return true;
}

// Unlike DTR and RTS a break is not remembered: one asked for while the line is not ready is
// dropped.
bool NetworkLine::setBreak(bool on, std::string*) {
    if (m_phase == Phase::Ready && m_name.kind == LineKind::Rfc2217) {
        std::vector<std::uint8_t> ask;
        TelnetCodec::requestControl(on ? TelnetCodec::kBreakOn : TelnetCodec::kBreakOff, &ask);
        sayToServer(ask);
    }
    return true;
}

ModemLines NetworkLine::modemLines() const {
    ModemLines lines;
    const auto state = m_codec.modemState();
    // Until the server has reported its modem lines, all of them read as off.
    if (!state) return lines;
    // The four high bits hold the present levels: a state of 0x30 means clear to send and data set
    // ready, with no ring and no carrier.
    lines.cts = (*state & 0x10) != 0;
    lines.dsr = (*state & 0x20) != 0;
    lines.ring = (*state & 0x40) != 0;
    lines.cd = (*state & 0x80) != 0;
    return lines;
}

// Serves from what readServer has stored and does not touch the socket, so it cannot fail; 0 means
// that nothing is there. A loss is reported by service or send instead.
long NetworkLine::read(std::uint8_t* out, std::size_t max, std::string*, bool*) {
    const std::size_t n = std::min(max, m_input.size());
    std::copy(m_input.begin(), m_input.begin() + static_cast<std::ptrdiff_t>(n), out);
    m_input.erase(m_input.begin(), m_input.begin() + static_cast<std::ptrdiff_t>(n));
    return static_cast<long>(n);
}

}  // namespace plat
