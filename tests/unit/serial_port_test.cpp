// The serial port on real pseudo-terminals: settings read back from the
// driver, exact bytes, exclusive use, refusals that say why, flow control
// holding the transmit buffer, and a device that goes away.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <fstream>
#include <thread>

#include "PtySupport.h"
#include "platform/serial/SerialPort.h"
#include "platform/serial/Termios.h"

using namespace std::chrono_literals;
using plat::CommHandshake;
using plat::CommParity;
using plat::CommStopBits;
using plat::LineSettings;
using plat::SerialOptions;
using plat::SerialPort;
using testsupport::CommLink;
using testsupport::Pty;

namespace {

std::vector<std::uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

SerialOptions at(unsigned long baud, CommHandshake handshake = CommHandshake::None, std::size_t buffer = 512) {
    SerialOptions o;
    o.line.baud = baud;
    o.line.handshake = handshake;
    o.transmitBufferSize = buffer;
    return o;
}

bool waitFor(const std::function<bool()>& pred, std::chrono::milliseconds limit = 5s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::yield();
    }
    return true;
}

// The master sends XOFF and a marker byte; once the marker can be read on
// the slave, the driver has taken the XOFF and the line is stopped.
void stopLine(Pty& pty, SerialPort& port) {
    pty.send({0x13, 'm'});
    ASSERT_TRUE(waitFor([&] { return port.inputWaiting() >= 1; })) << "the marker never arrived";
}

TEST(SerialPort, OpensTheDeviceBehindPelmoraCommRawAndPutsExactlyTheBytesOnTheLine) {
    Pty pty;
    CommLink link;
    link.pointAt(pty.slave());
    ASSERT_EQ(SerialPort::devicePathFor(1), link.path());
    unsetenv("PELMORA_COMM2");
    EXPECT_EQ(SerialPort::devicePathFor(2), "/dev/ttyS1");

    std::string error;
    SerialOptions o = at(2400);
    auto port = SerialPort::open(SerialPort::devicePathFor(1), o, &error);
    ASSERT_TRUE(port) << error;

    termios t{};
    ASSERT_EQ(tcgetattr(pty.master(), &t), 0);  // the slave's settings
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B2400));
    EXPECT_EQ(cfgetispeed(&t), static_cast<speed_t>(B2400));
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_FALSE(t.c_cflag & PARENB);
    EXPECT_FALSE(t.c_cflag & CSTOPB);
    EXPECT_FALSE(t.c_cflag & CRTSCTS);
    EXPECT_TRUE(t.c_cflag & CLOCAL);
    EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN));
    EXPECT_FALSE(t.c_oflag & OPOST) << "output processing would add carriage returns";
    EXPECT_FALSE(t.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP));

    // Line ends, NUL and 8-bit bytes pass untouched, with nothing added.
    const std::vector<std::uint8_t> bytes{'R', '\n', 0x00, '\r', 0xFF, 0x80, 'L'};
    ASSERT_TRUE(port->write(bytes.data(), bytes.size(), &error)) << error;
    ASSERT_TRUE(port->write(bytes.data(), 1, &error)) << error;
    std::vector<std::uint8_t> expected = bytes;
    expected.push_back('R');
    EXPECT_EQ(pty.read(expected.size()), expected);
    EXPECT_EQ(port->outputWaiting(), 0u);
}

struct FrameCase {
    const char* settings;
    CommHandshake handshake;
    speed_t speed;
    tcflag_t size;
    tcflag_t parityFlags;  // of PARENB | PARODD | CMSPAR
    bool twoStop;
};

