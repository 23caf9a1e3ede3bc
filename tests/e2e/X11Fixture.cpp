/*
 * Gives end-to-end tests a screen, a serial line and the running program. A suite starts one Xvfb;
 * SetUp points DISPLAY at it, opens a connection, starts openbox where the test wants it and
 * checks the pseudo-terminal. The test then calls start, which spawns the program and returns once
 * the pointer stands on the client centre, the sign that steering is armed. TearDown goes the
 * other way: program, window manager, connection, DISPLAY. Since other processes answer in their
 * own time, waiting is done by polling with WaitUntil instead of fixed pauses.
 */
#include "tests/e2e/X11Fixture.h"

#include "tests/support/PtySupport.h"
#include "tests/support/Spawn.h"
#include "tests/support/x11/Windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

extern char** environ;

namespace {

// The programs this suite starts name their line by its number, and the
// tests of other shards make pseudo-terminals beside them.
const bool kPtyNumbersKept = (testsupport::KeepPtyNumbersTaken(), true);

}  // namespace

namespace e2e {

// Runs the command through the shell and returns its output together with its exit code. The added
// redirection binds to the last command of a pipeline, so the error output of earlier ones is not
// collected.
CommandResult Run(const std::string& command) {
    CommandResult r;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buf[4096];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
    // pclose waits for the shell to end, so it has to come after the output was read to its end; a
    // command with much to say would otherwise block on a full pipe.
    const int st = pclose(p);
    // The status is -1 when the shell was killed by a signal or could not be waited for. A command
    // that does not exist shows as the shell's own code, 127.
    r.status = (st != -1 && WIFEXITED(st)) ? WEXITSTATUS(st) : -1;
    return r;
}

// A failure is recorded against the test but does not end it, and the result is returned either
// way.
CommandResult Xdotool(const std::string& args) {
    CommandResult r = Run("xdotool " + args);
    EXPECT_EQ(r.status, 0) << "xdotool " << args << ": " << r.output;
    return r;
}

// Empty when xdotool fails or when one of the two coordinates is missing from its output.
std::optional<POINT> PointerLocation() {
    CommandResult r = Run("xdotool getmouselocation --shell");
    if (r.status != 0) return std::nullopt;
    std::istringstream in(r.output);
    std::string line;
    std::optional<LONG> x, y;
    while (std::getline(in, line)) {
        // The output has one NAME=value per line. rfind with position 0 asks whether the line
        // begins with the text, and for X=640 substr(2) leaves 640.
        if (line.rfind("X=", 0) == 0) x = std::stol(line.substr(2));
        if (line.rfind("Y=", 0) == 0) y = std::stol(line.substr(2));
    }
    if (!x || !y) return std::nullopt;
    return POINT{*x, *y};
}

// Calls the condition again and again, about a millisecond apart, so it must be cheap enough and
// harmless to repeat. It is tested before the clock is read, so even a timeout of zero gives it a
// chance.
bool WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (pred()) return true;
        // One last test after the deadline: the thread may have slept past it while the condition
        // came true.
        if (std::chrono::steady_clock::now() >= end) return pred();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Returns the path of the picture, or an empty string when neither tool could take it. The path
// goes to the shell in single quotes, so the name must not contain one.
std::string SaveScreenshot(const std::string& name) {
#ifdef PELMORA_BINARY_DIR
    const std::filesystem::path dir = std::filesystem::path(PELMORA_BINARY_DIR) / "e2e-shots";
#else
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "e2e-shots";
#endif
    std::error_code ec;
    // The error is not looked at here; if the directory is missing, the tools below cannot write
    // and the function returns an empty string.
    std::filesystem::create_directories(dir, ec);
    const std::string path = (dir / (name + ".png")).string();
    CommandResult r = Run("import -window root '" + path + "'");
    if (r.status != 0) {
        // The second way needs xwd and convert instead of import, for machines where import does
        // not work.
        r = Run("xwd -root -silent | convert xwd:- '" + path + "'");
        if (r.status != 0) return {};
    }
    return path;
}

// ---- the program and its serial line ---------------------------------------------------

namespace {
// The programs the tests start speak the program's own language whatever
// the locale of the shell that runs the suite; a test of the English
// resources names its locale in the program's environment.
const bool g_programLocale = (setenv("LC_ALL", "C", 1), true);
}  // namespace

// Starts the program without waiting for its window; ProgramFixture::start does the waiting. The
// entries of env have the form NAME=value.
pid_t StartProgram(const std::vector<std::string>& env, const std::string& errPath,
                   const std::string& controllingTerminal) {
    testsupport::SpawnOptions o;
    o.env = env;
    o.errPath = errPath;
    // Only a start without an error file asks for closed output; with a file, the messages are
    // kept for StartLineOf and AfterStartLine.
    o.closeOutput = errPath.empty();
    o.controllingTerminal = controllingTerminal;
    return testsupport::Spawn({std::string(PELMORA_BINARY_DIR) + "/pelmora"}, o);
}

namespace {
// Decides for both functions below whether the text opens with the start line, in either of its
// forms, so that they always split it at the same place.
bool BeginsWithStartLine(const std::string& err) {
    return err.rfind("pelmora: mount ", 0) == 0 || err.rfind("pelmora: no mount", 0) == 0;
}
}  // namespace

std::string StartLineOf(const std::string& err) {
    if (!BeginsWithStartLine(err)) return {};
    // Without a line break find returns npos, and substr then gives the whole text.
    return err.substr(0, err.find('\n'));
}

std::string AfterStartLine(const std::string& err) {
    // Text that does not open with a start line is returned whole, so an early message is not
    // lost.
    if (!BeginsWithStartLine(err)) return err;
    const std::size_t nl = err.find('\n');
    return nl == std::string::npos ? std::string() : err.substr(nl + 1);
}

// Shards of the suite run side by side in one directory. The prefix keeps them from writing to the
// same file: in shard 2 err.txt becomes shard2-err.txt.
std::string OutputPath(const std::string& name) {
    const char* shard = std::getenv("GTEST_SHARD_INDEX");
    return std::string(PELMORA_BINARY_DIR) + "/" + (shard ? std::string("shard") + shard + "-" : std::string()) + name;
}

// A file that cannot be opened reads as empty text, the same as a file without content.
std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> Lines(const std::string& text) {
    // Cuts the clock times that change from run to run, so lines can be compared as a whole:
    // "repeated at 12:34:56)" becomes "repeated)". The pattern includes the closing parenthesis,
    // so a time elsewhere in a line stays.
    static const std::regex times(R"( (at [0-9:]{8}|from [0-9:]{8} to [0-9:]{8})\))");
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(std::regex_replace(line, times, ")"));
    return out;
}

std::string Shown(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F)
            out.push_back(static_cast<char>(c));
        else
            out += "\\x" + std::to_string(c);
    }
    return out;
}

