// Helpers for tests that look at a real X server (the one scripts/with-xvfb
// starts): screen pixels, screenshots for humans, xdotool, window
// properties, and bounded waits.
//
// No X header is included here: Xlib's macros (FocusIn, None, Expose ...)
// would collide with the platform's names.
#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/WinTypes.h"
#include "tests/support/TempDir.h"

struct _XDisplay;

namespace testsupport {
class Pty;
}

namespace e2e {

struct CommandResult {
    int status = -1;     // exit status, or -1 when it did not run or was killed
    std::string output;  // stdout and stderr together
};

// Runs a shell command and waits for it.
CommandResult Run(const std::string& command);
// Runs xdotool with the arguments (a shell word list); fails the current
// test when xdotool does not succeed.
CommandResult Xdotool(const std::string& args);
// Where the X pointer is, per xdotool getmouselocation.
std::optional<POINT> PointerLocation();

// Calls pred until it answers true or the timeout passes; answers the last
// result. pred should itself wait a little (pump events) or this spins.
bool WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Saves the whole screen as <build>/e2e-shots/<name>.png for a human to
// look at; answers the path, or empty when it could not.
std::string SaveScreenshot(const std::string& name);

// An X server of the test's own (Xvfb) with a screen of the size a test
// needs, for tests whose outcome depends on the screen's size. It picks a
// free display number; the destructor ends it. Tests point DISPLAY at
// name() while they use it (X11Fixture and the helpers above read DISPLAY).
class PrivateXServer {
public:
    // Fails the current test (and answers an empty name) when Xvfb is
    // missing or does not answer within ten seconds.
    PrivateXServer(int width, int height);
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;
    const std::string& name() const { return m_name; }  // ":<n>", or empty

private:
    int m_pid = -1;
    std::string m_name;
};

// The built program (PELMORA_BINARY_DIR/pelmora), started without
// arguments in this process's environment with the variables of `env`
// ("NAME=value") replacing those of the same name, its standard error
// written to the file errPath (an empty errPath: standard output and error
// closed). With a controlling terminal named, it runs in a session of its
// own with that terminal as its controlling terminal and standard input, as
// when started from a shell there. Answers its pid, or -1 when it could not
// be started.
pid_t StartProgram(const std::vector<std::string>& env, const std::string& errPath,
                   const std::string& controllingTerminal = {});
// The whole content of a file; empty when it cannot be read.
std::string FileText(const std::string& path);
// The lines of a text (what the program wrote to standard error), without
// their ends and a summary's times of day ("(repeated 2 times from 12:03:01
// to 12:03:04)" as "(repeated 2 times)").
std::vector<std::string> Lines(const std::string& text);
inline bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
// Where a test keeps a file of the program's output: in the build folder,
// named apart for each shard of the suite that runs side by side.
std::string OutputPath(const std::string& name);
// The program's standard error split at the end of its start line
// ("pelmora: mount on ...", "pelmora: mount not chosen: ...", "pelmora: no
// mount ..."): the line itself (without its newline), and
// what came after it. Text that does not begin with it is all "after".
std::string StartLineOf(const std::string& err);
std::string AfterStartLine(const std::string& err);
// Bytes as a test message shows them: printable ASCII as it is, others as \x<decimal>.
std::string Shown(const std::string& bytes);

// The pseudo-terminal standing in for the mount's serial line: the test
// reads the master; the program opens the slave through link(), a symlink
// in a private folder, as PELMORA_COMM1 names it.
class SerialLine {
public:
    SerialLine();
    ~SerialLine();
    SerialLine(const SerialLine&) = delete;
    SerialLine& operator=(const SerialLine&) = delete;
    bool ready() const;
    const std::string& link() const { return m_link; }
    const std::string& slave() const;
    // The master, non-blocking, for a test that reads the line itself; it
    // changes on replug().
    int master() const;

