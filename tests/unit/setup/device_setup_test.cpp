// The devices' set-up on the real parts: the settings file read as the
// platform starts and its faults told, the start line saying where each
// device came from, and a new choice taken with no restart by the program's
// own dialog: the serial line on pseudo-terminals, the camera on lavfi,
// the folders and the settings file on disk.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <thread>

#include "tests/unit/support/DialogTestSupport.h"
#include "tests/unit/support/FilePermissionSupport.h"
#include "tests/unit/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "dialog/PelmoraDlg.h"
#include "platform/capture/Capture.h"
#include "platform/capture/DriverSetting.h"
#include "platform/media/Media.h"
#include "platform/settings/Settings.h"
#include "platform/setup/DeviceSetup.h"
#include "platform/setup/SettingsAtStart.h"
#include "platform/status/DeviceStatus.h"
#include "res/Resources.h"
#include "tests/support/Patience.h"
#include "tests/support/PtySupport.h"
#include "tests/support/TextLines.h"
#include "tests/unit/support/StderrCapture.h"

using namespace std::chrono_literals;
using plat::CameraState;
using plat::ChoiceOutcome;
using plat::DeviceChoices;
using plat::LineState;
using testsupport::Pty;
using testsupport::ScopedEnv;
using testsupport::TempDir;

namespace {

constexpr UINT WM_BODY_IN_LOOP = WM_USER + 0x3A1;

// The program's dialog, running a test's body from inside its modal loop.
class CSetupDlg : public CPelmoraDlg {
public:
    std::function<void(CSetupDlg&)> body;
    BOOL OnInitDialog() override {
        BOOL r = CPelmoraDlg::OnInitDialog();
        ::PostMessageA(m_hWnd, WM_BODY_IN_LOOP, 0, 0);
        return r;
    }
    LRESULT WindowProc(UINT message, WPARAM wp, LPARAM lp) override {
        if (message == WM_BODY_IN_LOOP) {
            if (body) body(*this);
            ::PostMessageA(m_hWnd, WM_COMMAND, IDCANCEL, 0);
            return 0;
        }
        return CPelmoraDlg::WindowProc(message, wp, lp);
    }
    CMSComm& comm() { return m_comm; }
    HWND capture() const { return m_video.m_hWndCapture; }
};

using testsupport::LinesOf;

std::string ReadAll(const std::string& path) { return testsupport::WholeFile(path); }
void Write(const std::string& path, const std::string& text) { testsupport::WriteWholeFile(path, text); }

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Dispatches messages until pred holds; false once the deadline passed.
bool PumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + testsupport::Patient(limit);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        MSG m;
        bool any = false;
        while (::PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
            ::DispatchMessageA(&m);
            any = true;
        }
        if (!any) std::this_thread::sleep_for(1ms);
    }
    return true;
}

LineState LineNow() { return plat::DeviceStatus::instance().snapshot().line.state; }
CameraState CameraNow() { return plat::DeviceStatus::instance().snapshot().camera.state; }

std::string Send(CSetupDlg& d, const char* text) {
    try {
        d.comm().SendCommand(text);
        return "";
    } catch (COleDispatchException& e) {
        return e.m_strDescription.GetString();
    }
}