// An empty result means the two states are equal. Otherwise each difference is named with this
// state's value first and the other's after the slash.
std::string TerminalState::differs(const TerminalState& o) const {
    std::ostringstream d;
    if (t.c_iflag != o.t.c_iflag) d << " c_iflag " << std::oct << t.c_iflag << " / " << o.t.c_iflag;
    if (t.c_oflag != o.t.c_oflag) d << " c_oflag " << std::oct << t.c_oflag << " / " << o.t.c_oflag;
    if (t.c_cflag != o.t.c_cflag) d << " c_cflag " << std::oct << t.c_cflag << " / " << o.t.c_cflag;
    if (t.c_lflag != o.t.c_lflag) d << " c_lflag " << std::oct << t.c_lflag << " / " << o.t.c_lflag;
    if (!std::equal(std::begin(t.c_cc), std::end(t.c_cc), std::begin(o.t.c_cc))) d << " c_cc";
    // std::dec is needed here and below because std::oct stays in force on the stream once a flag
    // line above has used it.
    if (cfgetospeed(&t) != cfgetospeed(&o.t))
        d << std::dec << " speed " << cfgetospeed(&t) << " / " << cfgetospeed(&o.t);
    if (exclusive != o.exclusive) d << std::dec << " TIOCGEXCL " << exclusive << " / " << o.exclusive;
    return d.str();
}

// On Linux the master side reports the settings of its slave. Exclusive mode is asked of the
// slave, the side that the program opens.
TerminalState StateOf(const SerialLine& l) {
    TerminalState s;
    EXPECT_EQ(tcgetattr(l.master(), &s.t), 0);
    EXPECT_EQ(ioctl(l.heldSlave(), TIOCGEXCL, &s.exclusive), 0);
    return s;
}

SerialLine::SerialLine() {
    // If no pair can be opened, m_link stays empty and ready() answers false, which
    // ProgramFixture::SetUp turns into a failure.
    if (!open()) return;
    m_link = m_dir / "comm1";
    std::filesystem::create_symlink(m_pty->slave(), m_link);
}

SerialLine::~SerialLine() {
    m_unplugged.clear();
    m_pty.reset();
}