    // The adapter is unplugged: the master closes, and whoever holds the
    // slave gets a hang-up. The test's own slave descriptor stays, so that
    // no new pseudo-terminal takes the number while the test runs.
    void unplug();
    // A new adapter at the same path: a new pseudo-terminal, link() pointed
    // at its slave in one step (the old one is held until the line goes).
    // Answers whether it is ready.
    bool replug();
    // Points link() at the slave again, whatever stands at its path now.
    void restoreLink();
    // Points link() at another device, in one step.
    void pointLinkAt(const std::string& target);
    // The line hangs up and stays: every descriptor of the slave is hung up
    // (TIOCVHANGUP, as a modem's carrier loss does), the device itself and
    // its master remain and it can be opened again. Answers 0 or the
    // ioctl's errno (EPERM: it needs CAP_SYS_ADMIN).
    int hangUpKeepingTheDevice();
    // The test's own descriptor of the slave (for its exclusive mode).
    int heldSlave() const;

    // Everything that arrives within the window.
    std::string readFor(std::chrono::milliseconds window);
    // Everything up to the marker byte (not included); "<timeout>" appended
    // when it did not come within the deadline.
    std::string readUpTo(char marker, std::chrono::milliseconds deadline = std::chrono::seconds(10));

private:
    bool open();
    void pointLinkAtSlave();

    std::unique_ptr<testsupport::Pty> m_pty;                     // the adapter plugged in now, its slave held
    std::vector<std::unique_ptr<testsupport::Pty>> m_unplugged;  // kept, their slaves held, until the line goes
    testsupport::TempDir m_dir{"pelmora-e2e-line"};
    std::string m_link;
};

// What a terminal is as its user set it, read through the master (the
// slave's settings) and a descriptor of the slave (its exclusive mode).
struct TerminalState {
    termios t{};
    int exclusive = -1;
    // Empty when both are alike, else what differs (this / other).
    std::string differs(const TerminalState& o) const;
};
// The line's state now; fails the current test when it cannot be read.
TerminalState StateOf(const SerialLine& l);

// WM_NAME as a window carries it.
struct LegacyName {
    std::string text;      // decoded as its encoding says, in UTF-8
    std::string encoding;  // the encoding atom's name: STRING, COMPOUND_TEXT ...
    std::string raw;       // the bytes as stored
};

class X11Fixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    _XDisplay* display() const { return m_dpy; }
    int screenWidth() const;
    int screenHeight() const;

    // 0x00RRGGBB of screen pixels, read from the root window.
    std::optional<std::uint32_t> rootPixel(int x, int y) const;
    std::vector<std::uint32_t> rootPixels(const RECT& r) const;  // row by row; empty on failure
    // Waits until every pixel of r on the screen is colour; answers whether
    // it happened. On failure, *first gets the first differing pixel.
    bool waitForColour(const RECT& r, std::uint32_t colour, std::chrono::milliseconds timeout, std::string* first);

    bool windowManagerRunning() const;
    // Starts openbox on this display and waits until it manages windows (it
    // owns the WM_S0 selection and _NET_SUPPORTING_WM_CHECK names its live
    // check window); TearDown ends it, so later tests run bare again. Fails
    // the test when openbox is missing or does not come up.
    void startWindowManager();
    void stopWindowManager();
    std::vector<unsigned long> windowPropertyAtoms(unsigned long window, const char* name) const;
    std::vector<unsigned long> windowPropertyWindows(unsigned long window, const char* name) const;
    unsigned long atom(const char* name) const;
    void setWindowCardinals(unsigned long window, const char* name, const std::vector<long>& values);
    LegacyName legacyWindowName(unsigned long window) const;
    // Where a window's own top-left pixel stands on the screen.
    POINT windowOrigin(unsigned long window) const;
    // A window's own area on the screen (its frame, if any, left out).
    RECT windowRect(unsigned long window) const;
    std::string windowPropertyUtf8(unsigned long window, const char* name) const;
    std::vector<unsigned long> windowPropertyCardinals(unsigned long window, const char* name) const;
    bool isViewable(unsigned long window) const;