TEST(SerialPort, EveryFrameAndFlowControlBecomesTheTerminalsAttributes) {
    const FrameCase cases[] = {
        {"9600,e,7,2", CommHandshake::None, B9600, CS7, PARENB, true},
        {"19200,o,8,1", CommHandshake::XonXoff, B19200, CS8, PARENB | PARODD, false},
        {"1200,m,8,1", CommHandshake::RtsCts, B1200, CS8, PARENB | PARODD | CMSPAR, false},
        {"300,S,6,1", CommHandshake::Both, B300, CS6, PARENB | CMSPAR, false},
        {"115200,n,5,1.5", CommHandshake::None, B115200, CS5, 0, true},
        {"2400,n,8,2", CommHandshake::XonXoff, B2400, CS8, 0, true},
    };
    for (const FrameCase& c : cases) {
        std::string error;
        LineSettings base;
        base.handshake = c.handshake;
        auto line = plat::ParseLineSettings(c.settings, base, &error);
        ASSERT_TRUE(line) << c.settings << ": " << error;
        termios t{};
        t.c_cflag = CSTOPB | PARENB | CRTSCTS;  // leftovers of a previous user
        t.c_iflag = IXON | ICRNL;
        t.c_oflag = OPOST | ONLCR;
        t.c_lflag = ICANON | ECHO;
        ASSERT_TRUE(plat::MakeTermios(*line, &t, &error)) << c.settings << ": " << error;
        EXPECT_EQ(cfgetospeed(&t), c.speed) << c.settings;
        EXPECT_EQ(t.c_cflag & CSIZE, c.size) << c.settings;
        EXPECT_EQ(t.c_cflag & (PARENB | PARODD | CMSPAR), c.parityFlags) << c.settings;
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStop) << c.settings;
        const bool xon = c.handshake == CommHandshake::XonXoff || c.handshake == CommHandshake::Both;
        const bool rts = c.handshake == CommHandshake::RtsCts || c.handshake == CommHandshake::Both;
        EXPECT_EQ((t.c_iflag & IXON) != 0, xon) << c.settings;
        EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, rts) << c.settings;
        EXPECT_FALSE(t.c_oflag & OPOST) << c.settings;
        EXPECT_FALSE(t.c_lflag & (ICANON | ECHO)) << c.settings;
        EXPECT_FALSE(t.c_iflag & ICRNL) << c.settings;
    }
    LineSettings four;
    four.dataBits = 4;
    termios t{};
    std::string error;
    EXPECT_FALSE(plat::MakeTermios(four, &t, &error));
    EXPECT_NE(error.find("5 to 8 data bits"), std::string::npos) << error;
}

TEST(SerialPort, TheDriverKeepsWhatItCanAndAFrameItCannotCarryIsRefused) {
    // A pseudo-terminal keeps speed, stop bits and flow control but forces
    // 8 bits without parity; a port that pretended otherwise would lie.
    const struct {
        const char* settings;
        CommHandshake handshake;
        bool taken;
    } cases[] = {
        {"19200,n,8,2", CommHandshake::XonXoff, true},
        {"1200,n,8,1", CommHandshake::RtsCts, true},
        {"9600,e,7,2", CommHandshake::None, false},
        {"2400,o,8,1", CommHandshake::None, false},
    };
    for (const auto& c : cases) {
        Pty pty;
        std::string error;
        LineSettings base;
        base.handshake = c.handshake;
        SerialOptions o;
        o.line = *plat::ParseLineSettings(c.settings, base, &error);
        auto port = SerialPort::open(pty.slave(), o, &error);
        EXPECT_EQ(port != nullptr, c.taken) << c.settings << ": " << error;
        if (!port) {
            EXPECT_NE(error.find("did not take the settings"), std::string::npos) << error;
            continue;
        }
        termios t{}, want{};
        ASSERT_EQ(tcgetattr(pty.master(), &t), 0);
        ASSERT_TRUE(plat::MakeTermios(o.line, &want, &error));
        EXPECT_EQ(cfgetospeed(&t), cfgetospeed(&want)) << c.settings;
        EXPECT_EQ(t.c_cflag & (CSTOPB | CRTSCTS), want.c_cflag & (CSTOPB | CRTSCTS)) << c.settings;
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF), want.c_iflag & (IXON | IXOFF)) << c.settings;

        // Changed while open, the driver follows.
        LineSettings slower = o.line;
        slower.baud = 2400;
        ASSERT_TRUE(port->configure(slower, &error)) << error;
        ASSERT_EQ(tcgetattr(pty.master(), &t), 0);
        EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B2400)) << c.settings;
    }
}

