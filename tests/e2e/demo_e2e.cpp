// The demo as scripts/run starts it (scripts/demo-env around the program):
// the mount simulator serves the line, the preview shows the simulated
// camera's scene and follows the head, and ending the program (or Ctrl+C)
// ends the simulator and leaves nothing behind. With the operator's own
// device settings the wiring steps aside as the script says.
#include <dirent.h>
#include <fcntl.h>
#include <glob.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include "platform/capture/sim/MountStateFile.h"
#include "platform/capture/sim/SimSceneSource.h"
#include "tests/e2e/X11Fixture.h"
#include "tests/support/TempDir.h"

extern char** environ;

using namespace std::chrono_literals;

namespace {

constexpr int kW = plat::SimSceneSource::kViewWidth;
constexpr int kH = plat::SimSceneSource::kViewHeight;

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The pictures the simulated camera delivers at the given head position, as
// 0x00RRGGBB pixels row by row from the top (what the screen shows).
std::vector<std::uint32_t> scene(double pan, double tilt) {
    const testsupport::TempDir dir("pelmora-scene");
    const std::string path = dir / "state";
    plat::MountState s;
    s.pan = pan;
    s.tilt = tilt;
    plat::writeMountState(path, s);
    std::string error;
    auto src = plat::SimSceneSource::open(path, &error);
    double t = 0;
    src->next(&t, &error);
    std::vector<std::uint8_t> bits;
    src->convert(bits);
    std::vector<std::uint32_t> out(static_cast<std::size_t>(kW) * kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const std::uint8_t* p = &bits[static_cast<std::size_t>(kH - 1 - y) * kW * 3 + x * 3];
            out[static_cast<std::size_t>(y) * kW + x] = (p[2] << 16) | (p[1] << 8) | p[0];
        }
    return out;
}

// The lavfi colours pass through YUV: a channel may be off by a few.
bool nearColour(std::uint32_t a, std::uint32_t b) {
    for (int shift : {0, 8, 16}) {
        int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        if (d < -8 || d > 8) return false;
    }
    return true;
}

long differing(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    if (a.size() != b.size()) return -1;
    long n = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) ++n;
    return n;
}

// Pixels of `after` that are not `before` moved dx left and dy down: the
// picture of a head turned right by dx and up by dy pixels' worth.
long unshifted(const std::vector<std::uint32_t>& before, const std::vector<std::uint32_t>& after, int dx, int dy) {
    long bad = 0;
    for (int y = dy; y < kH; ++y)
        for (int x = 0; x + dx < kW; ++x)
            if (after[static_cast<std::size_t>(y) * kW + x] != before[static_cast<std::size_t>(y - dy) * kW + x + dx])
                ++bad;
    return bad;
}

