// The serial port on real pseudo-terminals: settings read back from the
// driver, exact bytes, exclusive use, refusals that say why, flow control
// holding the transmit buffer, and a device that goes away.
#include <fcntl.h>
#include <sys/file.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <atomic>
#include <mutex>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "tests/support/PtySupport.h"
#include "platform/serial/SerialPort.h"
#include "platform/serial/TerminalDevice.h"

using namespace std::chrono_literals;
using plat::CommHandshake;
using plat::CommParity;
using plat::CommStopBits;
using plat::LineSettings;
using plat::SerialOptions;
using plat::SerialPort;
using testsupport::CommLink;
using testsupport::InSessionOn;
using testsupport::Pty;
using testsupport::SessionOn;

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
    EXPECT_TRUE(waitFor([&] { return port->outputWaiting() == 0; })) << "the line carried them all";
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
    // Another process that holds a line, named as a terminal program would
    // be; made first, so that it holds none of the lines opened below.
    Pty elsewhere;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t minicom = ::fork();
    ASSERT_GE(minicom, 0);
    if (minicom == 0) {
        ::prctl(PR_SET_NAME, "minicom");
        const int fd = ::open(elsewhere.slave().c_str(), O_RDWR | O_NOCTTY);
        if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) ::_exit(1);
        (void)!::write(ready[1], "x", 1);
        ::pause();
        ::_exit(0);
    }
    char go = 0;
    ASSERT_EQ(::read(ready[0], &go, 1), 1);
    const std::string minicomHolds = "it is in use by minicom (process " + std::to_string(minicom) + ")";
    Pty held;
    std::string error;
    auto holder = SerialPort::open(held.slave(), at(2400), &error);
    ASSERT_TRUE(holder) << error;
    Pty locked;
    int other = ::open(locked.slave().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);

    const RefusalCase cases[] = {
        {"missing device",
         [](const std::string& d) { return d + "/ttyUSB9"; },
         {"No such file or directory", " — is the adapter plugged in, and does PELMORA_COMM1 name it?"}},
        {"dangling link",
         [](const std::string& d) {
             ::symlink((d + "/gone").c_str(), (d + "/link").c_str());
             return d + "/link";
         },
         {"No such file or directory"}},
        {"regular file",
         [](const std::string& d) {
             std::ofstream(d + "/file") << "x";
             return d + "/file";
         },
         {"it is a regular file, not a terminal — name the serial device in PELMORA_COMM1"}},
        {"directory", [](const std::string& d) { return d; }, {"it is a directory"}},
        {"FIFO",
         [](const std::string& d) {
             ::mkfifo((d + "/fifo").c_str(), 0600);
             return d + "/fifo";
         },
         {"FIFO", "not a terminal"}},
        {"a character device that is no terminal",
         [](const std::string&) { return std::string("/dev/null"); },
         {"not a terminal"}},
        {"held by this program",
         [&](const std::string&) { return held.slave(); },
         {"it is in use by another program — end that program, or name the serial device in PELMORA_COMM1"}},
        {"held by another opener here",
         [&](const std::string&) { return locked.slave(); },
         {"it is in use by another program"}},
        {"held by another program", [&](const std::string&) { return elsewhere.slave(); }, {minicomHolds.c_str()}},
    };
    for (const RefusalCase& c : cases) {
        CommLink scratch;
        std::string path = c.prepare(scratch.folder());
        error.clear();
        auto port = SerialPort::open(path, at(2400), &error);
        EXPECT_FALSE(port) << c.what;
        EXPECT_EQ(error.rfind("cannot open: ", 0), 0u) << c.what << ": " << error;
        for (const char* f : c.fragments) EXPECT_NE(error.find(f), std::string::npos) << c.what << ": " << error;
    }
    ::kill(minicom, SIGKILL);
    ::waitpid(minicom, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    // The holder still works: a refused second opener disturbed nothing.
    ASSERT_TRUE(holder->write(reinterpret_cast<const std::uint8_t*>("Z"), 1, &error)) << error;
    EXPECT_EQ(held.read(1), bytesOf("Z"));
    ::close(other);
}

