// Serial lines over the network: the names that choose them, the Telnet
// side of RFC 2217 by tables, and the port against ser2net in front of a
// pseudo-terminal and against small servers that misbehave.
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/serial/LineName.h"
#include "platform/serial/SerialPort.h"
#include "platform/serial/TelnetCodec.h"
#include "tests/support/FakeServer.h"
#include "tests/support/PtySupport.h"
#include "tests/support/Ser2net.h"
#include "tests/unit/support/DescriptorShortage.h"

using namespace std::chrono_literals;
using plat::LineKind;
using plat::SerialOptions;
using plat::SerialPort;
using plat::TelnetCodec;
using testsupport::FakeServer;
using testsupport::Pty;
using testsupport::Ser2net;

namespace {

using Bytes = std::vector<std::uint8_t>;
// WILL to DONT are consecutive, 251 to 254, and they are the commands followed by an option byte.
// TelnetData below relies on this when it tests for a value of at least WILL.
constexpr std::uint8_t IAC = 255, SB = 250, SE = 240, WILL = 251, WONT = 252, DO = 253, DONT = 254;

// Polls about once a millisecond on the calling thread, so whatever the predicate reads must be
// atomic or locked if another thread writes it. The predicate is tested before the clock, hence at
// least once, and once more after the last sleep before the wait gives up.
bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Sets the speed and the buffer only; the other line settings keep their defaults, which the tests
// below take to be 8 data bits, no parity and one stop bit.
SerialOptions At(unsigned long baud, std::size_t buffer = 512) {
    SerialOptions o;
    o.line.baud = baud;
    o.transmitBufferSize = buffer;
    return o;
}

// ---- names ------------------------------------------------------------------------------

TEST(LineName, EachFormIsTakenOrRefusedWithACure) {
    // For a name that is accepted the kind, host and port are compared; for one that is refused
    // only the parts in says are looked for, and the other columns are mere fillers.
    const struct {
        const char* text;
        bool ok;
        LineKind kind;
        const char* host;
        int port;
        std::vector<const char*> says;  // of the refusal
    } cases[] = {
        {"/dev/ttyUSB0", true, LineKind::Path, "", 0, {}},
        {"rfc2217://127.0.0.1:2217", true, LineKind::Rfc2217, "127.0.0.1", 2217, {}},
        {"RFC2217://mount.local:4000", true, LineKind::Rfc2217, "mount.local", 4000, {}},
        {"socket://localhost:7000", true, LineKind::Socket, "localhost", 7000, {}},
        {"rfc2217://[::1]:2217", true, LineKind::Rfc2217, "::1", 2217, {}},
        {"rfc2217://host", false, LineKind::Path, "", 0, {"names no port", "rfc2217://host:port", "PELMORA_COMM1"}},
        {"rfc2217://host:", false, LineKind::Path, "", 0, {"names no port"}},
        {"socket://host:0", false, LineKind::Path, "", 0, {"the port \"0\" is no TCP port", "from 1 to 65535"}},
        {"socket://host:65536", false, LineKind::Path, "", 0, {"the port \"65536\" is no TCP port"}},
        {"socket://host:telnet", false, LineKind::Path, "", 0, {"the port \"telnet\" is no TCP port"}},
        {"telnet://host:23",
         false,
         LineKind::Path,
         "",
         0,
         {"the form telnet:// is not known", "rfc2217://host:port or socket://host:port"}},
        {"rfc2217://::1:2217", false, LineKind::Path, "", 0, {"IPv6 address without brackets", "rfc2217://[::1]:2217"}},
        {"rfc2217://[::1]", false, LineKind::Path, "", 0, {"names no port", "rfc2217://[::1]:port"}},
        {"rfc2217://[::1:2217", false, LineKind::Path, "", 0, {"does not close it"}},
        {"rfc2217://[host]:2217", false, LineKind::Path, "", 0, {"is no IPv6 address"}},
        {"rfc2217://:2217", false, LineKind::Path, "", 0, {"names no host"}},
        {"rfc2217://host:2217/x", false, LineKind::Path, "", 0, {"has more after the host and port (/x)"}},
        {"rfc2217://me@host:2217", false, LineKind::Path, "", 0, {"user name"}},
        {"rfc2217://ho\x1bst:2217", false, LineKind::Path, "", 0, {"\"rfc2217://ho\\x1Bst:2217\"", "is no host name"}},
        // Outside bytes as every message shows them: well-formed UTF-8 as it
        // is, a byte that is not as \xNN.
        {"rfc2217://h\xc3\xb6st\xff:2217", false, LineKind::Path, "", 0, {"\"h\xc3\xb6st\\xFF\" is no host name"}},
        {"",
         false,
         LineKind::Path,
         "",
         0,
         {"no serial device is chosen for the line", "in PELMORA_COMM1 or in the settings file's [devices] mount"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        const auto name = plat::ParseLineName(c.text, &error);
        ASSERT_EQ(name.has_value(), c.ok) << error;
        if (!name) {
            // The dash separates the reason from the cure, so a message that only names the fault
            // fails here even if it holds all the parts listed.
            EXPECT_NE(error.find(" — "), std::string::npos) << "a cure follows the reason: " << error;
            for (const char* part : c.says) EXPECT_TRUE(Contains(error, part)) << "no \"" << part << "\" in: " << error;
            continue;
        }
        EXPECT_EQ(name->kind, c.kind);
        EXPECT_EQ(name->host, c.host);
        EXPECT_EQ(name->port, c.port);
        // The text made from a parsed name must itself parse and come out the same again. It is
        // not compared with the input, so text() is free to write the name in another form.
        const auto again = plat::ParseLineName(name->text(), &error);
        ASSERT_TRUE(again) << name->text();
        EXPECT_EQ(again->text(), name->text());
    }
}

// ---- the Telnet side --------------------------------------------------------------------

// What the codec makes of bytes from a server, fed whole and one at a time.
struct Heard {
    Bytes data, reply;
};
Heard Hear(TelnetCodec& codec, const Bytes& in, bool byteByByte) {
    Heard h;
    if (!byteByByte) {
        codec.receive(in.data(), in.size(), &h.data, &h.reply);
        return h;
    }
    // Feeding single bytes puts a call boundary inside each command, between an IAC and what
    // follows it. The codec must therefore carry its state from one call to the next, and the
    // results must match those of the whole buffer.
    for (std::uint8_t b : in) codec.receive(&b, 1, &h.data, &h.reply);
    return h;
}

// Wraps a body as a subnegotiation of option 44, the COM-PORT-OPTION. The body is copied without
// doubling any 255, so callers must not pass one: Sb({102, 8}) gives 255 250 44 102 8 255 240.
Bytes Sb(std::initializer_list<std::uint8_t> body) {
    Bytes b{IAC, SB, 44};
    b.insert(b.end(), body);
    b.insert(b.end(), {IAC, SE});
    return b;
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(TelnetCodec, DataGoesOutWithEveryIacDoubledAndComesInWithItUndoubled) {
    Bytes out;
    const Bytes data{'R', 255, 0, 255, 255, 'L'};
    TelnetCodec::escape(data.data(), data.size(), &out);
    // Three bytes of 255 become six and the zero stays as it is, so 6 bytes go out as 9. Decoding
    // them below must give back the 6 without any reply to the server.
    EXPECT_EQ(out, (Bytes{'R', 255, 255, 0, 255, 255, 255, 255, 'L'}));
    for (bool split : {false, true}) {
        TelnetCodec codec;
        const Heard h = Hear(codec, out, split);
        EXPECT_EQ(h.data, data) << (split ? "one byte at a time" : "whole");
        EXPECT_TRUE(h.reply.empty());
    }
}

TEST(TelnetCodec, TheServersNegotiationIsAnsweredOnceAndWhatItCannotDoIsRefused) {
    // Each reply holds only what the codec says after its own greeting. Counted as malformed are
    // bytes that break the protocol, not options that are merely refused.
    const struct {
        const char* what;
        Bytes in;
        Bytes reply;
        TelnetCodec::ComPort comPort;
        std::size_t malformed;
    } cases[] = {
        // What ser2net says on a new connection: it will echo and suppress
        // go-ahead, wants binary and the COM-PORT-OPTION.
        {"ser2net's greeting",
         {IAC, WILL, 3, IAC, DO, 3, IAC, WILL, 1, IAC, DONT, 1, IAC, DO, 0, IAC, WILL, 0, IAC, DO, 44},
         {IAC, DONT, 1},
         TelnetCodec::ComPort::Agreed,
         0},
        {"an option nobody here does, asked both ways",
         {IAC, DO, 24, IAC, WILL, 31},
         {IAC, WONT, 24, IAC, DONT, 31},
         TelnetCodec::ComPort::Asked,
         0},
        {"the COM-PORT-OPTION refused", {IAC, DONT, 44}, {}, TelnetCodec::ComPort::Refused, 0},
        {"a server that asks again and again is answered three times",
         Join({{IAC, WILL, 99}, {IAC, WILL, 99}, {IAC, WILL, 99}, {IAC, WILL, 99}, {IAC, WILL, 99}}),
         {IAC, DONT, 99, IAC, DONT, 99, IAC, DONT, 99},
         TelnetCodec::ComPort::Asked,
         0},
        {"commands without meaning for a line, and ones Telnet does not have",
         {IAC, 241, IAC, 246, IAC, 17, IAC, SE, 'x'},
         {},
         TelnetCodec::ComPort::Asked,
         2},
        {"a subnegotiation cut by a command",
         Join({{IAC, DO, 44}, {IAC, SB, 44, 101, 0, IAC, DO, 24}}),
         {IAC, WONT, 24},
         TelnetCodec::ComPort::Agreed,
         1},
    };
    for (const auto& c : cases) {
        for (bool split : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (split ? ", one byte at a time" : ""));
            TelnetCodec codec;
            Bytes hello;
            // The greeting has to come first, since it offers and asks for options 0, 3 and 44.
            // The server's matching words are then answers and get no reply; in ser2net's greeting
            // only WILL 1, which was not asked for, draws a DONT.
            codec.greet(&hello);
            const Heard h = Hear(codec, c.in, split);
            EXPECT_EQ(h.reply, c.reply);
            EXPECT_EQ(codec.comPort(), c.comPort);
            // Of the stray commands, 241 and 246 are real Telnet commands and pass without being
            // counted, while 17 and an SE outside a subnegotiation make the two. In the cut
            // subnegotiation the DO that interrupts it counts one and is still answered.
            EXPECT_EQ(codec.malformed(), c.malformed);
        }
    }
}

TEST(TelnetCodec, TheServersAnswersAreReadAndWhatIsMalformedOrTooLongIsSkipped) {
    TelnetCodec codec;
    Bytes hello;
    codec.greet(&hello);
    EXPECT_EQ(hello, (Bytes{IAC, WILL, 44, IAC, WILL, 0, IAC, WILL, 3, IAC, DO, 0, IAC, DO, 3}));
    Bytes ask;
    plat::LineSettings line;
    line.baud = 2400;
    TelnetCodec::requestSettings(line, &ask);
    // The speed travels as four bytes, highest first: 2400 is 0x00000960, hence 0, 0, 9, 0x60. The
    // single values after it ask for 8 data bits, no parity, one stop bit and no flow control.
    EXPECT_EQ(ask, Join({Sb({1, 0, 0, 9, 0x60}), Sb({2, 8}), Sb({3, 1}), Sb({4, 1}), Sb({5, 1})}));

    // Well formed apart from its 400 bytes of body. It stands ahead of the real answers, so
    // reading those correctly shows that the codec skips to the closing IAC SE and finds its place
    // again.
    Bytes tooLong{IAC, SB, 44, 100};
    tooLong.insert(tooLong.end(), 400, 'S');
    tooLong.insert(tooLong.end(), {IAC, SE});
    const Bytes in = Join({{IAC, DO, 44},
                           tooLong,
                           Sb({101, 0, 0, 9, 0x60}),
                           Sb({102, 8}),
                           Sb({103, 1}),
                           Sb({104}),  // no value
                           Sb({104, 1}),
                           Sb({107, 0xB0}),
                           Sb({108}),
                           Sb({3, 1}),  // a client's command
                           {'o', 'k'}});
    const Heard h = Hear(codec, in, false);
    EXPECT_EQ(h.data, (Bytes{'o', 'k'}));
    // Answers carry the number of the request plus 100, so 101 holds the speed and 104 the stop
    // bits. The 104 without a value comes before the good one and must neither set the field nor
    // stop what follows from being read.
    const auto& a = codec.answers();
    EXPECT_EQ(a.baud, 2400u);
    EXPECT_EQ(a.dataSize, 8);
    EXPECT_EQ(a.parity, 1);
    EXPECT_EQ(a.stopSize, 1);
    EXPECT_EQ(codec.modemState(), 0xB0);
    EXPECT_TRUE(codec.suspended());
    EXPECT_EQ(codec.malformed(), 3u) << "the long one, the one without a value, the client's command";
    // 108 asked the client to hold its data and 109 lets it go on; the same codec is used, so the
    // suspension set above is what gets lifted.
    Hear(codec, Sb({109}), false);
    EXPECT_FALSE(codec.suspended());
}

// ---- the port against ser2net -----------------------------------------------------------

class NetworkPort : public ::testing::Test {
protected:
    void SetUp() override {
        if (!Ser2net::Installed()) GTEST_SKIP() << "ser2net is not installed (scripts/deps)";
        pty.holdSlave();
    }
    // Belongs to the fixture, so it outlives the servers and ports that the tests create as
    // locals. Those go in reverse order, the port before the server it talks to.
    Pty pty;
};

TEST_F(NetworkPort, OverRfc2217TheLineRunsAt2400And8N1AndTheBytesArriveInOrderWithA255AsOne) {
    // ser2net opens the line at 9600 bit/s; the negotiation sets it.
    Ser2net server(pty.slave(), Ser2net::Accepter::Rfc2217);
    ASSERT_TRUE(server.ready());
    std::string error;
    auto port = SerialPort::open(server.url(), At(2400), &error);
    ASSERT_TRUE(port) << error;
    const Bytes first{'A', 'B'};
    // Taken while the connection is made, sent once it is.
    ASSERT_TRUE(port->write(first.data(), first.size(), &error)) << error;
    // Reading the two bytes first also orders the test: they leave only when the connection is
    // ready, so the settings checked next are the negotiated ones and not the 9600 bit/s the
    // server began with.
    EXPECT_EQ(pty.read(2), first);
    EXPECT_TRUE(port->carrying());
    termios t{};
    // On a pseudo-terminal the master side reports the settings of the slave, so this reads what
    // ser2net has set on its end of the line.
    ASSERT_EQ(tcgetattr(pty.master(), &t), 0);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B2400));
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_FALSE(t.c_cflag & PARENB);
    EXPECT_FALSE(t.c_cflag & CSTOPB);
    EXPECT_EQ(port->target(), "127.0.0.1:" + std::to_string(server.port()));

    // Holds the bytes a Telnet layer could alter on the way: 255, which is doubled on the wire,
    // and a carriage return followed by a zero. Each is written alone, so order across separate
    // writes is checked too.
    const Bytes keys{'R', 0xFF, 'L', '\r', 0x00, 0xFF, 'H'};
    for (std::uint8_t k : keys) ASSERT_TRUE(port->write(&k, 1, &error)) << error;
    EXPECT_EQ(pty.read(keys.size()), keys);
    EXPECT_EQ(pty.readFor(200ms), "") << "nothing more: no byte doubled, none added";
}

TEST_F(NetworkPort, OverRawTcpTheBytesArriveAsTheyAre) {
    Ser2net server(pty.slave(), Ser2net::Accepter::Raw);
    ASSERT_TRUE(server.ready());
    std::string error;
    auto port = SerialPort::open(server.url(), At(2400), &error);
    ASSERT_TRUE(port) << error;
    // Two bytes of 255 in a row would shrink to one if this path undid Telnet doubling, and grow
    // to four if it applied it.
    const Bytes keys{'R', 0xFF, 0xFF, 'F'};
    ASSERT_TRUE(port->write(keys.data(), keys.size(), &error)) << error;
    EXPECT_EQ(pty.read(keys.size()), keys);
}

TEST_F(NetworkPort, AServerKilledAndStartedAgainIsFollowedByTheLineComingBackByItself) {
    Ser2net server(pty.slave(), Ser2net::Accepter::Rfc2217);
    ASSERT_TRUE(server.ready());
    std::string error;
    auto port = SerialPort::open(server.url(), At(2400), &error);
    ASSERT_TRUE(port) << error;
    // The line comes up before its owner hooks it; the owner still hears so.
    ASSERT_TRUE(WaitFor([&] { return port->carrying(); }));
    // Atomic because the handler may run on a thread other than the test's. Both counters are
    // declared after the port and would be destroyed before it, which matters at the end of the
    // test.
    std::atomic<int> downs{0}, ups{0};
    port->setEventHandler([&](plat::SerialEvent e) {
        if (e == plat::SerialEvent::Down) ++downs;
        if (e == plat::SerialEvent::Up) ++ups;
    });
    ASSERT_TRUE(WaitFor([&] { return ups.load() == 1; }, 2s)) << "the first up was lost";

    server.kill();
    ASSERT_TRUE(WaitFor([&] { return port->down(); }, 5s)) << "the loss was not noticed";
    const std::uint8_t key = 'x';
    EXPECT_FALSE(port->write(&key, 1, &error));
    const std::string first = error;
    EXPECT_TRUE(Contains(first, "the connection to 127.0.0.1:" + std::to_string(server.port()) + " went away ("))
        << first;
    EXPECT_TRUE(port->present()) << "a network line stays open while it comes back";
    // Once an attempt has failed, every refusal says the same.
    ASSERT_TRUE(WaitFor([&] { return Contains(port->downReport(), "since then: cannot open: connecting to"); }, 5s));
    EXPECT_FALSE(port->write(&key, 1, &error));
    EXPECT_TRUE(Contains(error, "Connection refused — is the server (ser2net) running on 127.0.0.1")) << error;
    std::string again;
    EXPECT_FALSE(port->write(&key, 1, &again));
    EXPECT_EQ(again, error);

    ASSERT_TRUE(server.start());
    ASSERT_TRUE(WaitFor([&] { return port->carrying(); }, 7s)) << "not back within the longest backoff";
    // Only a lower bound, as the number of Down events is left open, while Up must come exactly
    // twice: once for the first connection and once for the return.
    EXPECT_GE(downs.load(), 1);
    EXPECT_TRUE(WaitFor([&] { return ups.load() == 2; }, 2s)) << "up, and up again: " << ups.load();
    const std::uint8_t back = 'B';
    ASSERT_TRUE(port->write(&back, 1, &error)) << error;
    EXPECT_EQ(pty.read(1), Bytes{'B'});
    // Destroys the port while the counters still exist. Left to the end of the scope it would go
    // after them, and an event raised in between would write to counters that are gone.
    port.reset();
}

// ---- servers that misbehave ---------------------------------------------------------------

TEST(NetworkPortFaults, EachFaultIsOneLineWithACureAndThePortRunsOn) {
    const Bytes comPortYes{IAC, DO, 44};
    // One misbehaving server: serve plays its side of the connection on the socket it is given,
    // and every part in says must turn up in the one refusal that follows.
    struct Case {
        const char* what;
        const char* scheme;
        std::function<void(int fd)> serve;
        std::vector<std::string> says;
    };
    const std::vector<Case> cases{
        {"garbage Telnet sequences",
         "rfc2217",
         [&](int fd) {
             // Strings together unknown commands, options nobody asked for, a subnegotiation cut
             // short, one of 1000 bytes for another option and a lone IAC at the end. The DO 44
             // near the end still agrees to the COM-PORT-OPTION, so what is missing is the
             // confirmation of the settings.
             Bytes junk = Join({{IAC, 17, IAC, SE, IAC, WILL, 77, IAC, DO, 78, IAC, SB, 44, 200, 1, IAC, SE},
                                {IAC, SB, 44, 101, 0, IAC, 'x'}});
             junk.insert(junk.end(), {IAC, SB, 5});
             junk.insert(junk.end(), 1000, 'g');
             junk.insert(junk.end(), {IAC, SE, IAC, DO, 44, IAC});
             FakeServer::WriteAll(fd, junk);
             // Keeps the connection open for longer than the 3 s the port allows for the
             // confirmation. A server that closed sooner would bring up the report of a closed
             // connection instead of the one expected here.
             FakeServer::ReadFor(fd, 4s);
         },
         {"did not confirm the line settings within 3 s", "it sent what is no Telnet instead",
          "a telnet(rfc2217) accepter of ser2net", "socket://127.0.0.1:"}},
        {"a close in the middle of the negotiation",
         "rfc2217",
         [&](int fd) {
             // Agrees to the option and confirms the speed alone, then returns, so the negotiation
             // ends with the data size, parity and stop bits unanswered.
             FakeServer::WriteAll(fd, comPortYes);
             FakeServer::ReadFor(fd, 100ms);
             FakeServer::WriteAll(fd, Sb({101, 0, 0, 9, 0x60}));
         },
         {"closed the connection during the RFC 2217 negotiation"}},
        // Refused a while after the connection, so that the key is taken
        // while it is made, however fast the port's thread runs.
        {"the COM-PORT-OPTION refused",
         "rfc2217",
         [&](int fd) {
             FakeServer::ReadFor(fd, 500ms);
             FakeServer::WriteAll(fd, {IAC, DONT, 44});
             FakeServer::ReadFor(fd, 1s);
         },
         {"refuses RFC 2217 (the COM-PORT-OPTION)"}},
        {"another speed set",
         "rfc2217",
         [&](int fd) {
             FakeServer::WriteAll(fd, comPortYes);
             FakeServer::ReadFor(fd, 100ms);
             // 0x25, 0x80 is 9600, where 2400 was asked for. The other three answers match the
             // request, so the speed is the only thing the port can object to.
             FakeServer::WriteAll(fd, Join({Sb({101, 0, 0, 0x25, 0x80}), Sb({102, 8}), Sb({103, 1}), Sb({104, 1})}));
             FakeServer::ReadFor(fd, 1s);
         },
         {"set the speed to 9600 bit/s, not 2400"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeServer server(c.serve);
        std::string error;
        auto port =
            SerialPort::open(std::string(c.scheme) + "://127.0.0.1:" + std::to_string(server.port()), At(2400), &error);
        ASSERT_TRUE(port) << error;
        const std::uint8_t key = 'k';
        ASSERT_TRUE(port->write(&key, 1, &error)) << "taken while the connection is made: " << error;
        // The 6 s leave room for the slowest case, in which the port waits its full 3 s for a
        // confirmation before it gives up.
        ASSERT_TRUE(WaitFor([&] { return port->down(); }, 6s)) << "never given up";
        EXPECT_FALSE(port->write(&key, 1, &error));
        EXPECT_EQ(error.find('\n'), std::string::npos) << "one line";
        // Searching backwards from position 0 can match only at the very start, so this tests that
        // the message begins with these words.
        EXPECT_EQ(error.rfind("cannot open: ", 0), 0u) << error;
        for (const std::string& part : c.says)
            EXPECT_TRUE(Contains(error, part)) << "no \"" << part << "\" in: " << error;
        // The count is 1 although the key was written twice: the first was taken and then lost
        // with the connection, the second was refused and never belonged to the port.
        EXPECT_TRUE(Contains(error, "1 byte waiting for the connection was lost"))
            << "the key taken meanwhile: " << error;
        EXPECT_TRUE(port->present());
        const auto start = std::chrono::steady_clock::now();
        port.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms) << "the close waited";
    }
}

// The data among what a client sent a Telnet server: IAC IAC is one 255,
// every other command and subnegotiation is left out.
std::string TelnetData(const Bytes& in) {
    // Works on everything heard so far and keeps no state, so a command still incomplete at the
    // end is dropped now and read whole on a later call with more bytes. For example 'a', 255,
    // 255, 255, 251, 44, 'b' gives 'a', one 255 and 'b'.
    std::string data;
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] != IAC) {
            data += static_cast<char>(in[i]);
        } else if (i + 1 < in.size() && in[i + 1] == IAC) {
            data += static_cast<char>(IAC);
            ++i;
        } else if (i + 1 < in.size() && in[i + 1] == SB) {
            while (i + 1 < in.size() && !(in[i] == IAC && in[i + 1] == SE)) ++i;
            // The search stops on the IAC of the closing IAC SE; this step moves to the SE and the
            // loop's own increment passes it. If no end was found, the rest of the bytes is
            // skipped.
            ++i;
        } else {
            // WILL, WONT, DO and DONT take three bytes and other commands two; the loop's
            // increment supplies the last of them.
            i += (i + 1 < in.size() && in[i + 1] >= WILL) ? 2 : 1;
        }
    }
    return data;
}