// A configuration home, a settings file in it and the device variables as
// a test sets them, all in place before the platform starts; the program's
// dialog run on top.
class DeviceSetup : public testsupport::DialogScreenTest {
protected:
    void SetUp() override {}
    void TearDown() override {
        if (m_started) DialogScreenTest::TearDown();
        m_started = false;
        m_env.reset();
    }
    // Starts the platform with the settings file holding `file` (nullopt:
    // no file) and the variables as given (nullopt: unset).
    void begin(const std::optional<std::string>& file, std::map<std::string, std::optional<std::string>> env = {}) {
        ::mkdir((home.path() + "/pelmora").c_str(), 0700);
        if (file) Write(settingsPath(), *file);
        env.emplace("XDG_CONFIG_HOME", home.path());
        env.emplace("PELMORA_COMM1", std::nullopt);
        env.emplace("PELMORA_CAPTURE0", std::string("none"));
        m_env.emplace(env);
        plat::SetUiLanguage(LANG_ENGLISH_US);
        testsupport::CaptureStderr();
        DialogScreenTest::SetUp();
        m_started = true;
        RegisterProgramResources();
    }
    // Runs the dialog with body inside its loop; answers what was told on
    // stderr from the start of the platform on.
    std::string run(std::function<void(CSetupDlg&)> body) {
        CWinApp app;
        CSetupDlg dlg;
        app.m_pMainWnd = &dlg;
        dlg.body = std::move(body);
        dlg.DoModal();
        EXPECT_FALSE(watchdogFired()) << "the run ended only on the watchdog";
        plat::SetUiLanguage(LANG_CHINESE_PRC);
        return testsupport::CapturedStderr();
    }
    std::string settingsPath() const { return home.path() + "/pelmora/pelmora.conf"; }
    // A link in the test's folder, pointed at a device.
    std::string link(const std::string& name, const std::string& target) const {
        const std::string path = folder / name;
        ::unlink(path.c_str());
        EXPECT_EQ(::symlink(target.c_str(), path.c_str()), 0) << std::strerror(errno);
        return path;
    }

    TempDir home{"pelmora-config-test"};
    TempDir folder{"pelmora-setup-test"};

private:
    std::optional<ScopedEnv> m_env;
    bool m_started = false;
};

// Each fault of the file is one line naming the file and the line, and the
// rest of the file is used; the file is left as it was.
TEST_F(DeviceSetup, EachFaultOfTheFileIsToldWithItsLineAndTheRestIsUsed) {
    const std::string text =
        "# the mount on the bench\n"
        "[devices]\n"
        "mount = /dev/serial/by-id/usb-x\n"
        "this line is wrong\n"
        "camera = lavfi:testsrc2\n"
        "monut = /dev/ttyUSB9\n"
        "[files]\n"
        "pictures = Pictures/relative\n";
    begin(text, {{"PELMORA_CAPTURE0", std::nullopt}});
    const std::string mount = plat::DeviceChoice::mountLine(1).value;
    const std::string camera = plat::DeviceChoice::camera(0).value;
    const std::string err = run([](CSetupDlg&) {});
    const std::string f = "pelmora: the settings file " + settingsPath();
    const std::vector<std::string> lines = LinesOf(err);
    ASSERT_GE(lines.size(), 4u) << err;
    EXPECT_EQ(lines[0].rfind(f + ", line 4 is not read: it is neither a [section], a key = value nor a comment", 0), 0u)
        << lines[0];
    EXPECT_EQ(lines[1].rfind(f + ", line 6: monut in [devices] is no setting of this program", 0), 0u) << lines[1];
    EXPECT_EQ(
        lines[2].rfind(f + ", line 8: [files] pictures = Pictures/relative is not used: it is a relative path", 0), 0u)
        << lines[2];
    EXPECT_EQ(lines[3].rfind("pelmora: mount on /dev/serial/by-id/usb-x (from " + settingsPath() + " line 3; ", 0), 0u)
        << lines[3];
    EXPECT_EQ(mount, "/dev/serial/by-id/usb-x");
    EXPECT_EQ(camera, "lavfi:testsrc2");
    EXPECT_EQ(ReadAll(settingsPath()), text) << "the file is never mended";
}