struct RefusalCase {
    const char* what;
    std::function<std::string(const std::string& folder)> prepare;  // answers the path to open
    std::vector<const char*> fragments;
};

TEST(SerialPort, RefusesWhatIsNoTerminalOrNotFreeAndSaysWhy) {
    Pty held;
    std::string error;
    auto holder = SerialPort::open(held.slave(), at(2400), &error);
    ASSERT_TRUE(holder) << error;
    Pty locked;
    int other = ::open(locked.slave().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);

    const RefusalCase cases[] = {
        {"missing device", [](const std::string& d) { return d + "/ttyUSB9"; }, {"/ttyUSB9", "No such file or directory"}},
        {"dangling link",
         [](const std::string& d) {
             ::symlink((d + "/gone").c_str(), (d + "/link").c_str());
             return d + "/link";
         },
         {"/link", "No such file or directory"}},
        {"regular file",
         [](const std::string& d) {
             std::ofstream(d + "/file") << "x";
             return d + "/file";
         },
         {"/file", "regular file", "not a terminal"}},
        {"directory", [](const std::string& d) { return d; }, {"Is a directory"}},
        {"FIFO",
         [](const std::string& d) {
             ::mkfifo((d + "/fifo").c_str(), 0600);
             return d + "/fifo";
         },
         {"/fifo", "FIFO", "not a terminal"}},
        {"a character device that is no terminal", [](const std::string&) { return std::string("/dev/null"); },
         {"/dev/null", "not a terminal"}},
        {"held by this program", [&](const std::string&) { return held.slave(); }, {"in use"}},
        {"held by another program", [&](const std::string&) { return locked.slave(); }, {"in use"}},
    };
    for (const RefusalCase& c : cases) {
        CommLink scratch;
        std::string path = c.prepare(scratch.folder());
        error.clear();
        auto port = SerialPort::open(path, at(2400), &error);
        EXPECT_FALSE(port) << c.what;
        EXPECT_NE(error.find(path), std::string::npos) << c.what << ": " << error;
        for (const char* f : c.fragments) EXPECT_NE(error.find(f), std::string::npos) << c.what << ": " << error;
    }
    // The holder still works: a refused second opener disturbed nothing.
    ASSERT_TRUE(holder->write(reinterpret_cast<const std::uint8_t*>("Z"), 1, &error)) << error;
    EXPECT_EQ(held.read(1), bytesOf("Z"));
    ::close(other);
}

TEST(SerialPort, PermissionDeniedTellsTheUserAboutTheDialoutGroup) {
    Pty pty;
    ASSERT_EQ(::chmod(pty.slave().c_str(), 0600), 0);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Someone else than the device's owner, as a user outside dialout is.
        // The answer goes through the pipe: a sanitizer may own the exit status.
        std::string answer;
        if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            answer = "no-privilege-drop";
        } else {
            std::string error;
            auto port = SerialPort::open(pty.slave(), at(2400), &error);
            answer = (port ? "opened:" : "refused:") + error;
        }
        (void)!::write(pipeFds[1], answer.data(), answer.size());
        _exit(0);
    }
    ::close(pipeFds[1]);
    std::string answer;
    char buf[512];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buf, sizeof buf)) > 0) answer.append(buf, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    ::waitpid(child, nullptr, 0);
    ASSERT_NE(answer, "no-privilege-drop");
    ASSERT_EQ(answer.rfind("refused:", 0), 0u) << "opened a device it has no access to: " << answer;
    const std::string error = answer.substr(8);
    EXPECT_NE(error.find(pty.slave()), std::string::npos) << error;
    EXPECT_NE(error.find("Permission denied"), std::string::npos) << error;
    EXPECT_NE(error.find("dialout"), std::string::npos) << error;
}