TEST(NetworkPortFaults, SteeringNoLongerWantedWhileTheConnectionIsMadeIsDroppedAndTheKeysArrive) {
    // Flags and buffer shared with the server's function, which captures them by reference. They
    // are declared before the server so that they outlive it: answer lets the negotiation start,
    // heardAll ends the listening, and lock guards heard.
    std::atomic<bool> answer{false}, heardAll{false};
    std::mutex lock;
    Bytes heard;
    FakeServer server([&](int fd) {
        // The line is not ready until the settings are confirmed: that waits
        // for the test.
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (!answer && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
        FakeServer::WriteAll(fd, {IAC, DO, 44});
        // Reads first and takes the lock only to append, so the test's own look at heard never has
        // to wait for a whole reading window.
        auto hear = [&](std::chrono::milliseconds window) {
            const Bytes got = FakeServer::ReadFor(fd, window);
            std::lock_guard<std::mutex> g(lock);
            heard.insert(heard.end(), got.begin(), got.end());
        };
        hear(100ms);
        FakeServer::WriteAll(fd, Join({Sb({101, 0, 0, 0x09, 0x60}), Sb({102, 8}), Sb({103, 1}), Sb({104, 1})}));
        while (!heardAll && std::chrono::steady_clock::now() < until) hear(20ms);
    });
    std::string error;
    auto port = SerialPort::open("rfc2217://127.0.0.1:" + std::to_string(server.port()), At(2400), &error);
    ASSERT_TRUE(port) << error;
    auto put = [&](char c, plat::WriteKind kind) {
        const auto b = static_cast<std::uint8_t>(c);
        EXPECT_EQ(port->write(&b, 1, kind, &error), plat::WriteResult::Taken) << c << ": " << error;
    };
    // Ordinary writes alternate with perishable ones, so dropping has to pick entries out of the
    // middle and the end of the queue and keep the order of the rest.
    put('k', plat::WriteKind::Ordinary);
    put('R', plat::WriteKind::Perishable);
    put('K', plat::WriteKind::Ordinary);
    put('L', plat::WriteKind::Perishable);
    // The server has not answered yet, so all four writes must still be queued; otherwise the
    // count of dropped ones below would mean nothing.
    ASSERT_FALSE(port->carrying());
    EXPECT_EQ(port->dropQueuedSteering(), 2u);
    EXPECT_EQ(port->writesDropped(), 2u);
    answer = true;
    ASSERT_TRUE(WaitFor([&] { return port->carrying(); }, 5s)) << port->downReport();
    // Also perishable, but written after the drop, so it must be sent: dropping clears what is
    // queued and does not bar later steering.
    put('H', plat::WriteKind::Perishable);
    ASSERT_TRUE(WaitFor(
        [&] {
            std::lock_guard<std::mutex> g(lock);
            return TelnetData(heard).size() >= 3;
        },
        3s));
    std::this_thread::sleep_for(100ms);  // anything that would follow
    {
        std::lock_guard<std::mutex> g(lock);
        // The exact text shows three things at once: R and L never left, the two ordinary keys
        // kept their order, and H came after them.
        EXPECT_EQ(TelnetData(heard), "kKH");
    }
    heardAll = true;
    // The two dropped writes must show up in the saturation report as well, with the same count
    // that writesDropped gave.
    const auto burst = port->takeSaturation(true);
    ASSERT_TRUE(burst);
    EXPECT_EQ(burst->writes, 2u);
}

TEST(NetworkPortFaults, AHostThatDoesNotResolveOrAPortNobodyListensOnIsToldWithItsCure) {
    // Names under .invalid are reserved and never resolve, so the first case needs no particular
    // network. The second takes a free local port, where the connection is refused at once.
    const struct {
        std::string url;
        std::vector<std::string> says;
    } cases[] = {
        {"rfc2217://no-such-host.invalid:2217",
         {"cannot open: the name \"no-such-host.invalid\" does not resolve (", "check the host name in PELMORA_COMM1"}},
        {"socket://127.0.0.1:" + std::to_string(testsupport::FreeTcpPort()),
         {"cannot open: connecting to 127.0.0.1:", "failed: Connection refused — is the server (ser2net) running"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        std::string error;
        auto port = SerialPort::open(c.url, At(2400), &error);
        ASSERT_TRUE(port) << "the name is well formed; the lookup and the connect come on the writer: " << error;
        ASSERT_TRUE(WaitFor([&] { return port->down(); }, 10s));
        const std::uint8_t key = 'k';
        EXPECT_FALSE(port->write(&key, 1, &error));
        for (const std::string& part : c.says)
            EXPECT_TRUE(Contains(error, part)) << "no \"" << part << "\" in: " << error;
    }
}

// A connection that cannot be made for want of a descriptor says that the
// descriptors ran out, with the cure, and the line comes back by itself once
// there are some again.
TEST(NetworkPortFaults, RunningOutOfDescriptorsForTheConnectionIsToldAsThatAndTheLineComesBack) {
#if defined(__SANITIZE_ADDRESS__)
    // Their runtime checks memory through a pipe of its own, and with no
    // descriptor left it takes every object for a bad one.
    GTEST_SKIP() << "the sanitizers need descriptors of their own";
#endif
    FakeServer server([&](int fd) { FakeServer::ReadFor(fd, 2s); });
    // The one descriptor left is the port's own event descriptor.
    testsupport::DescriptorShortage shortage(1);
    ASSERT_TRUE(shortage.holds());
    // Read while the shortage holds, because the error is expected to name this very number as
    // what the process may hold.
    const rlim_t limit = shortage.limit();
    std::string error;
    auto port = SerialPort::open("socket://127.0.0.1:" + std::to_string(server.port()), At(2400), &error);
    ASSERT_TRUE(port) << error;
    // Results are kept in variables and nothing is asserted until the descriptors are given back,
    // since an early return or a failure report here would run with none left. The refusal is
    // taken before that as well, so that its text describes the shortage.
    const bool down = WaitFor([&] { return port->down(); }, 5s);
    const std::uint8_t key = 'k';
    const bool refused = !port->write(&key, 1, &error);
    shortage.giveBack();
    ASSERT_TRUE(down) << "never given up";
    EXPECT_TRUE(refused);
    for (const std::string& part : std::vector<std::string>{
             "cannot open: connecting to 127.0.0.1:",
             "run out of file descriptors: it may hold " + std::to_string(limit), "raise the limit (ulimit -n"})
        EXPECT_TRUE(Contains(error, part)) << "no \"" << part << "\" in: " << error;
    // Nothing is reopened by the test: the same port must try again by itself and then accept the
    // very key it refused before.
    EXPECT_TRUE(WaitFor([&] { return port->carrying(); }, 5s)) << "not back once descriptors were free";
    EXPECT_TRUE(port->write(&key, 1, &error)) << error;
}

TEST(NetworkPortFaults, AServerThatNeverReadsFillsNoQueueTheWriteWaitsOnAndTheCloseIsAtOnce) {
    // Keeps the server's function in its loop, with the connection open and not one byte read,
    // until the test has closed the port.
    std::atomic<bool> release{false};
    FakeServer server(
        [&](int) {
            while (!release) std::this_thread::sleep_for(5ms);
        },
        4096);
    std::string error;
    // A fast line, so that the socket's queue fills within the test.
    auto port = SerialPort::open("socket://127.0.0.1:" + std::to_string(server.port()), At(4000000, 4096), &error);
    ASSERT_TRUE(port) << error;
    ASSERT_TRUE(WaitFor([&] { return port->carrying(); }));
    const Bytes block(1024, 'x');
    auto longest = std::chrono::steady_clock::duration::zero();
    std::size_t refused = 0;
    const auto until = std::chrono::steady_clock::now() + 3s;
    // Writes without pause until the port reports itself held, or for 3 s at most. The data first
    // fills the socket's queue and then the 4096-byte buffer, after which whole blocks of 1024 are
    // refused.
    while (!port->held() && std::chrono::steady_clock::now() < until) {
        const auto t0 = std::chrono::steady_clock::now();
        if (!port->write(block.data(), block.size(), &error)) ++refused;
        // Times refused writes along with accepted ones, since neither may wait for the socket.
        longest = std::max(longest, std::chrono::steady_clock::now() - t0);
    }
    EXPECT_TRUE(port->held()) << "bytes that do not move are shown held";
    EXPECT_GT(refused, 0u) << "the buffer filled behind the socket's queue";
    EXPECT_TRUE(Contains(error, "the transmit buffer of 4096 bytes is full")) << error;
    EXPECT_LT(longest, 20ms) << "a write waited on the socket";
    const auto start = std::chrono::steady_clock::now();
    // Closing returns the number of bytes that could not be sent. With a server that never reads
    // it must give up on them at once instead of trying to flush.
    const std::size_t unsent = port->close();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms) << "the close waited on the server";
    EXPECT_GT(unsent, 0u) << "what could not leave is counted";
    // Ends the server's loop, which has no time limit of its own.
    release = true;
}

TEST(NetworkPortFaults, BytesTheSocketTookBeforeTheCloseReachAServerThatKeepsTalking) {
    // The server says something all the time (as one that reports its
    // modem lines does), and reads only after a while: what it had not
    // read when the port closed must still come, not be thrown away by a
    // reset.
    for (int run = 0; run < 5; ++run) {
        // The outcome depends on how chatter, reading and close fall in time, so one good run
        // proves little; the whole exchange is repeated with a new server and port.
        SCOPED_TRACE("run " + std::to_string(run));
        std::atomic<std::size_t> got{0};
        std::atomic<bool> done{false};
        FakeServer server([&](int fd) {
            const auto quietUntil = std::chrono::steady_clock::now() + 200ms;
            const std::uint8_t chatter = 'n';
            while (std::chrono::steady_clock::now() < quietUntil) {
                ::send(fd, &chatter, 1, MSG_NOSIGNAL);
                std::this_thread::sleep_for(1ms);
            }
            // The size is stored before done is set, so once the test sees done, the count in got
            // is final.
            got = FakeServer::ReadFor(fd, 2s).size();
            done = true;
        });
        std::string error;
        auto port = SerialPort::open("socket://127.0.0.1:" + std::to_string(server.port()), At(4000000, 4096), &error);
        ASSERT_TRUE(port) << error;
        ASSERT_TRUE(WaitFor([&] { return port->carrying(); }));
        const Bytes block(2000, 'x');
        ASSERT_TRUE(port->write(block.data(), block.size(), &error)) << error;
        // An empty output buffer means the socket has taken all 2000 bytes, though the server may
        // not have read one of them yet.
        ASSERT_TRUE(WaitFor([&] { return port->outputWaiting() == 0; }));
        std::this_thread::sleep_for(20ms);  // chatter comes in meanwhile
        // Chatter the port has not read may now lie in its socket, and closing a TCP socket with
        // unread input can send a reset that discards data still on its way. Zero says only that
        // the port had nothing left to hand over; the count below shows whether it arrived.
        EXPECT_EQ(port->close(), 0u);
        ASSERT_TRUE(WaitFor([&] { return done.load(); }, 5s));
        EXPECT_EQ(got.load(), block.size()) << "bytes the socket took were lost at the close";
    }
}

}  // namespace