// A file that is no settings file is one line, and the program runs on
// with nothing of it: the defaults.
TEST_F(DeviceSetup, AFileThatCannotBeReadIsOneLineAndTheProgramRunsOnWithTheDefaults) {
    struct Case {
        const char* what;
        std::function<void(const std::string&)> make;
        const char* told;
        bool asNobody;
    } cases[] = {
        {"a directory", [](const std::string& p) { ::mkdir(p.c_str(), 0700); }, "is not read: it is a directory",
         false},
        {"binary", [](const std::string& p) { Write(p, std::string("[devices]\nmount = /dev/x\0\x01\x02", 25)); },
         "is not read: it holds binary data (a NUL byte at byte 25, line 2)", false},
        {"10 MB", [](const std::string& p) { Write(p, std::string(10 << 20, '#')); },
         "is not read: it is 10485760 bytes, more than the 1048576", false},
        {"a link loop",
         [](const std::string& p) {
             ASSERT_EQ(::symlink((p + ".b").c_str(), p.c_str()), 0);
             ASSERT_EQ(::symlink(p.c_str(), (p + ".b").c_str()), 0);
         },
         "is not read: it is a link loop", false},
        {"unreadable",
         [](const std::string& p) {
             Write(p, "[devices]\nmount = /dev/x\n");
             ::chmod(p.c_str(), 0200);
         },
         "is not read: it cannot be read: Permission denied", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir config("pelmora-config-bad");
        ::mkdir((config.path() + "/pelmora").c_str(), 0755);
        const std::string path = config.path() + "/pelmora/pelmora.conf";
        c.make(path);
        ScopedEnv env({{"XDG_CONFIG_HOME", config.path()}, {"PELMORA_COMM1", std::nullopt}});
        testsupport::CaptureStderr();
        {
            testsupport::NobodyForFiles nobody(c.asNobody);
            EXPECT_TRUE(plat::StartSettings(nullptr));
        }
        const std::string err = testsupport::CapturedStderr();
        const std::vector<std::string> lines = LinesOf(err);
        ASSERT_EQ(lines.size(), 1u) << err;
        EXPECT_EQ(lines[0].rfind("pelmora: the settings file " + path + " " + c.told, 0), 0u) << lines[0];
        EXPECT_EQ(plat::DeviceChoice::mountLine(1).value, "/dev/ttyS0") << "the default";
        plat::StopSettings();
        plat::ForgetTold();
        ::chmod(path.c_str(), 0600);
    }
}

// The start line says where each device came from; an empty variable is
// told as a mistake and leaves its device unchosen, not the file's, not
// the default.
TEST_F(DeviceSetup, TheStartLineSaysWhereEachDeviceCameFrom) {
    Pty pty;
    const std::string mount = link("mount", pty.slave());
    const std::string file = "[devices]\nmount = " + mount + "\ncamera = none\n";
    struct Case {
        const char* what;
        std::optional<std::string> file;
        std::optional<std::string> comm, capture;
        std::string line;     // the start line
        std::string mistake;  // a line before it, or empty
    } cases[] = {
        {"both from the file", file, std::nullopt, std::nullopt,
         "pelmora: mount on " + mount + " (from " + settingsPath() + " line 2; a link to " + pty.slave() +
             "; 2400,n,8,1; opens with the first command), no camera (none, from " + settingsPath() + " line 3)",
         ""},
        {"both set by the environment", file, std::string("/dev/pts/999"), std::string("lavfi:testsrc2=rate=5"),
         "pelmora: mount on /dev/pts/999 (set by PELMORA_COMM1; 2400,n,8,1; opens with the first command), camera "
         "lavfi:testsrc2=rate=5 (set by PELMORA_CAPTURE0)",
         ""},
        // The default camera would be this machine's: the file names none.
        {"the default mount", std::string("[devices]\ncamera = none\n"), std::nullopt, std::nullopt,
         "pelmora: mount on /dev/ttyS0 (the default; 2400,n,8,1; opens with the first command), no camera "
         "(none, from " + settingsPath() + " line 2)",
         ""},
        {"a mount with a terminal's escape, shown escaped",
         std::string("[devices]\nmount = /tmp/a\x1B[2Jb\ncamera = none\n"), std::nullopt, std::nullopt,
         "pelmora: mount on /tmp/a\\x1B[2Jb (from " + settingsPath() +
             " line 2; 2400,n,8,1; opens with the first command), no camera (none, from " + settingsPath() + " line 3)",
         ""},
        {"none by the environment", file, std::string("none"), std::string("none"),
         "pelmora: no mount (none, set by PELMORA_COMM1), no camera (none, set by PELMORA_CAPTURE0)", ""},
        {"empty variables", file, std::string(""), std::string(""),
         "pelmora: mount not chosen: PELMORA_COMM1 is empty, camera not chosen: PELMORA_CAPTURE0 is empty",
         "pelmora: PELMORA_COMM1 is set but empty: the mount is not chosen, and nothing is opened — name the mount in "
         "PELMORA_COMM1, or unset it to use the settings file or the default"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink(settingsPath().c_str());
        begin(c.file, {{"PELMORA_COMM1", c.comm}, {"PELMORA_CAPTURE0", c.capture}});
        const std::string err = run([](CSetupDlg&) {});
        const std::vector<std::string> lines = LinesOf(err);
        const std::size_t at = c.mistake.empty() ? 0 : 2;
        ASSERT_GT(lines.size(), at) << err;
        if (!c.mistake.empty()) {
            EXPECT_EQ(lines[0], c.mistake);
            EXPECT_EQ(lines[1].rfind("pelmora: PELMORA_CAPTURE0 is set but empty: the camera is not chosen", 0), 0u)
                << lines[1];
        }
        EXPECT_EQ(lines[at], c.line);
        TearDown();
        plat::ForgetTold();
    }
    // The default camera, told without opening this machine's.
    ScopedEnv env({{"PELMORA_CAPTURE0", std::nullopt}});
    EXPECT_EQ(plat::DriverSetting::forDriver(0).source, "/dev/video0");
    EXPECT_EQ(plat::DriverSetting::forDriver(0).origin, "the default");
}

// PELMORA_COMM1= opens nothing: not the file's mount, not /dev/ttyS0; the
// keys go nowhere and the strip says "not chosen".
TEST_F(DeviceSetup, AnEmptyVariableOpensNothingAndTheStripSaysNotChosen) {
    Pty pty;
    const std::string mount = link("mount", pty.slave());
    begin("[devices]\nmount = " + mount + "\n", {{"PELMORA_COMM1", std::string("")}});
    std::string refused, stripped;
    LineState state = LineState::Open;
    run([&](CSetupDlg& d) {
        refused = Send(d, "R");
        state = LineNow();
        stripped =
            plat::StatusStrip::lines(plat::DeviceStatus::instance().snapshot(), plat::DeviceStatus::Clock::now())[1]
                .text;
    });
    EXPECT_TRUE(Has(refused, "no serial device is chosen")) << refused;
    EXPECT_EQ(state, LineState::NotChosen);
    EXPECT_EQ(stripped, "not chosen");
    EXPECT_EQ(pty.readFor(100ms), "") << "nothing reached the file's mount";
}

// A pseudo-terminal chosen while the program runs takes the commands from
// then on, and is what the settings file says at the next start.
TEST_F(DeviceSetup, ADeviceChosenWhileRunningTakesTheCommandsAndIsWrittenForTheNextStart) {
    Pty first, second;
    const std::string one = link("one", first.slave()), two = link("two", second.slave());
    const std::string text = "# kept\n[devices]\nmount = " + one + "  ; the bench\n[gamepad]\ndeadzone = 8000\n";
    begin(text);
    std::string e1, e2;
    plat::DeviceApply r;
    bool open = false;
    std::optional<plat::SettingsWrite> saved;
    const std::string err = run([&](CSetupDlg& d) {
        e1 = Send(d, "A");
        DeviceChoices wanted = plat::CurrentDeviceChoices();
        wanted.mount = two;
        r = plat::ApplyDeviceChoices(wanted);
        open = PumpUntil([] { return LineNow() == LineState::Open; });
        e2 = Send(d, "B");
        ASSERT_TRUE(r.saved.valid());
        saved = r.saved.get();
    });
    EXPECT_EQ(e1, "");
    EXPECT_EQ(r.mount.outcome, ChoiceOutcome::Applied);
    EXPECT_EQ(r.camera.outcome, ChoiceOutcome::Unchanged);
    EXPECT_TRUE(open);
    EXPECT_EQ(e2, "") << err;
    EXPECT_EQ(first.readFor(200ms), "A");
    EXPECT_EQ(second.readFor(200ms), "B") << "no restart";
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->ok) << saved->why;
    EXPECT_EQ(ReadAll(settingsPath()),
              "# kept\n[devices]\nmount = " + two + "  ; the bench\n[gamepad]\ndeadzone = 8000\n");
    EXPECT_TRUE(Has(err, "the settings file " + settingsPath() + " was written: [devices] mount = " + two)) << err;
    // The next start takes it from the file.
    TearDown();
    begin(std::nullopt);
    EXPECT_EQ(plat::DeviceChoice::mountLine(1).value, two);
    EXPECT_EQ(plat::DeviceChoice::mountLine(1).origin, plat::DeviceOrigin::SettingsFile);
    run([](CSetupDlg&) {});
}

// The mount simulator restarted behind the same link is another device:
// refused, command after command, until it is chosen again; then it takes
// the commands.
TEST_F(DeviceSetup, AReplacedDeviceBehindTheSameLinkIsAcceptedByChoosingItAgain) {
    auto before = std::make_unique<Pty>();
    Pty after;
    const std::string mount = link("mount", before->slave());
    begin("[devices]\nmount = " + mount + "\n");
    std::string e1, e2, e3, e4;
    plat::DeviceApply r;
    bool open = false;
    run([&](CSetupDlg& d) {
        e1 = Send(d, "A");
        EXPECT_EQ(before->readFor(200ms), "A");
        before->hangUp();
        link("mount", after.slave());
        e2 = Send(d, "B");
        e3 = Send(d, "C");
        r = plat::ApplyDeviceChoices(plat::CurrentDeviceChoices());
        open = PumpUntil([] { return LineNow() == LineState::Open; });
        e4 = Send(d, "D");
    });
    EXPECT_EQ(e1, "");
    EXPECT_TRUE(Has(e2 + e3, "not to " + before->slave())) << e2 << "\n" << e3;
    EXPECT_TRUE(Has(e3, "choose it again in Devices…")) << e3;
    EXPECT_EQ(r.mount.outcome, ChoiceOutcome::Unchanged);
    EXPECT_TRUE(r.mount.reopened);
    EXPECT_FALSE(r.saved.valid()) << "nothing of the file changed";
    EXPECT_TRUE(open);
    EXPECT_EQ(e4, "");
    EXPECT_EQ(after.readFor(200ms), "D") << "only what came after the choice";
}

// The camera is switched from none to a filter graph and back while the
// program runs; the graph opens on the driver's thread, not in the call.
TEST_F(DeviceSetup, TheCameraIsSwitchedFromNoneToAGraphAndBackOffTheUiThread) {
    begin("[devices]\ncamera = none\n", {{"PELMORA_CAPTURE0", std::nullopt}});
    CameraState right = CameraState::None, atOnce = CameraState::None, back = CameraState::Live;
    bool live = false, shown = false, black = false;
    run([&](CSetupDlg& d) {
        right = CameraNow();
        DeviceChoices wanted = plat::CurrentDeviceChoices();
        wanted.camera = "lavfi:testsrc2=size=64x48:rate=30";
        plat::ApplyDeviceChoices(wanted);
        atOnce = CameraNow();
        ::ShowWindow(d.m_hWnd, SW_SHOW);
        ::UpdateWindow(d.m_hWnd);
        live = PumpUntil([] { return CameraNow() == CameraState::Live; }, 15s);
        VIDEOHDR hdr{};
        shown = PumpUntil([&] {
            return ::SendMessageA(d.capture(), WM_CAP_GET_SHOWN_FRAME, 0, reinterpret_cast<LPARAM>(&hdr)) == TRUE;
        });
        wanted.camera = "none";
        const plat::DeviceApply r = plat::ApplyDeviceChoices(wanted);
        back = CameraNow();
        ASSERT_TRUE(r.saved.valid());
        r.saved.get();
        black = ::SendMessageA(d.capture(), WM_CAP_GET_SHOWN_FRAME, 0, reinterpret_cast<LPARAM>(&hdr)) == FALSE;
    });
    EXPECT_EQ(right, CameraState::None);
    EXPECT_EQ(atOnce, CameraState::Connecting) << "the call returns before the source opens";
    EXPECT_TRUE(live);
    EXPECT_TRUE(shown);
    EXPECT_EQ(back, CameraState::None);
    EXPECT_TRUE(black) << "the graph's last picture is no picture of none";
    EXPECT_EQ(ReadAll(settingsPath()), "[devices]\ncamera = none\n") << "written twice, in order";
}

// The folders move at once: the next picture and recording go to the
// folder chosen; a folder that cannot be one is refused and told, and the
// folder in use stays.
TEST_F(DeviceSetup, TheFoldersMoveAtOnceAndOnesThatCannotBeUsedAreRefused) {
    begin(std::nullopt);
    const std::string pictures = folder / "P", videos = folder / "V";
    Write(folder / "a-file", "x");
    const std::string before = plat::MediaFolder(plat::MediaKind::Pictures);
    struct Bad {
        const char* what;
        std::string folder;
        const char* why;
    } bad[] = {
        {"a file", folder / "a-file", "it names a file, not a folder"},
        {"/proc", "/proc/self/fd", "it lies in a view of the running system"},
        {"a relative path", "Pictures/Pelmora", "it is a relative path"},
        {"a line break and an escape", folder / "x\n\x1B[2J", "it holds a control character"},
    };
    std::string err = run([&](CSetupDlg&) {
        for (const Bad& b : bad) {
            SCOPED_TRACE(b.what);
            DeviceChoices wanted = plat::CurrentDeviceChoices();
            wanted.pictures = b.folder;
            const plat::DeviceApply r = plat::ApplyDeviceChoices(wanted);
            EXPECT_EQ(r.pictures.outcome, ChoiceOutcome::Refused);
            EXPECT_TRUE(Has(r.pictures.why, b.why)) << r.pictures.why;
            EXPECT_FALSE(r.saved.valid());
            EXPECT_EQ(plat::MediaFolder(plat::MediaKind::Pictures), before);
        }
        DeviceChoices wanted = plat::CurrentDeviceChoices();
        wanted.pictures = pictures;
        wanted.videos = videos;
        const plat::DeviceApply r = plat::ApplyDeviceChoices(wanted);
        EXPECT_EQ(r.pictures.outcome, ChoiceOutcome::Applied);
        EXPECT_EQ(r.videos.outcome, ChoiceOutcome::Applied);
        const plat::NewMediaFile made = plat::CreateMediaFile(plat::MediaKind::Pictures, ".bmp", false);
        EXPECT_EQ(made.path.rfind(pictures + "/pelmora-", 0), 0u) << made.path << " " << made.why;
        EXPECT_EQ(plat::MediaFolder(plat::MediaKind::Videos), videos);
        ASSERT_TRUE(r.saved.valid());
        EXPECT_TRUE(r.saved.get().ok);
    });
    EXPECT_EQ(ReadAll(settingsPath()), "[files]\npictures = " + pictures + "\nvideos = " + videos + "\n");
    EXPECT_EQ(err.find('\x1B'), std::string::npos) << "an escape reached the terminal";
    EXPECT_TRUE(Has(err, "x\\x0A\\x1B[2J")) << err;
}

// A settings file that cannot be written (its folder read-only) is left
// whole and the failure told; the choice holds for this run.
TEST_F(DeviceSetup, AFileThatCannotBeWrittenIsLeftWholeAndTheFailureTold) {
    const std::string readOnly = folder / "ro";
    ::mkdir(readOnly.c_str(), 0755);
    // Root passes over permission bits: a file system mounted read-only
    // refuses it too.
    const bool root = ::geteuid() == 0;
    if (root && ::mount("tmpfs", readOnly.c_str(), "tmpfs", 0, "size=64k,mode=0755") != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
    ::mkdir((readOnly + "/pelmora").c_str(), 0755);
    const std::string path = readOnly + "/pelmora/pelmora.conf";
    const std::string text = "# mine\n[devices]\ncamera = none\n";
    Write(path, text);
    if (root)
        ASSERT_EQ(::mount("tmpfs", readOnly.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k,mode=0755"), 0)
            << std::strerror(errno);
    else
        ::chmod((readOnly + "/pelmora").c_str(), 0555);
    begin(std::nullopt, {{"XDG_CONFIG_HOME", readOnly}, {"PELMORA_CAPTURE0", std::nullopt}});
    std::optional<plat::SettingsWrite> saved;
    const std::string err = run([&](CSetupDlg&) {
        DeviceChoices wanted = plat::CurrentDeviceChoices();
        wanted.camera = "lavfi:testsrc2=size=64x48:rate=10";
        const plat::DeviceApply r = plat::ApplyDeviceChoices(wanted);
        ASSERT_TRUE(r.saved.valid());
        saved = r.saved.get();
        EXPECT_EQ(plat::DeviceChoice::camera(0).value, wanted.camera) << "the choice holds for this run";
    });
    ASSERT_TRUE(saved);
    EXPECT_FALSE(saved->ok);
    EXPECT_EQ(ReadAll(path), text) << "the old file is whole";
    EXPECT_TRUE(Has(err, "pelmora: the settings file " + path + " was not written: ")) << err;
    EXPECT_TRUE(Has(err, "; the file is as it was — the choice holds until the program ends")) << err;
    if (root)
        ::umount(readOnly.c_str());
    else
        ::chmod((readOnly + "/pelmora").c_str(), 0755);
}

// The environment wins: a device a variable sets is not changed by a
// choice, which is refused naming the variable; the file is not written.
// A text that is no device is refused too, and told escaped.
TEST_F(DeviceSetup, AChoiceTheEnvironmentSetsOrThatNamesNoDeviceIsRefused) {
    Pty pty;
    const std::string mount = link("mount", pty.slave());
    const std::string file = "[devices]\ncamera = none\n";
    begin(file, {{"PELMORA_COMM1", mount}, {"PELMORA_CAPTURE0", std::nullopt}});
    struct Case {
        const char* what;
        std::string mount, camera;
        ChoiceOutcome mountOutcome, cameraOutcome;
        std::string why;
    } cases[] = {
        {"the mount the environment sets", "/dev/ttyUSB7", "none", ChoiceOutcome::Refused, ChoiceOutcome::Unchanged,
         "PELMORA_COMM1 sets the mount (" + mount + "), and the environment wins over the settings file"},
        {"a camera with a line break", mount, "/dev/video0\n\x1B]0;x\x07", ChoiceOutcome::Unchanged,
         ChoiceOutcome::Refused, "it holds a control character"},
        {"a camera of no known form", mount, "video0", ChoiceOutcome::Unchanged, ChoiceOutcome::Refused,
         "it is no camera the program knows"},
        {"lavfi: without a graph", mount, "lavfi:", ChoiceOutcome::Unchanged, ChoiceOutcome::Refused,
         "names no filter graph"},
        {"nothing", mount, "", ChoiceOutcome::Unchanged, ChoiceOutcome::Refused, "nothing is named"},
    };
    const std::string err = run([&](CSetupDlg&) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const DeviceChoices wanted{c.mount, c.camera, "", ""};
            const plat::DeviceApply planned = plat::PlanDeviceChoices(wanted);
            const plat::DeviceApply r = plat::ApplyDeviceChoices(wanted);
            EXPECT_EQ(planned.mount.outcome, r.mount.outcome);
            EXPECT_EQ(r.mount.outcome, c.mountOutcome);
            EXPECT_EQ(r.camera.outcome, c.cameraOutcome);
            EXPECT_TRUE(Has(r.mount.why + r.camera.why, c.why)) << r.mount.why << r.camera.why;
            EXPECT_TRUE(r.anyRefused());
            EXPECT_FALSE(r.saved.valid());
            EXPECT_EQ(plat::DeviceChoice::mountLine(1).value, mount);
            EXPECT_EQ(plat::DeviceChoice::camera(0).value, "none");
        }
    });
    EXPECT_EQ(ReadAll(settingsPath()), file) << "the file was not written";
    EXPECT_EQ(err.find('\x1B'), std::string::npos) << "an escape reached the terminal";
    EXPECT_EQ(err.find('\x07'), std::string::npos);
    EXPECT_TRUE(Has(err, "/dev/video0\\x0A\\x1B]0;x\\x07")) << err;
}

}  // namespace

namespace {

// What the Devices dialog's mount box takes: a device path, a network line
// (its form checked as the line's own name is), None; nothing else.
TEST(ChoiceCheck, AMountIsADevicePathANetworkLineOrNone) {
    const struct {
        const char* text;
        const char* why;  // a part of the refusal; empty: taken
    } cases[] = {
        {"/dev/ttyUSB0", ""},
        {"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0", ""},
        {"none", ""},
        {"rfc2217://127.0.0.1:2217", ""},
        {"socket://[::1]:4000", ""},
        {"rfc2217://mount.example", "port"},
        {"socket://::1:4000", "without brackets"},
        {"rfc2217://host:65536", "65536"},
        {"ttyUSB0", "no device path"},
        {"", "nothing is named"},
        {"/dev/ttyUSB0\n\x1B[2J", "control character"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string why = plat::CheckMountText(c.text);
        if (*c.why == '\0') {
            EXPECT_EQ(why, "");
        } else {
            EXPECT_NE(why.find(c.why), std::string::npos) << why;
            EXPECT_EQ(why.find('\x1B'), std::string::npos) << "an escape in the refusal";
        }
    }
}

// The camera box takes every camera form the program reads, a network
// camera's URL checked as the driver checks it; no password is quoted.
TEST(ChoiceCheck, ACameraIsAnyFormTheDriverReads) {
    const struct {
        const char* text;
        const char* why;  // a part of the refusal; empty: taken
    } cases[] = {
        {"/dev/video0", ""},
        {"none", ""},
        {"lavfi:testsrc2", ""},
        {"rtsp://op:s3cret@192.168.1.20:554/stream1", ""},
        {"http://cam.example/video.mjpg", ""},
        {"gopher://op:s3cret@cam.example/x", "gopher"},
        {"rtsp://op:s3cret@cam.example:99999/stream1", "port"},
        {"video0", "no camera the program knows"},
        {"lavfi:", "names no filter graph"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string why = plat::CheckCameraText(c.text);
        if (*c.why == '\0') {
            EXPECT_EQ(why, "");
        } else {
            EXPECT_NE(why.find(c.why), std::string::npos) << why;
            EXPECT_EQ(why.find("s3cret"), std::string::npos) << "a password in the refusal";
        }
    }
}

}  // namespace