class DemoE2E : public e2e::X11Fixture {
protected:
    void TearDown() override {
        if (pid > 0) {
            // Everything the script started shares its process group.
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        X11Fixture::TearDown();
    }

    // Starts scripts/demo-env around the program, with PELMORA_COMM1 and
    // PELMORA_CAPTURE0 as given (empty: unset), in a process group of its
    // own, its output in a file.
    void start(const std::string& comm = "", const std::string& capture = "") {
        std::string script = std::string(PELMORA_SOURCE_DIR) + "/scripts/demo-env";
        std::string program = std::string(PELMORA_BINARY_DIR) + "/pelmora";
        std::vector<char*> argv{const_cast<char*>(script.c_str()), const_cast<char*>(program.c_str()), nullptr};
        std::vector<std::string> env{"TMPDIR=" + tmp, std::string("PELMORA_BUILD_DIR=") + PELMORA_BINARY_DIR};
        if (!comm.empty()) env.push_back("PELMORA_COMM1=" + comm);
        if (!capture.empty()) env.push_back("PELMORA_CAPTURE0=" + capture);
        for (char** e = environ; *e; ++e) {
            std::string v = *e;
            if (v.rfind("PELMORA_COMM1=", 0) != 0 && v.rfind("PELMORA_CAPTURE0=", 0) != 0 &&
                v.rfind("TMPDIR=", 0) != 0 && v.rfind("PELMORA_BUILD_DIR=", 0) != 0)
                env.push_back(v);
        }
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        outPath = tmp + "/output.txt";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setpgroup(&attr, 0);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        int rc = posix_spawn(&pid, script.c_str(), &actions, &attr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        ASSERT_EQ(rc, 0);
        ASSERT_TRUE(e2e::WaitUntil([&] { return !visibleWindows().empty(); }, 60s))
            << "no window titled Pelmora; output:\n"
            << slurp(outPath);
        window = visibleWindows().front();
    }

    // Escape in the focused window (the program's: no window manager runs)
    // ends the program.
    void pressEscape() { e2e::Xdotool("key Escape"); }

    std::vector<unsigned long> visibleWindows() {
        e2e::CommandResult r = e2e::Run("xdotool search --onlyvisible --name '^Pelmora$'");
        std::vector<unsigned long> ids;
        std::istringstream in(r.output);
        unsigned long id;
        while (in >> id) ids.push_back(id);
        return ids;
    }

    // The folder demo-env made for the simulator's line and state file.
    std::string demoDir() {
        glob_t g{};
        std::string found;
        if (::glob((tmp + "/pelmora-demo.*").c_str(), 0, nullptr, &g) == 0 && g.gl_pathc == 1) found = g.gl_pathv[0];
        globfree(&g);
        return found;
    }

    // The command names of the live processes in the script's group.
    std::vector<std::string> group() {
        std::vector<std::string> names;
        DIR* d = ::opendir("/proc");
        if (!d) return names;
        while (dirent* e = ::readdir(d)) {
            std::string stat = slurp(std::string("/proc/") + e->d_name + "/stat");
            std::size_t close = stat.rfind(')');
            if (close == std::string::npos) continue;
            std::istringstream rest(stat.substr(close + 2));
            std::string state;
            long ppid = 0, pgrp = 0;
            rest >> state >> ppid >> pgrp;
            if (pgrp == pid && state != "Z")
                names.push_back(stat.substr(stat.find('(') + 1, close - stat.find('(') - 1));
        }
        ::closedir(d);
        return names;
    }
    bool groupHas(const std::string& name) {
        for (const std::string& n : group())
            if (n == name) return true;
        return false;
    }

    RECT preview() {
        XWindowAttributesLite a = geometry(window);
        return RECT{a.x, a.y, a.x + kW, a.y + kH};
    }
    struct XWindowAttributesLite {
        int x, y;
    };
    XWindowAttributesLite geometry(unsigned long w) {
        e2e::CommandResult r = e2e::Run("xdotool getwindowgeometry --shell " + std::to_string(w));
        std::smatch m;
        int x = 0, y = 0;
        if (std::regex_search(r.output, m, std::regex("X=(-?\\d+)"))) x = std::stoi(m[1]);
        if (std::regex_search(r.output, m, std::regex("Y=(-?\\d+)"))) y = std::stoi(m[1]);
        return {x, y};
    }

    // Waits for the preview to show exactly `want`; answers the pixels
    // differing at the last look.
    // *shown gets the pixels that matched (read again later, the preview may
    // have moved on: a head that passes the same position twice shows it
    // twice).
    long waitForPreview(const std::vector<std::uint32_t>& want, std::chrono::milliseconds limit = 15s,
                        std::vector<std::uint32_t>* shown = nullptr) {
        long diff = -1;
        e2e::WaitUntil(
            [&] {
                std::vector<std::uint32_t> px = rootPixels(preview());
                diff = differing(px, want);
                if (shown) *shown = std::move(px);
                if (diff != 0) std::this_thread::sleep_for(20ms);
                return diff == 0;
            },
            limit);
        return diff;
    }

    // Waits for the script to end; its exit status, or -1.
    int waitExit(std::chrono::milliseconds limit = 15s) {
        int status = 0;
        bool ended = e2e::WaitUntil(
            [&] {
                if (::waitpid(pid, &status, WNOHANG) == pid) return true;
                std::this_thread::sleep_for(10ms);
                return false;
            },
            limit);
        if (!ended) return -1;
        if (group().empty()) pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    testsupport::TempDir dir{"pelmora-demo-e2e"};
    const std::string tmp{dir.path()};
    std::string outPath;
    pid_t pid = -1;
    unsigned long window = 0;
};

TEST_F(DemoE2E, ThePreviewShowsTheSimulatedSceneFollowingTheHeadAndEndingTheProgramEndsTheSimulator) {
    start();
    std::string dir = demoDir();
    ASSERT_FALSE(dir.empty()) << "no simulator folder under " << tmp;
    const std::string line = dir + "/line", state = dir + "/mount.state";
    struct stat st {};
    ASSERT_EQ(::lstat(line.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the line is the simulator's link";
    EXPECT_TRUE(groupHas("mount-sim"));
    EXPECT_TRUE(groupHas("pelmora"));

    const auto centre = scene(0, 0);
    std::vector<std::uint32_t> a;
    EXPECT_EQ(waitForPreview(centre, 15s, &a), 0) << "the preview does not show the scene at 0/0";
    e2e::SaveScreenshot("demo-centre");

    // Bytes on the line move the head; the camera follows. Ten to the
    // right and four up: 5 and 2 degrees.
    {
        int fd = ::open(line.c_str(), O_WRONLY | O_NOCTTY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "RRRRRRRRRRHHHH", 14), 14);
        ::close(fd);
    }
    plat::MountState head;
    ASSERT_TRUE(e2e::WaitUntil(
        [&] {
            std::this_thread::sleep_for(10ms);
            return plat::readMountState(state, &head) && head.commands == 14;
        },
        10s))
        << slurp(state);
    EXPECT_EQ(head.pan, 5.0);
    EXPECT_EQ(head.tilt, 2.0);
    std::vector<std::uint32_t> b;
    EXPECT_EQ(waitForPreview(scene(5, 2), 15s, &b), 0) << "the preview did not follow the head to 5/2";
    e2e::SaveScreenshot("demo-steered");
    // Between the two screenshots the scene moved 40 pixels left and 16 down.
    const int dx = 5 * plat::SimSceneSource::kPixelsPerDegree, dy = 2 * plat::SimSceneSource::kPixelsPerDegree;
    EXPECT_EQ(unshifted(a, b, dx, dy), 0);
    EXPECT_GT(differing(a, b), kW * kH / 10);

    pressEscape();
    EXPECT_EQ(waitExit(), 0) << slurp(outPath);
    EXPECT_TRUE(e2e::WaitUntil([&] { return group().empty(); }, 10s)) << "left running after the program ended";
    EXPECT_TRUE(demoDir().empty()) << "the simulator's folder is left behind";
    std::string out = slurp(outPath);
    EXPECT_NE(out.find("mount-sim: ended by SIGTERM"), std::string::npos) << out;
    EXPECT_NE(out.find("commands 14 (R 10 F 0 H 4 L 0)"), std::string::npos) << out;
}

TEST_F(DemoE2E, PointerPushesMoveTheHeadTheWayTheyGoAndThePictureWithIt) {
    start();
    std::string dir = demoDir();
    ASSERT_FALSE(dir.empty()) << "no simulator folder under " << tmp;
    const std::string state = dir + "/mount.state";
    std::vector<std::uint32_t> a;
    ASSERT_EQ(waitForPreview(scene(0, 0), 15s, &a), 0) << "the preview does not show the scene at 0/0";
    e2e::SaveScreenshot("demo-push-before");

    const POINT centre{283, 200};
    auto screen = [&](POINT client) {
        const XWindowAttributesLite o = geometry(window);
        return POINT{o.x + client.x, o.y + client.y};
    };
    auto recentred = [&] {
        return e2e::WaitUntil([&] {
            const auto at = e2e::PointerLocation();
            const POINT c = screen(centre);
            return at && at->x == c.x && at->y == c.y;
        });
    };
    ASSERT_TRUE(recentred()) << "the pointer was never put on the centre";

    // One push, one command, half a degree: right pans right (pan grows), up
    // tilts up (tilt grows), and back. Each push waits for the head to take
    // its command and the pointer to be re-centred, so no two merge.
    struct Push {
        const char* what;
        POINT to;
        double pan, tilt;  // the head's change
    };
    const Push pushes[] = {
        {"right", {600, 200}, 0.5, 0}, {"right", {600, 200}, 0.5, 0}, {"right", {600, 200}, 0.5, 0},
        {"right", {600, 200}, 0.5, 0}, {"right", {600, 200}, 0.5, 0}, {"left", {40, 200}, -0.5, 0},
        {"up", {283, 60}, 0, 0.5},     {"up", {283, 60}, 0, 0.5},     {"up", {283, 60}, 0, 0.5},
        {"down", {283, 420}, 0, -0.5},
    };
    plat::MountState head;
    ASSERT_TRUE(plat::readMountState(state, &head)) << slurp(state);
    for (const Push& p : pushes) {
        SCOPED_TRACE(p.what);
        const plat::MountState before = head;
        const POINT s = screen(p.to);
        e2e::Xdotool("mousemove -- " + std::to_string(s.x) + " " + std::to_string(s.y));
        ASSERT_TRUE(e2e::WaitUntil(
            [&] {
                if (plat::readMountState(state, &head) && head.commands > before.commands) return true;
                std::this_thread::sleep_for(10ms);
                return false;
            },
            10s))
            << "the head took no command; " << slurp(state);
        EXPECT_EQ(head.commands, before.commands + 1);
        EXPECT_EQ(head.pan - before.pan, p.pan);
        EXPECT_EQ(head.tilt - before.tilt, p.tilt);
        ASSERT_TRUE(recentred()) << "not re-centred";
    }
    EXPECT_EQ(head.pan, 2.0);
    EXPECT_EQ(head.tilt, 1.0);

    // At 2/1 once before (after the second push up), the head may still be
    // shown there while the third push's picture is on its way.
    std::vector<std::uint32_t> b;
    EXPECT_EQ(waitForPreview(scene(2, 1), 15s, &b), 0) << "the preview did not follow the head to 2/1";
    e2e::SaveScreenshot("demo-push-after");
    // Turned right and up, the camera sees the scene 16 pixels further left
    // and 8 lower than before.
    const int dx = 2 * plat::SimSceneSource::kPixelsPerDegree, dy = 1 * plat::SimSceneSource::kPixelsPerDegree;
    EXPECT_EQ(unshifted(a, b, dx, dy), 0);
    EXPECT_GT(differing(a, b), kW * kH / 10);

    pressEscape();
    EXPECT_EQ(waitExit(), 0) << slurp(outPath);
    EXPECT_NE(slurp(outPath).find("commands 10 (R 5 F 1 H 3 L 1)"), std::string::npos) << slurp(outPath);
}

TEST_F(DemoE2E, TypedKeysAreCountedByTheSimulator) {
    start();
    std::string dir = demoDir();
    ASSERT_FALSE(dir.empty()) << "no simulator folder under " << tmp;
    const std::string state = dir + "/mount.state";
    // Letters go out upper case: X, Y and Z mean nothing to the head, R and
    // H move it. The line keeps the order, so once the head has taken the
    // two commands the simulator has read the three bytes before them.
    e2e::Xdotool("type --delay 20 xyzrh");
    plat::MountState head;
    ASSERT_TRUE(e2e::WaitUntil(
        [&] {
            if (plat::readMountState(state, &head) && head.commands == 2) return true;
            std::this_thread::sleep_for(10ms);
            return false;
        },
        10s))
        << slurp(state) << "\n"
        << slurp(outPath);
    EXPECT_EQ(head.pan, 0.5);
    EXPECT_EQ(head.tilt, 0.5);
    // Alt+F4 ends the program without sending a byte, so the counts below
    // are the typed keys' alone.
    e2e::Xdotool("key alt+F4");
    EXPECT_EQ(waitExit(), 0) << slurp(outPath);
    const std::string out = slurp(outPath);
    EXPECT_NE(out.find("commands 2 (R 1 F 0 H 1 L 0)"), std::string::npos) << out;
    EXPECT_NE(out.find("unknown bytes 3 |"), std::string::npos) << out;
}

TEST_F(DemoE2E, CtrlCEndsTheProgramAndTheSimulator) {
    start();
    ASSERT_TRUE(e2e::WaitUntil([&] { return groupHas("mount-sim"); }, 10s));
    // What the terminal does on Ctrl+C: SIGINT to the whole foreground group.
    ASSERT_EQ(::kill(-pid, SIGINT), 0);
    EXPECT_EQ(waitExit(), 130) << slurp(outPath);
    EXPECT_TRUE(e2e::WaitUntil([&] { return group().empty(); }, 10s)) << "left running after Ctrl+C";
    EXPECT_TRUE(demoDir().empty());
    EXPECT_TRUE(visibleWindows().empty());
}

TEST_F(DemoE2E, TheOperatorsOwnDeviceSettingsAreKept) {
    struct Case {
        bool comm;            // PELMORA_COMM1 set (to a line of the test's)
        const char* capture;  // PELMORA_CAPTURE0, "" unset
        bool simulator;
        std::uint32_t colour;  // the preview's
    };
    const Case cases[] = {
        {false, "lavfi:color=c=red:size=640x480:rate=25", true, 0xFF0000},
        {true, "lavfi:color=c=blue:size=640x480:rate=25", false, 0x0000FF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "PELMORA_COMM1 " << (c.comm ? "set" : "unset")
                                        << ", PELMORA_CAPTURE0=" << c.capture);
        std::string comm = c.comm ? tmp + "/operators-line" : "";
        start(comm, c.capture);
        EXPECT_EQ(groupHas("mount-sim"), c.simulator);
        EXPECT_EQ(!demoDir().empty(), c.simulator);
        std::uint32_t seen = 0;
        EXPECT_TRUE(e2e::WaitUntil(
            [&] {
                std::vector<std::uint32_t> px = rootPixels(preview());
                long near = 0;
                for (std::uint32_t p : px) near += nearColour(p, c.colour);
                if (!px.empty()) seen = px[px.size() / 2];
                if (near != static_cast<long>(px.size())) std::this_thread::sleep_for(20ms);
                return !px.empty() && near == static_cast<long>(px.size());
            },
            15s))
            << std::hex << "the preview's middle is " << seen << "\n"
            << slurp(outPath);
        pressEscape();
        EXPECT_EQ(waitExit(), 0) << slurp(outPath);
        EXPECT_TRUE(e2e::WaitUntil([&] { return group().empty(); }, 10s));
        EXPECT_TRUE(demoDir().empty());
        pid = -1;
    }
}

}  // namespace