TEST(SerialPort, AFullBufferWaitsForTheLineThenFailsSayingHowMuchWasTaken) {
    Pty pty;
    std::string error;
    // 64 bytes at 9600 bit/s, 10 bits each: about 67 ms for a whole buffer.
    auto port = SerialPort::open(pty.slave(), at(9600, CommHandshake::XonXoff, 64), &error);
    ASSERT_TRUE(port) << error;
    stopLine(pty, *port);

    std::vector<std::uint8_t> data(100);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>('0' + i % 64);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(port->write(data.data(), data.size(), &error));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, port->fullBufferTime()) << "gave up before the line could have made room";
    EXPECT_LT(waited, 10s) << "the wait has a bound";
    EXPECT_NE(error.find("64 of the 100 bytes were taken"), std::string::npos) << error;
    EXPECT_NE(error.find(pty.slave()), std::string::npos) << error;
    EXPECT_EQ(port->outputWaiting(), 64u);

    // XON: exactly the bytes taken leave, in order, then whatever comes next.
    pty.send({0x11});
    ASSERT_TRUE(port->write(reinterpret_cast<const std::uint8_t*>("#"), 1, &error)) << error;
    std::vector<std::uint8_t> expected(data.begin(), data.begin() + 64);
    expected.push_back('#');
    EXPECT_EQ(pty.read(expected.size()), expected);
}

TEST(SerialPort, AWriterWaitingForRoomGoesOnAsSoonAsTheLineTakesData) {
    Pty pty;
    std::string error;
    // At 110 bit/s a 64-byte buffer takes almost six seconds: room that comes
    // earlier must end the wait.
    auto port = SerialPort::open(pty.slave(), at(110, CommHandshake::XonXoff, 64), &error);
    ASSERT_TRUE(port) << error;
    stopLine(pty, *port);
    std::atomic<bool> released{false};
    std::thread line([&] {
        waitFor([&] { return port->outputWaiting() >= 64; });
        pty.send({0x11});
        released = true;
    });
    std::vector<std::uint8_t> data(300);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i % 251);
    const auto start = std::chrono::steady_clock::now();
    const bool ok = port->write(data.data(), data.size(), &error);
    const auto waited = std::chrono::steady_clock::now() - start;
    line.join();
    EXPECT_TRUE(ok) << error;
    EXPECT_TRUE(released);
    EXPECT_LT(waited, port->fullBufferTime());
    EXPECT_EQ(pty.read(data.size()), data);
}

TEST(SerialPort, RoomTheDriverMakesWithoutWakingTheWriterIsFoundWithinTheWait) {
    Pty pty;
    std::string error;
    // A pseudo-terminal makes room as its master reads, but wakes a writer
    // that waits for it only once the master's own buffer has run low: a
    // reader that takes a little at a time, as a slow line does, leaves the
    // writer asleep with room to spare.
    auto port = SerialPort::open(pty.slave(), at(2400), &error);
    ASSERT_TRUE(port) << error;
    // The driver's queue full, then the transmit buffer.
    std::vector<std::uint8_t> sent;
    while (port->outputWaiting() < port->transmitBufferSize()) {
        const std::uint8_t b = static_cast<std::uint8_t>(sent.size() % 251);
        ASSERT_TRUE(port->write(&b, 1, &error)) << "after " << sent.size() << " bytes: " << error;
        sent.push_back(b);
        ASSERT_LT(sent.size(), 1u << 20) << "the driver never filled";
    }
    // Room for more than the buffer holds, without a wake-up.
    std::vector<std::uint8_t> got = pty.read(1000);
    ASSERT_EQ(got.size(), 1000u);
    const std::uint8_t next = 0xFF;
    EXPECT_TRUE(port->write(&next, 1, &error)) << error;
    sent.push_back(next);
    const std::vector<std::uint8_t> rest = pty.read(sent.size() - got.size());
    got.insert(got.end(), rest.begin(), rest.end());
    ASSERT_EQ(got.size(), sent.size());
    EXPECT_TRUE(got == sent) << "the bytes changed on the way";
}

