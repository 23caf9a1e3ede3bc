// Serial faults met by the program itself on a 1920 x 1080 X screen, driven
// with xdotool: the adapter unplugged while the program runs and a device
// back at the same path, a port another program holds, and paths that are
// no terminal. Each fault must be told once on standard error, in one line
// that names the path and the reason; further refusals of the same kind are
// counted into the summary at exit; the window keeps working throughout.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/X11Fixture.h"

using namespace std::chrono_literals;

namespace {

constexpr std::uint32_t kFace = 0xD4D0C8;
constexpr std::uint32_t kMenuHighlight = 0x0A246A;

enum class Manager { None, Openbox };

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class SerialFaultsE2E : public e2e::ProgramFixture {
protected:
    void start(const std::string& comm, const std::string& capture) {
        ProgramFixture::start(comm, capture, "e2e-serial-faults-stderr.txt");
    }
    // The hand pushes the pointer to a client point; the next tick puts it
    // back on the centre.
    void pushAndWait(POINT client) {
        pushTo(client);
        EXPECT_TRUE(e2e::WaitUntil([&] { return pointerOnCentre(); }, 10s)) << "not re-centred";
    }

    // Opens the system menu with a right click where the pointer rests and
    // closes it with Escape. The program takes its input in order, so once
    // the menu has come and gone every key and push sent before has been
    // handled.
    void settle() {
        const RECT menu = clientRect(kCentre.x, kCentre.y, kCentre.x + 220, kCentre.y + 30);
        e2e::Xdotool("click 3");
        EXPECT_TRUE(e2e::WaitUntil([&] { return highlighted(menu) > 500; }, 10s)) << "the system menu did not open";
        e2e::Xdotool("key Escape");
        EXPECT_TRUE(e2e::WaitUntil([&] { return highlighted(menu) == 0; }, 10s)) << "the system menu did not close";
    }
    int highlighted(const RECT& r) const {
        int n = 0;
        for (std::uint32_t p : rootPixels(r))
            if (p == kMenuHighlight) ++n;
        return n;
    }

    // Waits for the first line on standard error.
    std::vector<std::string> firstReport() {
        e2e::WaitUntil([&] { return !Lines(stderrText()).empty(); }, 10s);
        return Lines(stderrText());
    }

    // Escape goes out on the line and ends the program with status 0. Its
    // standard error then holds the line told by the key relay and, written
    // at exit, the count of its repeats: the same failure without where it
    // happened, "(repeated N times)" after it.
    void escapeEndsWithSummary(const std::string& told, std::size_t repeats) {
        e2e::Xdotool("key Escape");
        EXPECT_EQ(line.readUpTo('\x1B'), "");
        EXPECT_EQ(waitExit(), 0);
        const std::string where = "pelmora: key relay: ";
        ASSERT_EQ(told.rfind(where, 0), 0u) << told;
        const std::vector<std::string> expected{
            told, "pelmora: " + told.substr(where.size()) + " (repeated " + std::to_string(repeats) + " times)"};
        EXPECT_EQ(Lines(stderrText()), expected) << "every refused command counted, once at exit";
    }
};

// ---- the adapter unplugged and plugged back ---------------------------------------------

class SerialUnplugE2E : public SerialFaultsE2E, public ::testing::WithParamInterface<Manager> {
protected:
    bool underManager() const override { return GetParam() == Manager::Openbox; }
    // Whether the preview shows a new picture within the deadline.
    bool previewMoves() {
        const RECT preview = clientRect(0, 0, 640, 480);
        const std::vector<std::uint32_t> first = rootPixels(preview);
        return !first.empty() && e2e::WaitUntil([&] { return rootPixels(preview) != first; }, 10s);
    }
};

TEST_P(SerialUnplugE2E, TheLossIsToldOnceTheWindowWorksOnAndTheDeviceBackAtThePathTakesTheNextCommands) {
    start(line.link(), "lavfi:testsrc2=size=640x480:rate=25");
    if (HasFatalFailure()) return;
    e2e::Xdotool("key a b");
    pushAndWait({600, 200});
    ASSERT_EQ(lineUpToMarker(), "ABR") << "before the unplug";

    line.unplug();
    e2e::Xdotool("key c");
    const std::vector<std::string> report = firstReport();
    ASSERT_EQ(report.size(), 1u) << stderrText();
    const std::string& told = report[0];
    // Where it happened, what went away and why, and why it is not back.
    EXPECT_EQ(told.rfind("pelmora: key relay: ", 0), 0u) << told;
    const std::vector<std::string> parts{"serial port 1", line.link() + " (" + line.slave() + ")", "went away",
                                         "hangup", "No such file or directory"};
    for (const std::string& part : parts)
        EXPECT_TRUE(Contains(told, part)) << "no \"" << part << "\" in: " << told;

    // More keys and pushes while it is gone: refused alike, counted, not told again.
    e2e::Xdotool("key d e");
    const std::vector<POINT> pushes{{600, 200}, {40, 200}, {383, 60}};
    for (POINT p : pushes) pushAndWait(p);
    settle();
    EXPECT_EQ(Lines(stderrText()), report) << "told once, not once a command";
    const std::size_t refusedAfterFirst = 2 + pushes.size();

    // The window still works: the preview moves on, and the face comes back
    // after a window covered it.
    EXPECT_TRUE(previewMoves()) << "the preview stands still after the unplug";
    const RECT face = clientRect(10, 482, 20, 492);
    std::string diff;
    const unsigned long cover = mapCoverWindow(clientRect(0, 470, 300, 590), 0xFF00FF);
    EXPECT_TRUE(waitForColour(face, 0xFF00FF, 5s, &diff)) << "not covered: " << diff;
    destroyWindow(cover);
    EXPECT_TRUE(waitForColour(face, kFace, 5s, &diff)) << "not painted again: " << diff;
    e2e::SaveScreenshot(std::string("serial-unplugged-") + (GetParam() == Manager::Openbox ? "openbox" : "bare"));
    ASSERT_TRUE(alive());

    // A device back at the same path takes the next commands, in order.
    ASSERT_TRUE(line.replug());
    e2e::Xdotool("key x y");
    pushAndWait({383, 420});
    EXPECT_EQ(lineUpToMarker(), "XYL") << "on the new device";
    EXPECT_EQ(Lines(stderrText()), report) << "the reopening is not a failure";

    escapeEndsWithSummary(told, refusedAfterFirst);
}

INSTANTIATE_TEST_SUITE_P(Screen, SerialUnplugE2E, ::testing::Values(Manager::None, Manager::Openbox),
                         [](const ::testing::TestParamInfo<Manager>& p) {
                             return p.param == Manager::Openbox ? std::string("UnderOpenbox")
                                                                : std::string("WithoutWindowManager");
                         });

// ---- ports the program cannot have ------------------------------------------------------

// Another serial program on the line: it opens the device, asks for it
// alone and takes the advisory lock, as the program itself does.
class OtherProgram {
public:
    ~OtherProgram() { letGo(); }
    bool hold(const std::string& device) {
        m_fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        return m_fd >= 0 && ioctl(m_fd, TIOCEXCL) == 0 && flock(m_fd, LOCK_EX | LOCK_NB) == 0;
    }
    // As its last close would: the exclusive mode goes with the lock.
    void letGo() {
        if (m_fd < 0) return;
        ioctl(m_fd, TIOCNXCL);
        close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

class SerialRefusedE2E : public SerialFaultsE2E {
protected:
    // Puts something else than the line at its path.
    void replaceLink(const std::function<void(const std::string&)>& make) {
        std::filesystem::remove(line.link());
        make(line.link());
    }
    OtherProgram other;
};

TEST_F(SerialRefusedE2E, APortThatCannotBeHadIsToldOnceWithItsReasonAndTheProgramRunsOnUntilItIsMended) {
    constexpr char kFileText[] = "no serial line\n";
    struct Case {
        const char* what;
        std::function<void()> make;     // the fault, before the program starts
        std::vector<std::string> says;  // besides the path
        std::function<void()> mend;     // the line usable again at the same path
        bool regularFile = false;       // whose content must stay as it was
    };
    const std::vector<Case> cases{
        {"held by another program", [&] { ASSERT_TRUE(other.hold(line.slave())); },
         {line.link() + " (" + line.slave() + ")", "in use"}, [&] { other.letGo(); }},
        {"a regular file",
         [&] { replaceLink([&](const std::string& at) { std::ofstream(at) << kFileText; }); },
         {"it is a regular file, not a terminal"}, [&] { line.restoreLink(); }, true},
        {"a directory", [&] { replaceLink([](const std::string& at) { std::filesystem::create_directory(at); }); },
         {"Is a directory", "not a serial device"}, [&] { line.restoreLink(); }},
        {"a device that is no terminal",
         [&] { replaceLink([](const std::string& at) { std::filesystem::create_symlink("/dev/null", at); }); },
         {" (/dev/null)", "not a terminal"}, [&] { line.restoreLink(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        if (HasFatalFailure()) return;
        start(line.link(), "none");
        if (HasFatalFailure()) return;
        e2e::Xdotool("key a");
        const std::vector<std::string> report = firstReport();
        ASSERT_EQ(report.size(), 1u) << stderrText();
        const std::string& told = report[0];
        EXPECT_EQ(told.rfind("pelmora: key relay: ", 0), 0u) << told;
        std::vector<std::string> parts{"serial port 1: cannot open serial device " + line.link()};
        parts.insert(parts.end(), c.says.begin(), c.says.end());
        for (const std::string& part : parts) EXPECT_TRUE(Contains(told, part)) << "no \"" << part << "\" in: " << told;

        e2e::Xdotool("key b c");
        settle();
        EXPECT_EQ(Lines(stderrText()), report) << "told once, not once a key";
        if (c.regularFile) EXPECT_EQ(e2e::FileText(line.link()), kFileText) << "bytes went into the file";
        EXPECT_TRUE(alive());
        EXPECT_NE(mainWindow(), 0u) << "the window went";

        // Mended, the next command opens the line and goes out.
        c.mend();
        e2e::Xdotool("key x");
        EXPECT_EQ(lineUpToMarker(), "X");
        EXPECT_EQ(Lines(stderrText()), report) << "the opening after the mend is no failure";
        escapeEndsWithSummary(told, 2);  // the keys b and c
        endProgram();
    }
}

}  // namespace