bool SerialLine::open() {
    try {
        auto pty = std::make_unique<testsupport::Pty>();
        // Held so that the program's close cannot hang the line up under
        // bytes still to be read.
        pty->holdSlave();
        // Stored only after holdSlave has succeeded, so m_pty is either a pair with its slave held
        // or what it was before.
        m_pty = std::move(pty);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool SerialLine::ready() const { return master() >= 0 && heldSlave() >= 0 && !m_link.empty(); }

const std::string& SerialLine::slave() const {
    // The function returns a reference, so the empty answer has to be an object that outlives the
    // call.
    static const std::string none;
    return m_pty ? m_pty->slave() : none;
}

int SerialLine::master() const { return m_pty ? m_pty->master() : -1; }
int SerialLine::heldSlave() const { return m_pty ? m_pty->heldSlave() : -1; }

// Hangs up the terminal but leaves the link pointing at the old device, so the program's path
// still names a line that is gone.
void SerialLine::unplug() {
    if (m_pty) m_pty->hangUp();
}

// Plays a device that comes back under another name: the old pair is hung up, a new one is opened,
// and the same link is turned to it.
bool SerialLine::replug() {
    unplug();
    // The old pair is put aside until the destructor instead of being destroyed here. The move
    // leaves m_pty null; if open then fails, the accessors fall back to -1 and to empty text.
    if (m_pty) m_unplugged.push_back(std::move(m_pty));
    if (!open()) return false;
    pointLinkAtSlave();
    return ready();
}

void SerialLine::restoreLink() {
    std::error_code ec;
    // Clears whatever stands at the path, even a directory, over which the rename in pointLinkAt
    // would fail.
    std::filesystem::remove_all(m_link, ec);
    pointLinkAtSlave();
}

void SerialLine::pointLinkAt(const std::string& target) {
    // A new link beside the old one, renamed over it: the path never stands
    // empty for the program to find.
    const std::string fresh = m_link + ".new";
    std::error_code ec;
    // A link left over from an earlier attempt would make create_symlink fail.
    std::filesystem::remove(fresh, ec);
    std::filesystem::create_symlink(target, fresh, ec);
    if (!ec) std::filesystem::rename(fresh, m_link, ec);
    EXPECT_FALSE(ec) << "pointing " << m_link << " at " << target << ": " << ec.message();
}

// Returns 0 or the errno of the step that failed, so a test can tell a missing right from a
// hang-up that worked; the ioctl needs administrator rights. O_NOCTTY keeps the terminal from
// becoming the test's own controlling terminal, and O_NONBLOCK keeps the open from waiting.
int SerialLine::hangUpKeepingTheDevice() {
    const int fd = ::open(slave().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno;
    // errno is saved at once, because the close that follows may change it.
    const int rc = ioctl(fd, TIOCVHANGUP) == 0 ? 0 : errno;
    ::close(fd);
    if (rc == 0) {
        // The held descriptor went with the others; a fresh one keeps the
        // number taken.
        try {
            m_pty->reholdSlave();
        } catch (const std::exception&) {
        }
    }
    return rc;
}

void SerialLine::pointLinkAtSlave() { pointLinkAt(slave()); }

std::string SerialLine::readFor(std::chrono::milliseconds window) {
    return m_pty ? m_pty->readFor(window) : std::string();
}

std::string SerialLine::readUpTo(char marker, std::chrono::milliseconds deadline) {
    return m_pty ? m_pty->readUpTo(marker, deadline) : std::string("<timeout>");
}

// ---- a private server ------------------------------------------------------------------

PrivateXServer::PrivateXServer(int width, int height) {
    int fds[2];
    // Both ends close on exec, so the server inherits nothing but the copy made for it below.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipe for Xvfb's display number";
        return;
    }
    // Xvfb writes the display number it took to the descriptor it is given.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Duplicating the write end to descriptor 3 also drops its close-on-exec flag, so this one
    // survives into Xvfb; the 3 must match the argument after -displayfd.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // With -displayfd the server picks a free display number itself, so parallel shards do not
    // compete for one. -noreset keeps it from starting afresh when its last client leaves, which
    // happens between tests.
    std::vector<std::string> args{"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"};
    std::vector<char*> argv;
    // The pointers lead into the strings of args, so args must neither change nor go away before
    // the spawn.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent gives up its write end. Only then does read report the end of the pipe when Xvfb
    // dies, and the loop below can stop early.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        ADD_FAILURE() << "cannot start Xvfb (scripts/deps installs it)";
        return;
    }
    // Kept before the waiting starts, so the destructor ends the server even when one of the
    // checks below gives up.
    m_pid = pid;
    std::string number;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Reads until the line break, since the number may come in pieces. Each poll lasts at most 100
    // ms, so the deadline is looked at regularly.
    while (std::chrono::steady_clock::now() < end && number.find('\n') == std::string::npos) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 100) == 1) {
            char buf[32];
            const ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0) break;
            number.append(buf, static_cast<std::size_t>(n));
        }
    }
    close(fds[0]);
    // Keeps the digits only: "99" with its line break becomes "99", and the name becomes ":99".
    number.erase(std::remove_if(number.begin(), number.end(), [](char c) { return c < '0' || c > '9'; }), number.end());
    if (number.empty()) {
        ADD_FAILURE() << "Xvfb gave no display number within 10 s";
        return;
    }
    const std::string name = ":" + number;
    // The number alone is not taken as proof that clients are served: a connection is tried until
    // one opens.
    const bool answers = WaitUntil([&] {
        Display* d = XOpenDisplay(name.c_str());
        if (d) XCloseDisplay(d);
        return d != nullptr;
    });
    if (!answers) {
        ADD_FAILURE() << "Xvfb on " << name << " does not answer";
        return;
    }
    // Set last, so a name that is not empty means a server that has answered.
    // ProgramFixture::SetUp relies on that.
    m_name = name;
}

PrivateXServer::~PrivateXServer() { testsupport::EndProcess(m_pid, SIGTERM, std::chrono::seconds(5)); }