TEST(SerialPort, ADeviceThatGoesAwayIsNoticedWithTheBytesItTook) {
    Pty pty;
    std::string error;
    auto port = SerialPort::open(pty.slave(), at(9600, CommHandshake::XonXoff, 64), &error);
    ASSERT_TRUE(port) << error;
    stopLine(pty, *port);
    const std::vector<std::uint8_t> pending = bytesOf("1234567");
    ASSERT_TRUE(port->write(pending.data(), pending.size(), &error)) << error;
    EXPECT_EQ(port->outputWaiting(), 7u);

    pty.hangUp();
    ASSERT_TRUE(waitFor([&] { return port->lost(); })) << "the writer thread never noticed the hangup";
    EXPECT_EQ(port->bytesLost(), 7u);
    const std::string report = port->lossReport();
    EXPECT_NE(report.find("hangup"), std::string::npos) << report;
    EXPECT_NE(report.find("7 bytes"), std::string::npos) << report;
    EXPECT_FALSE(port->write(pending.data(), 1, &error));
    EXPECT_NE(error.find("7 bytes"), std::string::npos) << error;
    EXPECT_EQ(port->close(), 0u) << "lost bytes are reported once, as lost";
}

TEST(SerialPort, AskedRightAfterAHangUpThePortIsGoneAndItsLossNamesWhereTheLinkLed) {
    Pty pty;
    pty.holdSlave();
    CommLink link;
    link.pointAt(pty.slave());
    std::string error;
    auto port = SerialPort::open(link.path(), at(9600), &error);
    ASSERT_TRUE(port) << error;
    EXPECT_TRUE(port->present());
    pty.hangUp();
    // At once: the device tells, whether or not the writer thread has looked.
    EXPECT_FALSE(port->present());
    EXPECT_TRUE(port->lost());
    // The link leads nowhere now; the report still names the device it led to.
    EXPECT_EQ(port->lossReport(), "serial device " + link.path() + " (" + pty.slave() +
                                      ") went away (hangup); nothing was waiting to be sent");
    port->close();
    EXPECT_FALSE(port->present()) << "a closed port takes no writes";
}

TEST(SerialPort, BytesWrittenJustBeforeTheCloseAllArrive) {
    // The last command of a run (Escape ends the program) is written and the
    // port closed at once. Whatever the driver has already taken must reach
    // the other end: the close may discard only what is still stuck in the
    // driver when its bound runs out, and a pseudo-terminal hands its bytes
    // on a moment after the write returns.
    Pty pty;
    pty.holdSlave();
    const std::vector<std::uint8_t> last = bytesOf("HL\x1B");
    for (int run = 0; run < 300; ++run) {
        std::string error;
        auto port = SerialPort::open(pty.slave(), at(115200), &error);
        ASSERT_TRUE(port) << error;
        ASSERT_TRUE(port->write(last.data(), last.size(), &error)) << error;
        EXPECT_EQ(port->close(), 0u);
        port.reset();
        ASSERT_EQ(pty.read(last.size(), 2s), last) << "run " << run;
    }
}

TEST(SerialPort, AWriteToAVanishedDeviceFailsAndTakesNothing) {
    Pty pty;
    std::string error;
    auto port = SerialPort::open(pty.slave(), at(2400), &error);
    ASSERT_TRUE(port) << error;
    pty.hangUp();
    // Whether the write or the writer thread sees it first, the write fails.
    EXPECT_FALSE(port->write(reinterpret_cast<const std::uint8_t*>("R"), 1, &error));
    EXPECT_TRUE(port->lost());
    EXPECT_NE(error.find("went away"), std::string::npos) << error;
}