// What a terminal is as its user set it: settings, exclusive mode.
struct TerminalState {
    termios t{};
    int exclusive = -1;
    bool operator==(const TerminalState& o) const {
        return t.c_iflag == o.t.c_iflag && t.c_oflag == o.t.c_oflag && t.c_cflag == o.t.c_cflag &&
               t.c_lflag == o.t.c_lflag && std::equal(std::begin(t.c_cc), std::end(t.c_cc), std::begin(o.t.c_cc)) &&
               cfgetospeed(&t) == cfgetospeed(&o.t) && cfgetispeed(&t) == cfgetispeed(&o.t) && exclusive == o.exclusive;
    }
};

// Read back through the master (the slave's settings) and a descriptor of
// the slave (its exclusive mode).
TerminalState StateOf(Pty& pty, int slaveFd) {
    TerminalState s;
    EXPECT_EQ(tcgetattr(pty.master(), &s.t), 0);
    EXPECT_EQ(ioctl(slaveFd, TIOCGEXCL, &s.exclusive), 0);
    return s;
}

// A terminal as a person uses it: cooked, echoing, at 19200 bit/s.
int SetUpAsInUse(Pty& pty) {
    const int fd = ::open(pty.slave().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios t{};
    tcgetattr(fd, &t);
    t.c_lflag |= ICANON | ECHO | ISIG;
    t.c_oflag |= OPOST | ONLCR;
    cfsetispeed(&t, B19200);
    cfsetospeed(&t, B19200);
    tcsetattr(fd, TCSANOW, &t);
    return fd;
}

TEST(SerialPort, TheTerminalIsGivenBackAsItWasFoundAtTheCloseAndAfterARefusedOpening) {
    const struct {
        const char* what;
        const char* settings;
        bool opens;
    } cases[] = {
        {"used, then closed", "2400,n,8,1", true},
        {"a frame the driver cannot carry", "9600,e,7,2", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Pty pty;
        const int held = SetUpAsInUse(pty);
        ASSERT_GE(held, 0);
        const TerminalState found = StateOf(pty, held);
        ASSERT_EQ(found.exclusive, 0);
        std::string error;
        SerialOptions o;
        o.line = *plat::ParseLineSettings(c.settings, LineSettings{}, &error);
        auto port = SerialPort::open(pty.slave(), o, &error);
        ASSERT_EQ(port != nullptr, c.opens) << error;
        if (port) {
            const TerminalState inUse = StateOf(pty, held);
            EXPECT_EQ(cfgetospeed(&inUse.t), static_cast<speed_t>(B2400));
            EXPECT_EQ(inUse.exclusive, 1);
            ASSERT_TRUE(port->write(reinterpret_cast<const std::uint8_t*>("R"), 1, &error)) << error;
            EXPECT_EQ(pty.read(1), bytesOf("R"));
            EXPECT_EQ(port->close(), 0u);
        }
        EXPECT_TRUE(StateOf(pty, held) == found) << "the settings or the exclusive mode stayed changed";
        ::close(held);
    }
}

TEST(SerialPort, ATerminalSomeoneUsesOrAPseudoTerminalMasterIsRefusedUntouched) {
    Pty shell, own, master;
    const int shellFd = SetUpAsInUse(shell), ownFd = SetUpAsInUse(own);
    const TerminalState shellFound = StateOf(shell, shellFd), ownFound = StateOf(own, ownFd);
    SessionOn session(shell.slave());
    std::string error;
    // The program started from a terminal and told to use it.
    const std::string fromOwn = InSessionOn(own.slave(), [&] {
        std::string why;
        auto port = SerialPort::open(own.slave(), at(2400), &why);
        return port ? std::string("opened") : why;
    });
    EXPECT_NE(fromOwn.find("cannot open: it is the program's own controlling terminal"), std::string::npos) << fromOwn;
    // /dev/tty is the controlling terminal whatever it is; this process may
    // have none, the name alone tells.
    EXPECT_FALSE(SerialPort::open("/dev/tty", at(2400), &error));
    EXPECT_NE(error.find("/dev/tty, the program's own controlling terminal"), std::string::npos) << error;
    EXPECT_FALSE(SerialPort::open(shell.slave(), at(2400), &error));
    EXPECT_NE(error.find("it is the terminal of a session in use ("), std::string::npos) << error;
    EXPECT_NE(error.find("process " + std::to_string(session.pid()) + ", is in front)"), std::string::npos) << error;
    for (const char* path : {"/dev/ptmx", "/dev/pts/ptmx"}) {
        EXPECT_FALSE(SerialPort::open(path, at(2400), &error)) << path;
        EXPECT_NE(error.find("cannot open: it is a pseudo-terminal master"), std::string::npos) << error;
    }
    // Nothing reached them, and they are as their users left them.
    EXPECT_TRUE(shell.read(1, 100ms).empty());
    EXPECT_TRUE(own.read(1, 100ms).empty());
    EXPECT_TRUE(StateOf(shell, shellFd) == shellFound);
    EXPECT_TRUE(StateOf(own, ownFd) == ownFound);
    ::close(shellFd);
    ::close(ownFd);
}

TEST(SerialPort, ANameThatNowLeadsToAnotherDeviceIsRefusedNamingBothAndTheFirstIsTakenAgain) {
    auto first = std::make_unique<Pty>();
    Pty other;
    CommLink link;
    link.pointAt(first->slave());
    std::string error;
    auto port = SerialPort::open(link.path(), at(2400), &error);
    ASSERT_TRUE(port) << error;
    const plat::DeviceIdentity known = port->identity();
    EXPECT_EQ(known.node, first->slave());
    port->close();

    link.pointAt(other.slave());
    const int otherFd = SetUpAsInUse(other);
    const TerminalState otherFound = StateOf(other, otherFd);
    EXPECT_FALSE(SerialPort::open(link.path(), at(2400), known, &error));
    EXPECT_NE(error.find("cannot open: it now leads to " + other.slave() + " ("), std::string::npos) << error;
    EXPECT_NE(error.find("not to " + first->slave() + " ("), std::string::npos) << error;
    EXPECT_NE(error.find("nothing was sent to it"), std::string::npos) << error;
    EXPECT_TRUE(other.read(1, 100ms).empty());
    EXPECT_TRUE(StateOf(other, otherFd) == otherFound) << "the other device was not touched";
    ::close(otherFd);

    // The first device back under the name takes commands again.
    link.pointAt(first->slave());
    port = SerialPort::open(link.path(), at(2400), known, &error);
    ASSERT_TRUE(port) << error;
    ASSERT_TRUE(port->write(reinterpret_cast<const std::uint8_t*>("H"), 1, &error)) << error;
    EXPECT_EQ(first->read(1), bytesOf("H"));
    port.reset();

    // A new pseudo-terminal that got the old one's number is another device:
    // the number is handed to the next program that asks once a pair goes.
    // The pair's node went with it, which the loss of the port records.
    const std::string number = first->slave();
    first.reset();
    plat::DeviceIdentity closed = known;
    EXPECT_FALSE(plat::StillStands(closed));
    closed.gone = true;
    std::vector<std::unique_ptr<Pty>> fresh;
    while (fresh.size() < 64 && (fresh.empty() || fresh.back()->slave() != number))
        fresh.push_back(std::make_unique<Pty>());
    if (fresh.back()->slave() != number) GTEST_SKIP() << "another program keeps taking " << number;
    EXPECT_FALSE(SerialPort::open(link.path(), at(2400), closed, &error));
    EXPECT_NE(error.find("it now leads to " + number + " ("), std::string::npos) << error;
    EXPECT_NE(error.find("since closed), the device it led to"), std::string::npos) << error;
    EXPECT_TRUE(fresh.back()->read(1, 100ms).empty());
}

// A USB adapter's entry in a device tree laid out as the kernel's is, for a
// character device that is no pseudo-terminal.
struct FakeAdapter {
    const char* port;       // on the bus: 1-2
    const char* serial;     // nullptr: the adapter has none
    const char* interface;  // bInterfaceNumber
};

void AddToTree(const std::string& sys, dev_t rdev, const FakeAdapter* a) {
    namespace fs = std::filesystem;
    const std::string entry = sys + "/dev/char/" + std::to_string(major(rdev)) + ":" + std::to_string(minor(rdev));
    fs::create_directories(sys + "/dev/char");
    fs::remove(entry);
    if (!a) return;
    const std::string device = sys + "/devices/pci0000:00/usb1/" + a->port;
    const std::string iface = device + "/" + a->port + ":1.0";
    const std::string tty = iface + "/ttyUSB0/tty/ttyUSB0";
    fs::create_directories(tty);
    std::ofstream(device + "/idVendor") << "0403\n";
    std::ofstream(device + "/idProduct") << "6001\n";
    if (a->serial) std::ofstream(device + "/serial") << a->serial << "\n";
    std::ofstream(iface + "/bInterfaceNumber") << a->interface << "\n";
    fs::create_symlink(tty, entry);
}

TEST(DeviceIdentity, AUsbAdapterIsKnownByWhatItSaysOfItselfWhateverNumberItComesBackUnder) {
    const FakeAdapter ftdi{"1-2", "A50285BI", "00"}, ftdiElsewhere{"1-4", "A50285BI", "00"},
        otherFtdi{"1-2", "B77X0001", "00"}, secondPort{"1-2", "A50285BI", "01"}, plain{"1-2", nullptr, "00"},
        plainElsewhere{"1-3", nullptr, "00"};
    const struct {
        const char* what;
        const FakeAdapter* first;
        const FakeAdapter* now;
        bool same;
    } cases[] = {
        {"replugged into another socket, under another number", &ftdi, &ftdiElsewhere, true},
        {"another adapter of the same make", &ftdi, &otherFtdi, false},
        {"another port of the same adapter", &ftdi, &secondPort, false},
        {"without a serial number, in the same socket", &plain, &plain, true},
        {"without a serial number, in another socket", &plain, &plainElsewhere, false},
        {"a device on no USB bus now", &ftdi, nullptr, false},
    };
    // Two character devices that are no pseudo-terminals stand for the
    // numbers the adapter had then and has now.
    struct stat null {
    }, zero{};
    ASSERT_EQ(stat("/dev/null", &null), 0);
    ASSERT_EQ(stat("/dev/zero", &zero), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CommLink scratch;
        // The tree as it was at the first opening, and as it is now.
        const std::string sysThen = scratch.folder() + "/then", sysNow = scratch.folder() + "/now";
        AddToTree(sysThen, null.st_rdev, c.first);
        AddToTree(sysNow, zero.st_rdev, c.now);
        const plat::DeviceIdentity then = plat::IdentifyDevice("/dev/null", null, sysThen);
        const plat::DeviceIdentity now = plat::IdentifyDevice("/dev/zero", zero, sysNow);
        EXPECT_EQ(then.same(now), c.same) << then.text() << " / " << now.text();
        EXPECT_NE(then.text().find(std::string("USB 0403:6001 ") +
                                   (c.first->serial ? std::string("serial ") + c.first->serial : "at port 1-2")),
                  std::string::npos)
            << then.text();
    }
}

TEST(SerialPort, PermissionDeniedTellsTheUserAboutTheDialoutGroup) {
    Pty pty;
    // No access for anyone but root; root itself becomes someone else than
    // the device's owner, as a user outside dialout is.
    ASSERT_EQ(::chmod(pty.slave().c_str(), 0), 0);
    const std::string answer = testsupport::InChildProcess([&] {
        if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return std::string("no-privilege-drop");
        std::string error;
        auto port = SerialPort::open(pty.slave(), at(2400), &error);
        return (port ? "opened:" : "refused:") + error;
    });
    ASSERT_NE(answer, "no-privilege-drop");
    ASSERT_EQ(answer.rfind("refused:", 0), 0u) << "opened a device it has no access to: " << answer;
    const std::string error = answer.substr(8);
    EXPECT_NE(error.find("Permission denied"), std::string::npos) << error;
    EXPECT_NE(error.find("dialout"), std::string::npos) << error;
}

TEST(SerialPort, WithTheLineHeldByXoffTheBufferFillsThenRefusesAtOnceAndXonLetsWhatItTookGoInOrder) {
    Pty pty;
    std::string error;
    // 16 bytes at 300 bit/s: 533 ms of line time for a whole buffer, which
    // a write that waited for room would spend on every refusal.
    auto port = SerialPort::open(pty.slave(), at(300, CommHandshake::XonXoff, 16), &error);
    ASSERT_TRUE(port) << error;
    stopLine(pty, *port);

    std::vector<std::uint8_t> taken;
    std::set<std::string> refusals;
    std::size_t refused = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 200; ++i) {
        const std::uint8_t b = static_cast<std::uint8_t>('0' + i % 64);
        error.clear();
        if (port->write(&b, 1, &error)) {
            taken.push_back(b);
        } else {
            ++refused;
            refusals.insert(error);
        }
    }
    const auto spent = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(taken.size(), 16u) << "every key is taken while the buffer has room";
    EXPECT_EQ(refused, 184u);
    EXPECT_LT(spent, port->fullBufferTime()) << "184 refusals took less than one wait for the line";
    ASSERT_EQ(refusals.size(), 1u) << "one text for one cause, so that repeats are counted";
    EXPECT_NE(refusals.begin()->find("transmit buffer of 16 bytes is full"), std::string::npos) << *refusals.begin();
    EXPECT_EQ(port->outputWaiting(), 16u);
    // A steering command behind a held line is late: dropped, not refused.
    const std::uint8_t push = 'R';
    EXPECT_EQ(port->write(&push, 1, plat::WriteKind::Perishable, &error), plat::WriteResult::Dropped);
    EXPECT_EQ(port->writesDropped(), 1u);

    // XON: exactly the bytes taken leave, in order, then whatever comes next.
    pty.send({0x11});
    std::vector<std::uint8_t> expected = taken;
    const std::uint8_t next = '#';
    ASSERT_TRUE(waitFor([&] { return port->write(&next, 1, &error); })) << error;
    expected.push_back('#');
    EXPECT_EQ(pty.read(expected.size()), expected);
}

// A line held by flow control is told as held, with what waits, once its
// bytes have not moved for a while, and as flowing once they move again;
// a line that carries its bytes is never held. Held by another holder of
// the line (tcflow) and by the far end's XOFF.
TEST(SerialPort, ALineWhoseBytesDoNotMoveIsHeldUntilTheyMoveAgain) {
    struct Case {
        const char* what;
        CommHandshake handshake;
        std::function<void(Pty&, SerialPort&)> stop, resume;
    };
    const Case cases[] = {
        {"tcflow of another holder", CommHandshake::None,
         [](Pty& pty, SerialPort&) { ASSERT_EQ(::tcflow(pty.heldSlave(), TCOOFF), 0) << std::strerror(errno); },
         [](Pty& pty, SerialPort&) { ASSERT_EQ(::tcflow(pty.heldSlave(), TCOON), 0) << std::strerror(errno); }},
        {"XOFF from the far end", CommHandshake::XonXoff, [](Pty& pty, SerialPort& port) { stopLine(pty, port); },
         [](Pty& pty, SerialPort&) { pty.send({0x11}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pty pty;
        pty.holdSlave();
        std::string error;
        auto port = SerialPort::open(pty.slave(), at(9600, c.handshake), &error);
        ASSERT_TRUE(port) << error;
        std::atomic<int> changes{0};
        port->setEventHandler([&](plat::SerialEvent e) {
            if (e == plat::SerialEvent::HeldChanged) ++changes;
        });

        // A moving line: 480 bytes are half a second of it, longer than
        // heldAfter(), and they leave a few at a time all along.
        const std::vector<std::uint8_t> moving(480, 'k');
        ASSERT_TRUE(port->write(moving.data(), moving.size(), &error)) << error;
        bool everHeld = false;
        ASSERT_TRUE(waitFor([&] {
            everHeld = everHeld || port->held();
            return port->outputWaiting() == 0;
        }));
        EXPECT_FALSE(everHeld) << "a line that carries its bytes was held";
        EXPECT_EQ(pty.read(moving.size()), moving);

        c.stop(pty, *port);
        if (HasFatalFailure()) return;
        std::vector<std::uint8_t> taken;
        for (int i = 0; i < 600; ++i) {
            const std::uint8_t b = static_cast<std::uint8_t>('a' + i % 26);
            if (port->write(&b, 1, &error)) taken.push_back(b);
        }
        EXPECT_EQ(taken.size(), 512u);
        ASSERT_TRUE(waitFor([&] { return port->held(); }, 2s)) << "never held";
        EXPECT_EQ(port->outputWaiting(), 512u);
        EXPECT_TRUE(waitFor([&] { return changes.load() == 1; }));

        c.resume(pty, *port);
        if (HasFatalFailure()) return;
        EXPECT_EQ(pty.read(taken.size()), taken);
        EXPECT_TRUE(waitFor([&] { return !port->held(); })) << "still held once the line flows";
        EXPECT_TRUE(waitFor([&] { return changes.load() == 2; }));
        port.reset();  // the handler's captures outlive the port
        EXPECT_EQ(changes.load(), 2);
    }
}

TEST(SerialPort, WritesLeaveAtTheLinesOwnPaceSoTheDriversQueueHoldsNoBacklog) {
    Pty pty;
    std::string error;
    auto port = SerialPort::open(pty.slave(), at(9600), &error);
    ASSERT_TRUE(port) << error;
    // A pseudo-terminal takes 240 bytes at once; a line at 9600 bit/s needs
    // 250 ms for them. Paced, they reach the other end no faster than that,
    // and the driver holds no more than its lead at any time.
    std::vector<std::uint8_t> data(240);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(port->write(data.data(), data.size(), &error)) << error;
    EXPECT_EQ(pty.read(data.size()), data);
    const auto took = std::chrono::steady_clock::now() - start;
    const auto lead = std::chrono::milliseconds(20) + 2 * port->characterTime();
    EXPECT_GE(took, port->characterTime() * static_cast<long>(data.size()) - lead)
        << "faster than the line: the bytes waited in the driver, not in the program";
}

TEST(SerialPort, APerishableWriteIsTakenOnlyWhileWhatWaitsAheadOfItLeavesWithinHalfASecond) {
    Pty pty;
    std::string error;
    auto port = SerialPort::open(pty.slave(), at(2400), &error);
    ASSERT_TRUE(port) << error;
    std::mutex lock;
    int saturated = 0;
    port->setEventHandler([&](plat::SerialEvent e) {
        std::lock_guard<std::mutex> g(lock);
        if (e == plat::SerialEvent::Saturated) ++saturated;
    });
    // Half a second of this line: 120 characters of ten bits.
    ASSERT_EQ(port->perishableBytes(), 120u);

    const std::vector<std::uint8_t> keys(100, 'k');
    ASSERT_TRUE(port->write(keys.data(), keys.size(), &error)) << error;
    std::size_t pushes = 0, dropped = 0;
    const std::uint8_t push = 'p';
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 500; ++i) {
        switch (port->write(&push, 1, plat::WriteKind::Perishable, &error)) {
            case plat::WriteResult::Taken: ++pushes; break;
            case plat::WriteResult::Dropped: ++dropped; break;
            case plat::WriteResult::Refused: FAIL() << error;
        }
    }
    // The line carries a byte every 4.2 ms meanwhile.
    const auto carried = static_cast<std::size_t>((std::chrono::steady_clock::now() - start) / port->characterTime());
    EXPECT_GE(pushes, 18u);
    EXPECT_LE(pushes, 21u + carried + 1) << "steering queued behind more than half a second of line time";
    EXPECT_LE(port->outputWaiting(), 121u);
    EXPECT_EQ(pushes + dropped, 500u);
    EXPECT_EQ(port->writesDropped(), dropped);
    // A key behind them is kept: the buffer has room.
    const std::uint8_t key = 'K';
    EXPECT_EQ(port->write(&key, 1, plat::WriteKind::Ordinary, &error), plat::WriteResult::Taken) << error;

    std::vector<std::uint8_t> expected = keys;
    expected.insert(expected.end(), pushes, 'p');
    expected.push_back('K');
    EXPECT_EQ(pty.read(expected.size()), expected) << "in order, and nothing dropped that was taken";

    // The burst is told once, when a second has passed without a drop.
    ASSERT_TRUE(waitFor(
        [&] {
            std::lock_guard<std::mutex> g(lock);
            return saturated > 0;
        },
        5s));
    const auto burst = port->takeSaturation(false);
    ASSERT_TRUE(burst);
    EXPECT_EQ(burst->writes, dropped);
    EXPECT_FALSE(port->takeSaturation(true)) << "each burst is answered once";
    port.reset();
    EXPECT_EQ(saturated, 1);
}

// Steering let go: the pushes still waiting whole in the buffer go, counted
// as dropped; keys around them, and what the driver took, still leave. The
// room it makes is an event; the keys stuck behind XOFF stay held.
TEST(SerialPort, SteeringNoLongerWantedIsDroppedFromTheBufferAndKeysAroundItKept) {
    Pty pty;
    std::string error;
    auto port = SerialPort::open(pty.slave(), at(300, CommHandshake::XonXoff), &error);
    ASSERT_TRUE(port) << error;
    std::mutex lock;
    std::vector<plat::SerialEvent> events;
    port->setEventHandler([&](plat::SerialEvent e) {
        std::lock_guard<std::mutex> g(lock);
        events.push_back(e);
    });
    auto count = [&](plat::SerialEvent e) {
        std::lock_guard<std::mutex> g(lock);
        return std::count(events.begin(), events.end(), e);
    };
    port->setThresholds(4, 0);
    stopLine(pty, *port);
    auto put = [&](const std::string& bytes, plat::WriteKind kind) {
        EXPECT_EQ(port->write(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), kind, &error),
                  plat::WriteResult::Taken)
            << bytes << ": " << error;
    };
    put("kk", plat::WriteKind::Ordinary);
    const std::size_t ahead = port->outputWaiting();
    put("p", plat::WriteKind::Perishable);
    put("p", plat::WriteKind::Perishable);
    put("K", plat::WriteKind::Ordinary);
    put("pq", plat::WriteKind::Perishable);
    put("p", plat::WriteKind::Perishable);
    ASSERT_EQ(port->outputWaiting(), ahead + 6);
    ASSERT_TRUE(waitFor([&] { return port->held(); }));
    const auto heldChanges = count(plat::SerialEvent::HeldChanged);
    EXPECT_EQ(port->dropQueuedSteering(), 4u);
    EXPECT_EQ(port->writesDropped(), 4u);
    EXPECT_EQ(port->outputWaiting(), ahead + 1);
    EXPECT_EQ(port->dropQueuedSteering(), 0u) << "each is dropped once";
    // The writer looks at what is left in the look that tells the room.
    ASSERT_TRUE(waitFor([&] { return count(plat::SerialEvent::SendRoom) == 1; })) << "the room made is not told";
    EXPECT_TRUE(port->held()) << "the keys still wait behind XOFF";
    EXPECT_EQ(count(plat::SerialEvent::HeldChanged), heldChanges) << "dropped steering was taken for progress";
    put("L", plat::WriteKind::Ordinary);
    pty.send({0x11});
    EXPECT_EQ(pty.read(4, 3s), bytesOf("kkKL"));
    EXPECT_EQ(pty.readFor(300ms), "");
    const auto burst = port->takeSaturation(true);
    ASSERT_TRUE(burst);
    EXPECT_EQ(burst->writes, 4u);
    EXPECT_EQ(burst->bytes, 5u);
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

TEST(SerialPort, ALossCountsWhatTheDriverStillHeldAndSaysHowThatWasKnown) {
    Pty pty;
    std::string error;
    auto port = SerialPort::open(pty.slave(), at(2400), &error);
    ASSERT_TRUE(port) << error;
    // 60 bytes are 250 ms of this line; the driver takes them a few at a
    // time, and a pseudo-terminal does not say what it holds.
    const std::vector<std::uint8_t> pending(60, 'x');
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(port->write(pending.data(), pending.size(), &error)) << error;
    pty.hangUp();
    ASSERT_TRUE(waitFor([&] { return port->lost(); })) << "the writer thread never noticed the hangup";
    const auto carried = (std::chrono::steady_clock::now() - start) / port->characterTime() + 1;
    EXPECT_LE(port->bytesLost(), 60u);
    EXPECT_GE(static_cast<long>(port->bytesLost()), 60 - static_cast<long>(carried))
        << "what the line could not have carried yet went with the device";
    const std::string report = port->lossReport();
    EXPECT_NE(report.find(std::to_string(port->bytesLost()) + " bytes waiting to be sent were lost"), std::string::npos)
        << report;
    EXPECT_NE(report.find(" in the transmit buffer and "), std::string::npos) << report;
    EXPECT_NE(report.find(" in the driver's queue (by the line's speed"), std::string::npos) << report;
    EXPECT_EQ(report.find(" and 0 in the driver's queue"), std::string::npos)
        << "the driver held some of them: " << report;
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
    // The link leads nowhere now; the port still knows the device it led to.
    link.pointAt("/nonexistent");
    EXPECT_EQ(port->lossReport(),
              "the device (" + pty.slave() + ") went away (hangup); nothing was waiting to be sent");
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