// ---- fixture ----------------------------------------------------------------------

void X11Fixture::SetUp() {
    const char* name = std::getenv("DISPLAY");
    // A missing display skips the test, while a display that is named but cannot be opened fails
    // it.
    if (!name || !*name) GTEST_SKIP() << "DISPLAY is not set; run under scripts/with-xvfb";
    m_dpy = XOpenDisplay(name);
    ASSERT_NE(m_dpy, nullptr) << "cannot open display " << name;
    // Tests read other clients' windows, which may go at any moment; Xlib's
    // default handler would end the whole run for such a read.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
}

void X11Fixture::TearDown() {
    // Comes before the display is closed, because it still deletes a root property over this
    // connection.
    stopWindowManager();
    if (m_dpy) XCloseDisplay(m_dpy);
    m_dpy = nullptr;
}

int X11Fixture::screenWidth() const { return DisplayWidth(m_dpy, DefaultScreen(m_dpy)); }
int X11Fixture::screenHeight() const { return DisplayHeight(m_dpy, DefaultScreen(m_dpy)); }

// Right and bottom are exclusive: a rectangle from 10 to 30 is 20 pixels wide.
std::vector<std::uint32_t> X11Fixture::rootPixels(const RECT& r) const {
    return testsupport::RootPixels(m_dpy, r.left, r.top, r.right - r.left, r.bottom - r.top);
}

std::optional<std::uint32_t> X11Fixture::rootPixel(int x, int y) const { return testsupport::RootPixel(m_dpy, x, y); }

// Waits until the whole rectangle has the colour. `first` receives what the last unsuccessful look
// found, so it is worth reading only when the result is false.
bool X11Fixture::waitForColour(const RECT& r, std::uint32_t colour, std::chrono::milliseconds timeout,
                               std::string* first) {
    std::string diff;
    const bool ok = WaitUntil(
        [&] {
            auto px = rootPixels(r);
            const int w = r.right - r.left;
            if (px.empty()) {
                diff = "screen not readable";
                return false;
            }
            for (std::size_t i = 0; i < px.size(); ++i)
                if (px[i] != colour) {
                    char buf[128];
                    // Turns the index back into a screen position, row by row: with left 10, top
                    // 20 and width 100, index 250 is pixel (60,22).
                    std::snprintf(buf, sizeof buf, "pixel (%ld,%ld) is %06X, want %06X",
                                  static_cast<long>(r.left + static_cast<long>(i) % w),
                                  static_cast<long>(r.top + static_cast<long>(i) / w), px[i], colour);
                    diff = buf;
                    return false;
                }
            return true;
        },
        timeout);
    if (first) *first = diff;
    return ok;
}

namespace {

// Reads a property as raw bytes and gives its format and item count. A missing property, or one of
// another type, yields no bytes and a count of 0. The length is asked for in units of 32 bits, so
// 1 << 20 allows 4 MiB.
std::vector<unsigned char> RawProperty(Display* dpy, Window w, const char* name, Atom type, int* format,
                                       unsigned long* count) {
    std::vector<unsigned char> out;
    Atom actual = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    *count = 0;
    *format = 0;
    if (XGetWindowProperty(dpy, w, XInternAtom(dpy, name, False), 0, 1 << 20, False, type, &actual, format, count,
                           &after, &data) != Success ||
        !data)
        return out;
    // For a property of another type, Xlib succeeds and reports the real type, so the type has to
    // be compared here.
    if (actual == type) {
        // Xlib delivers 32-bit items as longs: on a 64-bit host three items take 24 bytes, not 12.
        // The other formats take 1 or 2 bytes an item.
        const std::size_t unit = *format == 32 ? sizeof(long) : static_cast<std::size_t>(*format / 8);
        out.assign(data, data + unit * *count);
    } else {
        *count = 0;
    }
    XFree(data);
    return out;
}

// A property of 32-bit items (atoms, windows, cardinals); empty when it is
// missing or of another type or format.
std::vector<unsigned long> Property32(Display* dpy, Window w, const char* name, Atom type) {
    int format = 0;
    unsigned long count = 0;
    auto raw = RawProperty(dpy, w, name, type, &format, &count);
    std::vector<unsigned long> out;
    // A missing property has format 0 and ends here too.
    if (format != 32) return out;
    // Xlib hands 32-bit items as longs, sign-extended on 64-bit hosts.
    const auto* longs = reinterpret_cast<const unsigned long*>(raw.data());
    // The mask takes the sign extension off again: 0xFFFFFFFF80000000 becomes 0x80000000.
    for (unsigned long i = 0; i < count; ++i) out.push_back(longs[i] & 0xFFFFFFFFul);
    return out;
}

}  // namespace

// Looks only for the property on the root window, which can outlast its window manager;
// windowManagerAlive is the stricter test.
bool X11Fixture::windowManagerRunning() const {
    int format = 0;
    unsigned long count = 0;
    auto raw = RawProperty(m_dpy, DefaultRootWindow(m_dpy), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, &format, &count);
    return count > 0;
}

