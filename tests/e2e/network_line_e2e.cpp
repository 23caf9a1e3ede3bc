// The program with its serial port behind a network server: ser2net
// (Debian's, a real RFC 2217 and raw TCP server) in front of a
// pseudo-terminal the test reads, and small servers that misbehave. What
// the mount gets, the line's settings after the negotiation, a server that
// dies and comes back, one that never reads, and names and servers that
// cannot serve, each told in one line with its cure while the window works
// on.
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/X11Fixture.h"
#include "tests/support/FakeServer.h"
#include "tests/support/Ser2net.h"
#include "tests/support/x11/PingProbe.h"

using namespace std::chrono_literals;
using testsupport::FakeServer;
using testsupport::Ser2net;

namespace {

using Bytes = std::vector<std::uint8_t>;

using e2e::Contains;
using e2e::Lines;

class NetworkLineE2E : public e2e::ProgramFixture {
protected:
    void SetUp() override {
        ProgramFixture::SetUp();
        if (!Ser2net::Installed()) GTEST_SKIP() << "ser2net is not installed (scripts/deps)";
    }
    void start(const std::string& comm) { ProgramFixture::start(comm, "none", "e2e-network-line-stderr.txt"); }
    // Presses keys until one is refused and told: what a line that could
    // not be made says (the first key may be taken while it is made).
    std::string firstTold() {
        e2e::WaitUntil(
            [&] {
                if (!Lines(stderrText()).empty()) return true;
                e2e::Xdotool("key b");
                return false;
            },
            15s);
        const auto lines = Lines(stderrText());
        return lines.empty() ? std::string() : lines[0];
    }
    // Sets the pseudo-terminal to 9600 bit/s and two stop bits, as the
    // server opens it too: what the negotiation must change (a
    // pseudo-terminal keeps 8 bits without parity whatever it is told).
    void setLineTo9600() {
        termios t{};
        ASSERT_EQ(tcgetattr(line.heldSlave(), &t), 0);
        cfsetispeed(&t, B9600);
        cfsetospeed(&t, B9600);
        t.c_cflag |= CSTOPB;
        ASSERT_EQ(tcsetattr(line.heldSlave(), TCSANOW, &t), 0);
    }
};

TEST_F(NetworkLineE2E, OverRfc2217TheMountGetsTheCommandsInOrderOnALineSetTo2400And8N1) {
    setLineTo9600();
    Ser2net server(line.slave(), Ser2net::Accepter::Rfc2217, "9600n82");
    ASSERT_TRUE(server.ready());
    start(server.url());
    if (HasFatalFailure()) return;
    EXPECT_TRUE(Contains(startLine(), "mount on " + server.url() + " (set by PELMORA_COMM1; 2400,n,8,1"))
        << startLine();
    e2e::Xdotool("key a b");
    pushTo({600, 200});
    EXPECT_TRUE(e2e::WaitUntil([&] { return pointerOnCentre(); }, 10s));
    e2e::Xdotool("key c");
    EXPECT_EQ(lineUpToMarker(), "ABRC");
    const e2e::TerminalState s = e2e::StateOf(line);
    EXPECT_EQ(cfgetospeed(&s.t), static_cast<speed_t>(B2400));
    EXPECT_EQ(s.t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_FALSE(s.t.c_cflag & (PARENB | CSTOPB));
    e2e::Xdotool("key Escape");
    EXPECT_EQ(line.readUpTo('\x1B'), "");
    EXPECT_EQ(waitExit(), 0);
    EXPECT_EQ(stderrText(), "") << "nothing went wrong";
}

TEST_F(NetworkLineE2E, Ser2netKilledAndStartedAgainTheLineIsToldLostAndComesBackByItself) {
    Ser2net server(line.slave(), Ser2net::Accepter::Rfc2217);
    ASSERT_TRUE(server.ready());
    start(server.url());
    if (HasFatalFailure()) return;
    e2e::Xdotool("key a");
    ASSERT_EQ(lineUpToMarker(), "A");

    server.kill();
    const std::string told = firstTold();
    const std::string port = std::to_string(server.port());
    EXPECT_EQ(told.rfind("pelmora: serial port 1 (" + server.url() + "): the connection to 127.0.0.1:" + port +
                             " went away (the server closed it)",
                         0),
              0u)
        << told;
    EXPECT_TRUE(Contains(told, "[key relay: COleDispatchException 0x800A1F42]")) << told;
    EXPECT_TRUE(alive());

    // Back by itself, within the longest backoff, and told once.
    ASSERT_TRUE(server.start());
    const std::string again = "pelmora: serial port 1 (" + server.url() + "): open again";
    ASSERT_TRUE(e2e::WaitUntil(
        [&] {
            for (const std::string& l : Lines(stderrText()))
                if (l == again) return true;
            return false;
        },
        8s))
        << stderrText();
    e2e::Xdotool("key x");
    EXPECT_EQ(lineUpToMarker(), "X");
    e2e::Xdotool("key Escape");
    EXPECT_EQ(line.readUpTo('\x1B'), "");
    EXPECT_EQ(waitExit(), 0);
}

TEST_F(NetworkLineE2E, AServerThatAcceptsAndNeverReadsNeverMakesTheWindowWaitAndEscapeEndsItWithinASecond) {
    for (const char* scheme : {"socket", "rfc2217"}) {
        SCOPED_TRACE(scheme);
        std::atomic<bool> release{false};
        FakeServer server(
            [&](int) {
                while (!release) std::this_thread::sleep_for(5ms);
            },
            4096);
        start(std::string(scheme) + "://127.0.0.1:" + std::to_string(server.port()));
        if (HasFatalFailure()) return;
        e2e::PingProbe probe(std::getenv("DISPLAY"));
        ASSERT_TRUE(probe.ready());
        // Keys four times faster than the line carries them, for two seconds.
        std::string keys;
        for (int i = 0; i < 100; ++i) keys += " a";
        auto longest = std::chrono::steady_clock::duration::zero();
        for (int round = 0; round < 20; ++round) {
            e2e::Xdotool("key --delay 1" + keys);
            const auto rtt = probe.ping(main, 5s);
            ASSERT_TRUE(rtt) << "the window did not answer";
            longest = std::max(longest, *rtt);
        }
        EXPECT_LT(longest, 200ms) << "the window waited";
        const auto escape = std::chrono::steady_clock::now();
        e2e::Xdotool("key Escape");
        EXPECT_EQ(waitExit(5s), 0);
        EXPECT_LT(std::chrono::steady_clock::now() - escape, 1s) << "Escape took longer than a second";
        release = true;
        endProgram();
    }
}

TEST_F(NetworkLineE2E, ANameOrAServerThatCannotServeIsToldInOneLineWithItsCureAndTheWindowWorksOn) {
    const Bytes comPortYes{255, 253, 44};
    FakeServer garbage([](int fd) {
        FakeServer::WriteAll(fd, {255, 17, 255, 240, 255, 251, 77, 255, 250, 44, 200, 1, 255, 240, 255, 253, 44});
        FakeServer::ReadFor(fd, 5s);
    });
    FakeServer closing([&](int fd) {
        FakeServer::WriteAll(fd, comPortYes);
        FakeServer::ReadFor(fd, 100ms);
    });
    const std::string free = std::to_string(testsupport::FreeTcpPort());
    const struct {
        std::string comm;
        std::vector<std::string> says;
    } cases[] = {
        {"rfc2217://127.0.0.1", {"names no port — write it as rfc2217://127.0.0.1:port"}},
        {"socket://127.0.0.1:0", {"the port \"0\" is no TCP port — give a port number from 1 to 65535"}},
        {"socket://127.0.0.1:65536", {"the port \"65536\" is no TCP port"}},
        {"socket://127.0.0.1:telnet", {"the port \"telnet\" is no TCP port"}},
        {"tcp://127.0.0.1:2217", {"the form tcp:// is not known", "rfc2217://host:port or socket://host:port"}},
        {"rfc2217://::1:2217", {"IPv6 address without brackets", "rfc2217://[::1]:2217"}},
        {"rfc2217://no-such-host.invalid:2217", {"does not resolve", "check the host name in PELMORA_COMM1"}},
        {"socket://127.0.0.1:" + free, {"Connection refused — is the server (ser2net) running on 127.0.0.1"}},
        {"rfc2217://127.0.0.1:" + std::to_string(garbage.port()),
         {"did not confirm the line settings within 3 s", "it sent what is no Telnet instead", "socket://"}},
        {"rfc2217://127.0.0.1:" + std::to_string(closing.port()),
         {"closed the connection during the RFC 2217 negotiation"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.comm);
        start(c.comm);
        if (HasFatalFailure()) return;
        e2e::Xdotool("key a");
        const std::string told = firstTold();
        EXPECT_EQ(told.rfind("pelmora: serial port 1 (" + c.comm + "): cannot open: ", 0), 0u) << told;
        for (const std::string& part : c.says)
            EXPECT_TRUE(Contains(told, part)) << "no \"" << part << "\" in: " << told;
        EXPECT_TRUE(alive());
        e2e::Xdotool("key Escape");
        EXPECT_EQ(waitExit(), 0);
        const auto lines = Lines(stderrText());
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], told) << "told once";
        endProgram();
    }
}

}  // namespace
