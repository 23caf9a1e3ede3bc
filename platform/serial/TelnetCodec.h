// The Telnet side of a serial line behind an RFC 2217 server: the client's
// half of Telnet (RFC 854 commands, RFC 855 subnegotiation, option states
// kept as RFC 1143 does) with the COM-PORT-OPTION (44).
//
// Implements: data with IAC (255) doubled going out and undoubled coming
// in; the client's offers (WILL COM-PORT-OPTION; BINARY and
// SUPPRESS-GO-AHEAD both ways); answers to what the server asks: an agreed
// option is acknowledged once, every other WILL is refused with DONT and
// every other DO with WONT, at most kMaxRefusals times an option so that no
// peer can make it loop; subnegotiations of at most kMaxSubnegotiation
// bytes (longer ones are skipped whole); the server's COM-PORT-OPTION
// answers: the speed, data size, parity, stop size and control it set, its
// modem state, its requests to suspend and resume the data; sequences that
// Telnet's grammar does not have, counted (and skipped).
//
// Does not implement: the server's side, the line-state mask and purges,
// answering a SIGNATURE request.
//
// Pure: bytes in, bytes out; nothing here reads a socket or a clock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/serial/LineSettings.h"

namespace plat {

class TelnetCodec {
public:
    static constexpr std::uint8_t kIac = 255, kComPortOption = 44;
    static constexpr std::size_t kMaxSubnegotiation = 256;
    static constexpr int kMaxRefusals = 3;
    // SET-CONTROL values (RFC 2217).
    static constexpr std::uint8_t kNoFlowControl = 1, kXonXoff = 2, kHardwareFlow = 3, kDtrOn = 8, kDtrOff = 9,
                                  kRtsOn = 11, kRtsOff = 12, kBreakOn = 5, kBreakOff = 6;

    TelnetCodec();

    // What the client says first, on a new connection.
    void greet(std::vector<std::uint8_t>* out);
    // Data for the line, every 255 doubled.
    static void escape(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>* out);
    // SET-BAUDRATE, SET-DATASIZE, SET-PARITY, SET-STOPSIZE (in the order
    // RFC 2217 recommends) and the flow control as SET-CONTROL.
    static void requestSettings(const LineSettings& line, std::vector<std::uint8_t>* out);
    static void requestControl(std::uint8_t value, std::vector<std::uint8_t>* out);
    // The RFC 2217 values of the settings.
    static std::uint8_t parityValue(CommParity p);
    static std::uint8_t stopSizeValue(CommStopBits s);
    static std::uint8_t flowValue(CommHandshake h);

    // Takes bytes that came from the server: its data is appended to *data,
    // answers to its negotiation to *reply.
    void receive(const std::uint8_t* in, std::size_t size, std::vector<std::uint8_t>* data,
                 std::vector<std::uint8_t>* reply);

    enum class ComPort { Asked, Agreed, Refused };
    ComPort comPort() const { return m_comPort; }
    // What the server said it set, last; cleared by forgetAnswers().
    struct Answers {
        std::optional<std::uint32_t> baud;
        std::optional<std::uint8_t> dataSize, parity, stopSize, control;
    };
    const Answers& answers() const { return m_answers; }
    void forgetAnswers() { m_answers = {}; }
    // NOTIFY-MODEMSTATE's last value (CTS 0x10, DSR 0x20, RI 0x40, CD 0x80).
    std::optional<std::uint8_t> modemState() const { return m_modemState; }
    // The server asked to have no data until it resumes.
    bool suspended() const { return m_suspended; }
    // Sequences Telnet's grammar does not have, and subnegotiations skipped
    // for their length.
    std::size_t malformed() const { return m_malformed; }

private:
    enum class State { Data, Iac, Option, SubOption, Sub, SubIac };
    enum class Q : std::uint8_t { No, Yes, WantYes };

    void negotiate(std::uint8_t command, std::uint8_t option, std::vector<std::uint8_t>* reply);
    void refuse(std::uint8_t command, std::uint8_t option, std::vector<std::uint8_t>* reply);
    void subnegotiation();

    State m_state = State::Data;
    std::uint8_t m_command = 0;  // WILL, WONT, DO or DONT waiting for its option
    std::uint8_t m_subOption = 0;
    std::vector<std::uint8_t> m_sub;
    bool m_subTooLong = false;
    std::array<Q, 256> m_us{}, m_him{};
    std::array<std::uint8_t, 256> m_refusals{};
    ComPort m_comPort = ComPort::Asked;
    Answers m_answers;
    std::optional<std::uint8_t> m_modemState;
    bool m_suspended = false;
    std::size_t m_malformed = 0;
};

}  // namespace plat