// Asks for three signs in turn: an owner of the window manager selection of screen 0, a check
// window named on the root, and that window naming itself.
bool X11Fixture::windowManagerAlive() const {
    XSync(m_dpy, False);
    if (XGetSelectionOwner(m_dpy, XInternAtom(m_dpy, "WM_S0", False)) == 0) return false;
    auto check = windowPropertyWindows(DefaultRootWindow(m_dpy), "_NET_SUPPORTING_WM_CHECK");
    if (check.empty()) return false;
    // The check window names itself once the window manager set it up; one
    // left behind by a window manager that died is gone, which Xlib reports
    // as an error we only want to hear about.
    static bool s_failed;
    // The error handler is a plain function pointer, so its lambda can capture nothing and the
    // flag has to be static. It is reset on each call, since the last one may have left it set.
    s_failed = false;
    XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) {
        s_failed = true;
        return 0;
    });
    auto self = windowPropertyWindows(check[0], "_NET_SUPPORTING_WM_CHECK");
    // Brings in errors still on their way before the previous handler is put back; later they
    // would reach the wrong one.
    XSync(m_dpy, False);
    XSetErrorHandler(previous);
    return !s_failed && !self.empty() && self[0] == check[0];
}

// Returns once openbox has been seen to manage a window. The assertions return from this function
// only, so callers check HasFatalFailure, as ProgramFixture::SetUp does.
void X11Fixture::startWindowManager() {
    ASSERT_EQ(m_wmPid, -1) << "a window manager of this test runs already";
    ASSERT_FALSE(windowManagerRunning()) << "another window manager runs on this display";
    const std::string log =
        std::filesystem::temp_directory_path() / ("pelmora-openbox-" + std::to_string(getpid()) + ".log");
    testsupport::SpawnOptions o;
    o.errPath = log;
    o.outToErr = true;
    o.searchPath = true;
    const pid_t pid = testsupport::Spawn({"openbox", "--sm-disable"}, o);
    ASSERT_GT(pid, 0) << "cannot start openbox (scripts/deps installs it)";
    // Stored at once, so TearDown ends openbox even when an assertion below fails.
    m_wmPid = pid;
    const bool up = WaitUntil(
        [&] {
            int status = 0;
            // If openbox has ended, waitpid collects it, and the wait stops early with true. The
            // -1 left in m_wmPid is what tells this case from success, so it is checked before
            // `up`.
            if (waitpid(m_wmPid, &status, WNOHANG) == m_wmPid) {
                m_wmPid = -1;
                return true;
            }
            return windowManagerAlive();
        },
        std::chrono::seconds(15));
    ASSERT_NE(m_wmPid, -1) << "openbox ended at start; see " << log;
    ASSERT_TRUE(up) << "openbox did not take over the display; see " << log;

    // It announces itself before it has set up to manage windows, and a map
    // request that comes in meanwhile may go unanswered: map a probe window
    // until one is managed.
    Window probe = XCreateSimpleWindow(m_dpy, DefaultRootWindow(m_dpy), 0, 0, 1, 1, 0, 0, 0);
    auto managed = [&] {
        auto list = windowPropertyWindows(DefaultRootWindow(m_dpy), "_NET_CLIENT_LIST");
        return std::find(list.begin(), list.end(), probe) != list.end();
    };
    bool manages = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!manages && std::chrono::steady_clock::now() < end) {
        // A map request that went unanswered is not repeated by the server, so each round unmaps
        // the window and asks afresh, then gives openbox half a second.
        XUnmapWindow(m_dpy, probe);
        XMapWindow(m_dpy, probe);
        XSync(m_dpy, False);
        manages = WaitUntil(managed, std::chrono::milliseconds(500));
    }
    // The probe is removed before the result is asserted, because a failing assertion leaves the
    // function. The wait after it lets the client list drop the probe, so a test does not meet it
    // there.
    XDestroyWindow(m_dpy, probe);
    XSync(m_dpy, False);
    WaitUntil([&] { return !managed(); }, std::chrono::seconds(5));
    ASSERT_TRUE(manages) << "openbox does not manage windows; see " << log;
}

void X11Fixture::stopWindowManager() {
    // Covers a test that never started one, where the pid is still -1.
    if (m_wmPid <= 0) return;
    testsupport::EndProcess(m_wmPid, SIGTERM, std::chrono::seconds(10));
    m_wmPid = -1;
    // A window manager killed hard leaves its root properties behind.
    if (m_dpy) {
        // Without this, startWindowManager in the next test on the same server would find the
        // property and refuse to start.
        XDeleteProperty(m_dpy, DefaultRootWindow(m_dpy), XInternAtom(m_dpy, "_NET_SUPPORTING_WM_CHECK", False));
        XSync(m_dpy, False);
    }
}

unsigned long X11Fixture::atom(const char* name) const { return XInternAtom(m_dpy, name, False); }

