/*
 * Translates between a serial line's bytes and settings and a Telnet stream that carries RFC 2217
 * port control. It does no input or output itself: methods append the bytes to send to the
 * caller's vector, and receive() splits what arrives into line data and negotiation replies.
 * greet() makes the opening offers, negotiate() settles them in m_us and m_him, and
 * subnegotiation() stores the server's answers once the port option is agreed. The parser's state
 * lives in members, so a command may be cut anywhere between two calls of receive().
 */
#include "platform/serial/TelnetCodec.h"

namespace plat {

namespace {

constexpr std::uint8_t kSe = 240, kSb = 250, kWill = 251, kWont = 252, kDo = 253, kDont = 254;
constexpr std::uint8_t kBinary = 0, kSuppressGoAhead = 3;
// Commands of the COM-PORT-OPTION, client to server; the server answers
// each with the same number plus 100.
constexpr std::uint8_t kSetBaudRate = 1, kSetDataSize = 2, kSetParity = 3, kSetStopSize = 4, kSetControl = 5;
constexpr std::uint8_t kServer = 100;
constexpr std::uint8_t kNotifyLineState = 6, kNotifyModemState = 7, kSuspend = 8, kResume = 9;

// Options we perform when asked. The port option is on this side alone, so a server that offers it
// with WILL gets DONT from heMay()'s check.
bool weMay(std::uint8_t option) {
    return option == TelnetCodec::kComPortOption || option == kBinary || option == kSuppressGoAhead;
}
bool heMay(std::uint8_t option) { return option == kBinary || option == kSuppressGoAhead; }

void say(std::uint8_t command, std::uint8_t option, std::vector<std::uint8_t>* out) {
    out->insert(out->end(), {TelnetCodec::kIac, command, option});
}

// The framing bytes go out raw while the value passes through escape(), because a value byte of
// 255 would otherwise be read as the start of a command.
void comPortCommand(std::uint8_t command, const std::uint8_t* value, std::size_t size, std::vector<std::uint8_t>* out) {
    out->insert(out->end(), {TelnetCodec::kIac, kSb, TelnetCodec::kComPortOption, command});
    TelnetCodec::escape(value, size, out);
    out->insert(out->end(), {TelnetCodec::kIac, kSe});
}

}  // namespace

// Starting from No means that a DO or WILL for a permitted option that comes before greet() is
// still answered.
TelnetCodec::TelnetCodec() {
    m_us.fill(Q::No);
    m_him.fill(Q::No);
}

// Belongs at the start of a connection. WantYes records that our offer is out, so the peer's
// agreement is taken as the answer and not replied to. Called after agreement, it would put the
// port option back to WantYes, and the server's answers would be ignored until another DO.
void TelnetCodec::greet(std::vector<std::uint8_t>* out) {
    for (std::uint8_t o : {kComPortOption, kBinary, kSuppressGoAhead}) {
        m_us[o] = Q::WantYes;
        say(kWill, o, out);
    }
    for (std::uint8_t o : {kBinary, kSuppressGoAhead}) {
        m_him[o] = Q::WantYes;
        say(kDo, o, out);
    }
}

// Doubles each 255: 1, 255, 2 becomes 1, 255, 255, 2. data must not point into *out, which may
// reallocate while it grows.
void TelnetCodec::escape(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>* out) {
    for (std::size_t i = 0; i < size; ++i) {
        out->push_back(data[i]);
        if (data[i] == kIac) out->push_back(kIac);
    }
}

std::uint8_t TelnetCodec::parityValue(CommParity p) {
    switch (p) {
        case CommParity::None: return 1;
        case CommParity::Odd: return 2;
        case CommParity::Even: return 3;
        case CommParity::Mark: return 4;
        case CommParity::Space: return 5;
    }
    return 1;
}

// The codes do not follow the length: two stop bits are 2, one and a half are 3.
std::uint8_t TelnetCodec::stopSizeValue(CommStopBits s) {
    switch (s) {
        case CommStopBits::One: return 1;
        case CommStopBits::Two: return 2;
        case CommStopBits::OneAndHalf: return 3;
    }
    return 1;
}

std::uint8_t TelnetCodec::flowValue(CommHandshake h) {
    switch (h) {
        case CommHandshake::None: return kNoFlowControl;
        case CommHandshake::XonXoff: return kXonXoff;
        // One code has to stand for the handshake, so Both asks for hardware flow and its XON/XOFF
        // half is not requested.
        case CommHandshake::RtsCts:
        case CommHandshake::Both: return kHardwareFlow;
    }
    return kNoFlowControl;
}

void TelnetCodec::requestSettings(const LineSettings& line, std::vector<std::uint8_t>* out) {
    const std::uint32_t baud = static_cast<std::uint32_t>(line.baud);
    // Highest byte first, whatever the host's byte order: 9600 is 0x2580 and goes out as 0, 0, 37,
    // 128.
    const std::uint8_t speed[4] = {static_cast<std::uint8_t>(baud >> 24), static_cast<std::uint8_t>(baud >> 16),
                                   static_cast<std::uint8_t>(baud >> 8), static_cast<std::uint8_t>(baud)};
    comPortCommand(kSetBaudRate, speed, 4, out);
    const std::uint8_t size = static_cast<std::uint8_t>(line.dataBits), parity = parityValue(line.parity),
                       stop = stopSizeValue(line.stopBits), flow = flowValue(line.handshake);
    comPortCommand(kSetDataSize, &size, 1, out);
    comPortCommand(kSetParity, &parity, 1, out);
    comPortCommand(kSetStopSize, &stop, 1, out);
    comPortCommand(kSetControl, &flow, 1, out);
}

// Shares its command number with the flow setting in requestSettings(), so the answers to both
// land in m_answers.control and the later one replaces the earlier.
void TelnetCodec::requestControl(std::uint8_t value, std::vector<std::uint8_t>* out) {
    comPortCommand(kSetControl, &value, 1, out);
}

// WONT and DONT for an option draw on the same count. Past kMaxRefusals the request is met with
// silence, which ends an exchange with a peer that keeps asking.
void TelnetCodec::refuse(std::uint8_t command, std::uint8_t option, std::vector<std::uint8_t>* reply) {
    if (m_refusals[option] >= kMaxRefusals) return;
    ++m_refusals[option];
    say(command, option, reply);
}

void TelnetCodec::negotiate(std::uint8_t command, std::uint8_t option, std::vector<std::uint8_t>* reply) {
    switch (command) {
        case kDo:
            if (!weMay(option)) return refuse(kWont, option, reply);
            // Replies only when the state really changes. In WantYes the DO answers our own WILL,
            // and in Yes it is a repeat; replying to either could set both ends acknowledging each
            // other endlessly.
            if (m_us[option] == Q::No) say(kWill, option, reply);
            m_us[option] = Q::Yes;
            if (option == kComPortOption) m_comPort = ComPort::Agreed;
            return;
        case kDont:
            // Leaving Yes has to be acknowledged. From WantYes the DONT is itself the refusal of
            // our offer, so nothing is sent.
            if (m_us[option] == Q::Yes) say(kWont, option, reply);
            m_us[option] = Q::No;
            if (option == kComPortOption) m_comPort = ComPort::Refused;
            return;
        case kWill:
            if (!heMay(option)) return refuse(kDont, option, reply);
            if (m_him[option] == Q::No) say(kDo, option, reply);
            m_him[option] = Q::Yes;
            return;
        case kWont:
            if (m_him[option] == Q::Yes) say(kDont, option, reply);
            m_him[option] = Q::No;
            return;
    }
}

void TelnetCodec::subnegotiation() {
    // Subnegotiations for other options, or before the server's DO, are passed over without
    // counting as malformed.
    if (m_subOption != kComPortOption || m_us[kComPortOption] != Q::Yes) return;
    if (m_sub.empty()) {
        ++m_malformed;
        return;
    }
    const std::uint8_t command = m_sub[0];
    const std::size_t size = m_sub.size() - 1;
    const std::uint8_t* value = m_sub.data() + 1;
    // Stores a one-byte answer; with any other length the earlier value stays and the message
    // counts as malformed.
    auto one = [&](std::optional<std::uint8_t>* into) {
        if (size != 1) return static_cast<void>(++m_malformed);
        *into = value[0];
    };
    switch (command) {
        case kServer + kSetBaudRate:
            if (size != 4) return static_cast<void>(++m_malformed);
            m_answers.baud = static_cast<std::uint32_t>(value[0]) << 24 | static_cast<std::uint32_t>(value[1]) << 16 |
                             static_cast<std::uint32_t>(value[2]) << 8 | value[3];
            return;
        case kServer + kSetDataSize: return one(&m_answers.dataSize);
        case kServer + kSetParity: return one(&m_answers.parity);
        case kServer + kSetStopSize: return one(&m_answers.stopSize);
        case kServer + kSetControl: return one(&m_answers.control);
        case kServer + kNotifyModemState: return one(&m_modemState);
        case kServer + kSuspend: m_suspended = true; return;
        case kServer + kResume: m_suspended = false; return;
        case kServer + kNotifyLineState:
        case kServer: return;  // line state, signature: nothing rests on them
        default:
            // The masks and purge answers (110..112) need nothing; a client's
            // command or a number RFC 2217 does not have is no answer.
            if (command < kServer + 10 || command > kServer + 12) ++m_malformed;
            return;
    }
}

void TelnetCodec::receive(const std::uint8_t* in, std::size_t size, std::vector<std::uint8_t>* data,
                          std::vector<std::uint8_t>* reply) {
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t b = in[i];
        switch (m_state) {
            case State::Data:
                if (b == kIac)
                    m_state = State::Iac;
                else
                    data->push_back(b);
                break;
            case State::Iac:
                m_state = State::Data;
                if (b == kIac) {
                    data->push_back(b);
                } else if (b >= kWill) {
                    // The command is kept in a member because its option byte may arrive in the
                    // next call.
                    m_command = b;
                    m_state = State::Option;
                } else if (b == kSb) {
                    m_state = State::SubOption;
                } else if (b == kSe || b < kSe) {
                    // SE outside a subnegotiation, or no command at all.
                    ++m_malformed;
                }  // NOP, DM, BRK, IP, AO, AYT, EC, EL, GA: nothing for a serial line
                break;
            case State::Option:
                negotiate(m_command, b, reply);
                m_state = State::Data;
                break;
            case State::SubOption:
                m_subOption = b;
                m_sub.clear();
                m_subTooLong = false;
                m_state = State::Sub;
                break;
            case State::Sub:
                // Bytes beyond kMaxSubnegotiation are dropped, so a peer that never ends its
                // message cannot grow m_sub without limit. The message is still followed to its
                // end, then counted once as malformed and not interpreted.
                if (b == kIac) {
                    m_state = State::SubIac;
                } else if (m_sub.size() < kMaxSubnegotiation) {
                    m_sub.push_back(b);
                } else {
                    m_subTooLong = true;
                }
                break;
            case State::SubIac:
                // A doubled 255 is one value byte and counts once towards the limit.
                if (b == kIac) {
                    if (m_sub.size() < kMaxSubnegotiation)
                        m_sub.push_back(b);
                    else
                        m_subTooLong = true;
                    m_state = State::Sub;
                } else if (b == kSe) {
                    if (m_subTooLong)
                        ++m_malformed;
                    else
                        subnegotiation();
                    m_state = State::Data;
                } else {
                    // A command inside a subnegotiation ends it unfinished;
                    // the command is read as one.
                    ++m_malformed;
                    m_state = State::Iac;
                    // Steps back so that the loop reads this byte again in the Iac state. At i = 0
                    // the unsigned index wraps and the loop's increment brings it back to 0. The
                    // Iac state consumes the byte, so the loop still advances.
                    --i;
                }
                break;
        }
    }
}

}  // namespace plat