    // A plain window of our own on top of everything (override-redirect), to
    // cover and uncover other windows. Answers its id once it is mapped.
    unsigned long mapCoverWindow(const RECT& r, std::uint32_t colour);
    void destroyWindow(unsigned long window);
    // Moves the keyboard focus away from every window (to the pointer root).
    void focusPointerRoot();
    // A panel along the screen's top, `height` pixels, as a desktop's dock
    // with its strut: a window manager takes it off the work area. Answers
    // its window (the caller destroys it).
    unsigned long mapTopPanel(int height);

    // Whether the cursor the server shows now is fully transparent; empty
    // when the server or this machine cannot tell (no XFixes).
    std::optional<bool> cursorInvisible() const;

    bool numLockOn() const;
    // Toggles Num Lock through xdotool until the state is as asked.
    bool setNumLock(bool on);

private:
    bool windowManagerAlive() const;

    _XDisplay* m_dpy = nullptr;
    int m_wmPid = -1;
};

// The program itself on a 1920 x 1080 screen of the suite's own, its serial
// port 1 a SerialLine read by the test, its standard error in a file. A test
// starts it with start(); TearDown kills it if it still runs.
class ProgramFixture : public X11Fixture {
protected:
    static constexpr int kScreenW = 1920, kScreenH = 1080;
    // The client point steering puts the pointer back on.
    static constexpr POINT kCentre{283, 200};

    static void SetUpTestSuite();
    static void TearDownTestSuite();
    // The suite's server with a screen of another size (a suite's own
    // SetUpTestSuite calls it instead).
    static void StartServer(int width, int height);
    // Points DISPLAY at the suite's server, starts openbox when
    // underManager() says so, and rests the hand in the middle of the screen.
    void SetUp() override;
    void TearDown() override;
    virtual bool underManager() const { return false; }

    // Starts the program with PELMORA_COMM1=comm and PELMORA_CAPTURE0=capture,
    // its standard error in <build>/<errName>, and waits until steering is
    // armed: the window up (framed, under openbox), the pointer on kCentre.
    // An empty errName starts it with standard output and error closed.
    void start(const std::string& comm, const std::string& capture, const std::string& errName);
    // The waiting part of start(), for a program started otherwise.
    void waitArmed();
    void endProgram();
    unsigned long mainWindow();
    // A client point of the main dialog on the screen, and a client
    // rectangle, in the window's pixels at scale 1.
    POINT screenPoint(POINT client) const;
    RECT clientRect(int l, int t, int r, int b) const;
    bool pointerOnCentre() const;
    // The hand moves the pointer to a client point.
    void pushTo(POINT client);
    // What the line carried up to the marker key "m" pressed now: a test
    // presses it after a case, so what came before its letter belongs to
    // the case.
    std::string lineUpToMarker();
    bool alive();
    // The exit status, or -1 when the program did not end by itself in time.
    int waitExit(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // What the program wrote to standard error after the line that names
    // its devices at start (startLine(), its own test's business).
    std::string stderrText() const { return AfterStartLine(FileText(errPath)); }
    std::string startLine() const { return StartLineOf(FileText(errPath)); }

    SerialLine line;
    // The scale the program runs at (PELMORA_SCALE): a client point counts
    // that many of the screen's pixels.
    int programScale = 1;
    // When set, start() runs the program with this terminal as its
    // controlling terminal.
    std::string controllingTerminal;
    pid_t pid = -1;
    unsigned long main = 0;
    std::string errPath;
    // How long start() waited from the exec to the window standing mapped
    // on the screen (as xdotool, polled, first saw it).
    std::chrono::milliseconds mappedAfter{-1};
    // When the program was started, for mappedAfter (set by whoever starts it).
    std::chrono::steady_clock::time_point startedAt{};

private:
    static std::unique_ptr<PrivateXServer> s_server;
    static SIZE s_size;
    std::string m_oldDisplay;
};

}  // namespace e2e