void X11Fixture::setWindowCardinals(unsigned long window, const char* name, const std::vector<long>& values) {
    // Format 32 means an array of long to Xlib, whatever the size of a long; hence the vector of
    // long instead of a 32-bit type.
    XChangeProperty(m_dpy, window, XInternAtom(m_dpy, name, False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(values.data()), static_cast<int>(values.size()));
    XSync(m_dpy, False);
}

// Reads the old WM_NAME property three ways: the name of its encoding, its bytes as stored, and
// its text as UTF-8. Fields that could not be read stay as LegacyName makes them.
LegacyName X11Fixture::legacyWindowName(unsigned long window) const {
    LegacyName out;
    XTextProperty prop{};
    if (!XGetWMName(m_dpy, window, &prop) || !prop.value) return out;
    if (char* encoding = XGetAtomName(m_dpy, prop.encoding)) {
        out.encoding = encoding;
        XFree(encoding);
    }
    out.raw.assign(reinterpret_cast<const char*>(prop.value), prop.nitems);
    char** list = nullptr;
    int n = 0;
    // A positive result counts characters that could not be converted and still comes with a list;
    // only negative values are errors.
    if (Xutf8TextPropertyToTextList(m_dpy, &prop, &list, &n) >= Success && list) {
        if (n > 0) out.text = list[0];
        XFreeStringList(list);
    }
    XFree(prop.value);
    return out;
}

// A window that is gone gives 0,0, the same answer as a window in the corner of the screen.
POINT X11Fixture::windowOrigin(unsigned long window) const {
    const auto g = testsupport::GeometryOf(m_dpy, window);
    return g ? POINT{g->x, g->y} : POINT{0, 0};
}

// A window that is gone gives an empty rectangle. Right and bottom lie one past the last pixel.
RECT X11Fixture::windowRect(unsigned long window) const {
    const auto g = testsupport::GeometryOf(m_dpy, window);
    return g ? RECT{g->x, g->y, g->x + g->width, g->y + g->height} : RECT{0, 0, 0, 0};
}

std::vector<unsigned long> X11Fixture::windowPropertyAtoms(unsigned long window, const char* name) const {
    return Property32(m_dpy, window, name, XA_ATOM);
}

std::vector<unsigned long> X11Fixture::windowPropertyWindows(unsigned long window, const char* name) const {
    return Property32(m_dpy, window, name, XA_WINDOW);
}

std::string X11Fixture::windowPropertyUtf8(unsigned long window, const char* name) const {
    int format = 0;
    unsigned long count = 0;
    // The type is part of the question: a property of the same name stored as plain STRING comes
    // back empty.
    auto raw = RawProperty(m_dpy, window, name, XInternAtom(m_dpy, "UTF8_STRING", False), &format, &count);
    return std::string(raw.begin(), raw.end());
}

std::vector<unsigned long> X11Fixture::windowPropertyCardinals(unsigned long window, const char* name) const {
    return Property32(m_dpy, window, name, XA_CARDINAL);
}

// Viewable means that the window and its ancestors are mapped. For a window that has gone, the
// call fails and the answer is false, since SetUp's error handler keeps Xlib from ending the run.
bool X11Fixture::isViewable(unsigned long window) const {
    XWindowAttributes a{};
    return XGetWindowAttributes(m_dpy, window, &a) && a.map_state == IsViewable;
}

// Puts a plain window over part of the screen; the caller removes it with destroyWindow.
unsigned long X11Fixture::mapCoverWindow(const RECT& r, std::uint32_t colour) {
    XSetWindowAttributes a{};
    // Keeps a window manager from framing or moving it, so it covers exactly the rectangle asked
    // for.
    a.override_redirect = True;
    a.background_pixel = colour;  // a 24-bit TrueColor screen takes 0xRRGGBB as is
    a.event_mask = StructureNotifyMask;
    Window w = XCreateWindow(m_dpy, DefaultRootWindow(m_dpy), r.left, r.top, static_cast<unsigned>(r.right - r.left),
                             static_cast<unsigned>(r.bottom - r.top), 0, CopyFromParent, InputOutput, CopyFromParent,
                             CWOverrideRedirect | CWBackPixel | CWEventMask, &a);
    XMapRaised(m_dpy, w);
    XSync(m_dpy, False);
    const bool mapped = WaitUntil([&] { return isViewable(w); }, std::chrono::seconds(5));
    EXPECT_TRUE(mapped) << "cover window never mapped";
    return w;
}

void X11Fixture::destroyWindow(unsigned long window) {
    XDestroyWindow(m_dpy, window);
    XSync(m_dpy, False);
}

void X11Fixture::focusPointerRoot() {
    // With PointerRoot no window holds the keyboard focus; keys go by where the pointer is.
    XSetInputFocus(m_dpy, PointerRoot, RevertToPointerRoot, CurrentTime);
    XSync(m_dpy, False);
}

// Maps a bar across the top as a desktop panel would. The properties are set before mapping,
// because a window manager reads them when the window is mapped. The caller destroys the window.
unsigned long X11Fixture::mapTopPanel(int height) {
    XSetWindowAttributes a{};
    a.background_pixel = 0x303030;
    const Window panel = XCreateWindow(m_dpy, DefaultRootWindow(m_dpy), 0, 0, static_cast<unsigned>(screenWidth()),
                                       static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                                       CWBackPixel, &a);
    Atom dock = atom("_NET_WM_WINDOW_TYPE_DOCK");
    XChangeProperty(m_dpy, panel, atom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&dock), 1);
    // The four numbers are left, right, top and bottom: {0, 0, 30, 0} reserves 30 pixels at the
    // top.
    long strut[4] = {0, 0, height, 0};
    XChangeProperty(m_dpy, panel, atom("_NET_WM_STRUT"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(strut), 4);
    // Where it asks to be, not where a window manager would place it.
    XSizeHints* at = XAllocSizeHints();
    at->flags = USPosition | PPosition;
    XSetWMNormalHints(m_dpy, panel, at);
    XFree(at);
    XMapWindow(m_dpy, panel);
    XSync(m_dpy, False);
    return panel;
}

// Empty means that it could not be found out, which a test must not take for a visible cursor.
std::optional<bool> X11Fixture::cursorInvisible() const {
    // Looked up at run time so the tests need no extra link library.
    static void* lib = dlopen("libXfixes.so.3", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return std::nullopt;
    using QueryExtension = Bool (*)(Display*, int*, int*);
    using QueryVersion = Status (*)(Display*, int*, int*);
    using GetCursorImage = XFixesCursorImage* (*)(Display*);
    auto query = reinterpret_cast<QueryExtension>(dlsym(lib, "XFixesQueryExtension"));
    auto version = reinterpret_cast<QueryVersion>(dlsym(lib, "XFixesQueryVersion"));
    auto get = reinterpret_cast<GetCursorImage>(dlsym(lib, "XFixesGetCursorImage"));
    int ev = 0, err = 0, major = 4, minor = 0;
    // The extension expects a client to state its version before other requests, so version is
    // called ahead of get.
    if (!query || !version || !get || !query(m_dpy, &ev, &err) || !version(m_dpy, &major, &minor)) return std::nullopt;
    XFixesCursorImage* img = get(m_dpy);
    if (!img) return std::nullopt;
    bool invisible = true;
    // Each element is one pixel with its opacity in the top byte. A single pixel that is not fully
    // transparent makes the cursor count as visible.
    for (int i = 0; i < img->width * img->height; ++i)
        if ((img->pixels[i] >> 24) & 0xFF) invisible = false;
    XFree(img);
    return invisible;
}

// Which modifier bit stands for Num Lock depends on the keyboard map, so it is looked up first and
// then tested in the state that the pointer query returns.
bool X11Fixture::numLockOn() const {
    KeyCode numLock = XKeysymToKeycode(m_dpy, XK_Num_Lock);
    unsigned int mask = 0;
    if (XModifierKeymap* map = XGetModifierMapping(m_dpy)) {
        // The map has eight rows of max_keypermod key codes, one row per modifier: found in row 4,
        // the mask is 1 << 4 = 16. Unused places hold 0, so a keyboard without the key, where
        // numLock is 0, must not be compared.
        for (int mod = 0; mod < 8; ++mod)
            for (int k = 0; k < map->max_keypermod; ++k)
                if (numLock && map->modifiermap[mod * map->max_keypermod + k] == numLock) mask = 1u << mod;
        XFreeModifiermap(map);
    }
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int state = 0;
    XQueryPointer(m_dpy, DefaultRootWindow(m_dpy), &root, &child, &rx, &ry, &wx, &wy, &state);
    return mask && (state & mask);
}

bool X11Fixture::setNumLock(bool on) {
    // The key toggles, so it is pressed only when the state is the wrong one.
    if (numLockOn() == on) return true;
    Xdotool("key Num_Lock");
    return WaitUntil([&] { return numLockOn() == on; }, std::chrono::seconds(5));
}

// ---- the program on a screen of its own -------------------------------------------------

std::unique_ptr<PrivateXServer> ProgramFixture::s_server;
// Size of the server in s_server; StartServer sets the two together, and SetUp checks the real
// screen against it.
SIZE ProgramFixture::s_size{0, 0};

void ProgramFixture::SetUpTestSuite() { StartServer(kScreenW, kScreenH); }
void ProgramFixture::TearDownTestSuite() { s_server.reset(); }

// Replaces the suite's server. Programs and connections of the old one must be gone by then.
void ProgramFixture::StartServer(int width, int height) {
    s_server = std::make_unique<PrivateXServer>(width, height);
    s_size = SIZE{width, height};
}

void ProgramFixture::SetUp() {
    ASSERT_TRUE(s_server && !s_server->name().empty()) << "no private " << s_size.cx << " x " << s_size.cy << " server";
    const char* old = std::getenv("DISPLAY");
    // An unset DISPLAY is remembered as an empty string, and TearDown then unsets it again.
    m_oldDisplay = old ? old : "";
    setenv("DISPLAY", s_server->name().c_str(), 1);
    X11Fixture::SetUp();
    // A failed assertion inside the base class leaves only that function, so the failure has to be
    // asked for here before going on.
    if (HasFatalFailure()) return;
    ASSERT_EQ(screenWidth(), s_size.cx);
    ASSERT_EQ(screenHeight(), s_size.cy);
    if (underManager()) startWindowManager();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(line.ready()) << "no pseudo-terminal";
    // The hand rests in the middle of the screen, as after a start.
    Xdotool("mousemove " + std::to_string(s_size.cx / 2) + " " + std::to_string(s_size.cy / 2));
}

void ProgramFixture::TearDown() {
    // The program is ended while its display still exists, so it does not write errors about a
    // lost connection.
    endProgram();
    X11Fixture::TearDown();
    if (m_oldDisplay.empty())
        unsetenv("DISPLAY");
    else
        setenv("DISPLAY", m_oldDisplay.c_str(), 1);
}

// Starts the program on the given line and camera and returns when it is ready to steer. With an
// empty errName no messages are kept, and stderrText has nothing to show.
void ProgramFixture::start(const std::string& comm, const std::string& capture, const std::string& errName) {
    errPath = errName.empty() ? std::string() : OutputPath(errName);
    // Taken before the spawn, so mappedAfter includes the time the process needs to start.
    startedAt = std::chrono::steady_clock::now();
    pid = StartProgram({"PELMORA_CAPTURE0=" + capture, "PELMORA_COMM1=" + comm}, errPath, controllingTerminal);
    ASSERT_GT(pid, 0) << "the program did not start";
    waitArmed();
}

void ProgramFixture::waitArmed() {
    using std::chrono::seconds;
    // Waits in three stages: for the window, for its frame where a window manager runs, and for
    // the pointer on the centre. startWith in SettingsFixture ends here as well; startedAt has to
    // be set before the call.
    ASSERT_TRUE(WaitUntil([&] { return mainWindow() != 0; }, seconds(10))) << "no window titled Pelmora";
    mappedAfter = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - startedAt);
    // Has to be set before the waits below, because the frame test and screenPoint both use it.
    main = mainWindow();
    if (underManager()) {
        ASSERT_TRUE(WaitUntil(
            [&] {
                const auto f = windowPropertyCardinals(main, "_NET_FRAME_EXTENTS");
                // The extents are left, right, top and bottom; a top above 0 is the title bar.
                // Framing moves the client area, so the centre is looked for only afterwards.
                return f.size() == 4 && f[2] > 0;
            },
            seconds(5)))
            << "openbox gave no frame";
    }
    ASSERT_TRUE(WaitUntil([&] { return pointerOnCentre(); }, seconds(10)))
        << "the pointer never stood on the client centre; stderr: " << stderrText();
}

void ProgramFixture::endProgram() {
    testsupport::EndProcess(pid, SIGKILL);
    // Forgets the pid, which the system may give to another process later.
    pid = -1;
}

unsigned long ProgramFixture::mainWindow() { return testsupport::FindWindowByTitle(display(), "Pelmora"); }

// Scales a point in client units and adds the window's origin: with origin (100,50) and scale 2,
// client (10,20) is screen (120,90).
POINT ProgramFixture::screenPoint(POINT client) const {
    const POINT o = windowOrigin(main);
    return POINT{o.x + programScale * client.x, o.y + programScale * client.y};
}

RECT ProgramFixture::clientRect(int l, int t, int r, int b) const {
    const POINT o = windowOrigin(main);
    const int s = programScale;
    return RECT{o.x + s * l, o.y + s * t, o.x + s * r, o.y + s * b};
}

// Compares exactly, without tolerance. It runs xdotool each time, so a look costs a process start.
bool ProgramFixture::pointerOnCentre() const {
    const auto p = PointerLocation();
    const POINT c = screenPoint(kCentre);
    return p && p->x == c.x && p->y == c.y;
}

void ProgramFixture::pushTo(POINT client) {
    const POINT s = screenPoint(client);
    // The two dashes end the options, so a negative coordinate is not read as one.
    Xdotool("mousemove -- " + std::to_string(s.x) + " " + std::to_string(s.y));
}

// The program sends a pressed key as an upper-case letter, so M marks the end of what was sent
// before it. M is not among the steering letters R, F, H and L and cannot be mistaken for one.
std::string ProgramFixture::lineUpToMarker() {
    Xdotool("key m");
    return line.readUpTo('M');
}

// If the program has ended, this call collects its exit status, and waitExit cannot get it any
// more. A test that needs the status should call waitExit alone.
bool ProgramFixture::alive() { return pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0; }

// Returns the exit code, or -1 for a timeout or a death by signal. After a timeout pid is kept, so
// TearDown still ends the program.
int ProgramFixture::waitExit(std::chrono::milliseconds timeout) {
    const auto status = testsupport::WaitExit(pid, timeout);
    if (!status) return -1;
    pid = -1;
    return WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

}  // namespace e2e
