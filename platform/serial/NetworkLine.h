// A serial line behind a network server: rfc2217://host:port (RFC 2217,
// the Telnet COM-PORT-OPTION) or socket://host:port (raw TCP).
//
// Implements, all on the port's writer thread and never waiting: the name
// looked up on a thread of its own (an address is taken as it is); a
// non-blocking connect to each address in turn within kConnectTime; TCP
// keepalive and TCP_USER_TIMEOUT, so that a server that goes away silently
// is noticed within 5 s; TCP_NODELAY, since every command is a byte on its
// own. For rfc2217://, the Telnet negotiation (TelnetCodec) and the line's
// settings (speed, data bits, parity, stop bits) set on the remote port and
// confirmed from the server's answers within kNegotiationTime; flow control
// and the modem lines are asked for but their answers not awaited (ser2net
// over a pseudo-terminal gives none); the server's suspend and resume of
// the data are kept; data bytes of 255 go doubled. A failed attempt or a
// lost connection is followed by another after a backoff of 0.5 s, doubling
// to 5 s; a line that was up starts again at 0.5 s.
//
// Does not implement: TLS, proxies, user names, the remote line's state
// given back at the close (the server keeps its own).
#pragma once

#include <sys/socket.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/serial/Line.h"
#include "platform/serial/LineName.h"
#include "platform/serial/TelnetCodec.h"

namespace plat {

class NetworkLine : public Line {
public:
    using Line::Clock;
    static constexpr std::chrono::milliseconds kConnectTime{3000};
    static constexpr std::chrono::milliseconds kNegotiationTime{3000};
    static constexpr std::chrono::milliseconds kFirstRetry{500};
    static constexpr std::chrono::milliseconds kLastRetry{5000};
    // Bytes from the server kept for reading; more are dropped, as a UART's
    // overrun drops them.
    static constexpr std::size_t kInputBound = 4096;

    // Nothing is looked up or connected before start().
    NetworkLine(const LineName& name, const SerialOptions& options);
    // Closes the connection; a lookup under way finishes on its own.
    ~NetworkLine() override;

    // wake is called from the lookup's thread when its answer is there; it
    // is never called once the line is gone.
    void setWake(std::function<void()> wake) override { m_wake = std::move(wake); }
    // The first attempt: an address is connected to at once, a name looked
    // up first.
    void start(Clock::time_point now) override;

    std::string target() const override { return ready() ? m_connectedTo : std::string(); }
    const DeviceIdentity& identity() const override { return m_identity; }
    int descriptor() const override { return m_fd; }
    std::string subject() const override { return "the connection to " + m_name.address(); }
    const char* queueName() const override { return "the socket's queue"; }
    const char* holder() const override { return "the socket"; }
    bool ready() const override { return m_phase == Phase::Ready; }
    bool reconnects() const override { return true; }

    long send(const std::uint8_t* data, std::size_t size, bool* blocked, std::string* why) override;
    std::optional<std::size_t> queued() override;
    Wait wait(short writerWants, Clock::time_point now) override;
    News service(short revents, Clock::time_point now, std::string* why) override;
    bool drainsAtLinePace() const override { return false; }
    // A server that takes nothing keeps what its socket holds: it is not
    // sent, though the kernel would go on trying after the close.
    std::size_t stuckAtClose(std::size_t inLine, bool held) override;
    void discardQueued() override { m_pendingOut.clear(); }

    bool configure(const LineSettings& line, std::string* error) override;
    bool setDtr(bool on, std::string* error) override;
    bool setRts(bool on, std::string* error) override;
    bool setBreak(bool on, std::string* error) override;
    ModemLines modemLines() const override;

    std::size_t inputWaiting() const override { return m_input.size(); }
    long read(std::uint8_t* out, std::size_t max, std::string* why, bool* lost) override;
    void discardInput() override { m_input.clear(); }

    // One address a name resolved to.
    struct Address {
        sockaddr_storage addr{};
        socklen_t size = 0;
        std::string text;  // "127.0.0.1:2217"
    };

private:
    enum class Phase { Resolving, Connecting, Negotiating, Ready, Waiting };
    struct Lookup;

    void startAttempt(Clock::time_point now);
    // The lookup's answer is there: connect to its addresses.
    News takeLookup(Clock::time_point now, std::string* why);
    // Connects to the next address; Down when none is left.
    News connectNext(Clock::time_point now, std::string* why);
    News connected(Clock::time_point now, std::string* why);
    // Reads what the server sent; Down when the connection went.
    News readServer(Clock::time_point now, std::string* why);
    // The server's answers so far: Up once the settings are confirmed,
    // Down when it refused them or set others.
    News judgeNegotiation(std::string* why, Clock::time_point now);
    // "no answer for the speed, the data bits": what the negotiation lacks.
    std::string missingAnswers() const;
    // The cure for a server that does not speak RFC 2217.
    std::string notAServer(const char* andAlso = "") const;
    // Why a connection that was up went, by its errno (0: the server closed it).
    std::string lossCause(int err) const;
    // The attempt failed (or the line went): closes, and waits to try again.
    News fail(const std::string& text, Clock::time_point now, std::string* why);
    // Writes what waits for the socket; false when the connection went.
    bool flush(std::string* error);
    void sayToServer(const std::vector<std::uint8_t>& bytes);
    void closeSocket();

    LineName m_name;
    LineSettings m_line;
    bool m_dtr, m_rts;
    std::string m_settingName;
    DeviceIdentity m_identity;
    std::function<void()> m_wake;
    std::shared_ptr<Lookup> m_lookup;

    Phase m_phase = Phase::Resolving;
    std::vector<Address> m_addresses;
    std::size_t m_next = 0;  // the address to try next
    int m_lastErrno = 0;     // why the last address refused, for the cure
    int m_fd = -1;
    std::string m_connectedTo;
    Clock::time_point m_deadline{};  // of the connect, the negotiation, the wait
    Clock::duration m_backoff = kFirstRetry;
    TelnetCodec m_codec;
    bool m_settingsAsked = false;
    std::vector<std::uint8_t> m_pendingOut;  // bytes the socket has not taken yet
    std::deque<std::uint8_t> m_input;
};

}  // namespace plat