TEST(SerialPort, ThresholdEventsComeWhenTheBufferEmptiesAndWhenEnoughInputWaits) {
    Pty pty;
    std::string error;
    auto port = SerialPort::open(pty.slave(), at(9600, CommHandshake::XonXoff, 64), &error);
    ASSERT_TRUE(port) << error;
    std::mutex lock;
    std::vector<plat::SerialEvent> events;
    std::vector<std::size_t> waitingAtReceive;
    SerialPort* p = port.get();
    port->setEventHandler([&](plat::SerialEvent e) {
        std::lock_guard<std::mutex> g(lock);
        events.push_back(e);
        if (e == plat::SerialEvent::DataWaiting) waitingAtReceive.push_back(p->inputWaiting());
    });
    auto count = [&](plat::SerialEvent e) {
        std::lock_guard<std::mutex> g(lock);
        return std::count(events.begin(), events.end(), e);
    };
    port->setThresholds(5, 3);

    // Held by XOFF, ten bytes fill the buffer past the send threshold; XON
    // lets them go and the buffer falls below it.
    stopLine(pty, *port);
    std::vector<std::uint8_t> ten = bytesOf("0123456789");
    ASSERT_TRUE(port->write(ten.data(), ten.size(), &error)) << error;
    EXPECT_EQ(count(plat::SerialEvent::SendRoom), 0);
    pty.send({0x11});
    EXPECT_EQ(pty.read(10), ten);
    EXPECT_TRUE(waitFor([&] { return count(plat::SerialEvent::SendRoom) == 1; }));

    // The marker of stopLine waits already; two more bytes make three.
    pty.send(bytesOf("ab"));
    ASSERT_TRUE(waitFor([&] { return count(plat::SerialEvent::DataWaiting) == 1; }));
    {
        std::lock_guard<std::mutex> g(lock);
        ASSERT_EQ(waitingAtReceive.size(), 1u);
        EXPECT_GE(waitingAtReceive[0], 3u) << "the event waits for the threshold";
    }
    std::vector<std::uint8_t> in;
    ASSERT_TRUE(port->read(&in, 100, &error)) << error;
    EXPECT_EQ(in, bytesOf("mab"));
    // A line without modem-control lines takes break, DTR and RTS quietly.
    EXPECT_TRUE(port->setBreak(true, &error)) << error;
    EXPECT_TRUE(port->setBreak(false, &error)) << error;
    EXPECT_TRUE(port->setDtr(false, &error)) << error;
    port.reset();  // the handler's captures outlive the port
}

struct ParseCase {
    const char* text;
    bool ok;
    const char* result;  // the settings read back, or a fragment of the refusal
};

TEST(LineSettings, TheSettingsTextIsParsedOrRefusedWithAReason) {
    const ParseCase cases[] = {
        {"2400,n,8,1", true, "2400,n,8,1"},
        {" 9600 , E , 7 , 2 ", true, "9600,e,7,2"},
        {"110,o,5,1.5", true, "110,o,5,1.5"},
        {"115200,m,8,1", true, "115200,m,8,1"},
        {"2400,n,8", false, "four fields"},
        {"2400,n,8,1,x", false, "four fields"},
        {"", false, "four fields"},
        {"fast,n,8,1", false, "not a number"},
        {"-2400,n,8,1", false, "not a number"},
        {"2401,n,8,1", false, "no serial line runs at 2401"},
        {"99999999999,n,8,1", false, "not a number"},
        {"2400,x,8,1", false, "parity"},
        {"2400,none,8,1", false, "parity"},
        {"2400,n,9,1", false, "data bits"},
        {"2400,n,3,1", false, "data bits"},
        {"2400,n,8,3", false, "stop bits"},
        {"2400,n,8,", false, "stop bits"},
    };
    for (const ParseCase& c : cases) {
        std::string error;
        auto s = plat::ParseLineSettings(c.text, LineSettings{}, &error);
        EXPECT_EQ(s.has_value(), c.ok) << c.text;
        if (s) {
            EXPECT_EQ(s->text(), c.result) << c.text;
        } else {
            EXPECT_NE(error.find(c.result), std::string::npos) << c.text << ": " << error;
            EXPECT_NE(error.find(std::string("\"") + c.text + "\""), std::string::npos) << "quotes the text: " << error;
        }
    }
}

}  // namespace
