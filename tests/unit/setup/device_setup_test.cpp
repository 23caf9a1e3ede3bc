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

#include "tests/unit/support/DeviceTree.h"
#include "tests/unit/support/DialogTestSupport.h"
#include "tests/unit/support/FilePermissionSupport.h"
#include "tests/unit/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "dialog/DevicesDlg.h"
#include "dialog/PelmoraDlg.h"
#include "platform/capture/Capture.h"
#include "platform/capture/DriverSetting.h"
#include "platform/media/MediaFiles.h"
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

// A dialog running a test's body from inside its modal loop, then
// cancelled unless the body ended it.
template <typename Dialog, typename Self>
class CBodyInLoop : public Dialog {
public:
    using Dialog::Dialog;
    std::function<void(Self&)> body;
    BOOL OnInitDialog() override {
        BOOL r = Dialog::OnInitDialog();
        ::PostMessageA(this->m_hWnd, WM_BODY_IN_LOOP, 0, 0);
        return r;
    }
    LRESULT WindowProc(UINT message, WPARAM wp, LPARAM lp) override {
        if (message == WM_BODY_IN_LOOP) {
            if (body) body(static_cast<Self&>(*this));
            if (!this->m_bModalDone) ::PostMessageA(this->m_hWnd, WM_COMMAND, IDCANCEL, 0);
            return 0;
        }
        return Dialog::WindowProc(message, wp, lp);
    }
};

// The program's dialog.
class CSetupDlg : public CBodyInLoop<CPelmoraDlg, CSetupDlg> {
public:
    CMSComm& comm() { return m_comm; }
    HWND capture() const { return m_video.m_hWndCapture; }
};

// The Devices dialog, and what its controls show.
class CProbeDevicesDlg : public CBodyInLoop<CDevicesDlg, CProbeDevicesDlg> {
public:
    explicit CProbeDevicesDlg(plat::DeviceScan scan) : CBodyInLoop(nullptr, std::move(scan)) {}
    bool ended() const { return m_bModalDone; }
    std::string text(int id) const {
        CString s;
        GetDlgItemText(id, s);
        return s.str();
    }
    int focus() const { return ::GetFocus() ? ::GetDlgCtrlID(::GetFocus()) : 0; }
    std::pair<DWORD, DWORD> selected(int id) const {
        DWORD from = 0, to = 0;
        SendDlgItemMessage(id, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
        return {from, to};
    }
    bool readOnly(int id) const { return (::GetWindowLongPtrA(GetDlgItemHandle(id), GWL_STYLE) & ES_READONLY) != 0; }
    bool enabled(int id) const { return ::IsWindowEnabled(GetDlgItemHandle(id)) != FALSE; }
    int selection(int id) const { return static_cast<int>(SendDlgItemMessage(id, CB_GETCURSEL)); }
    std::vector<std::string> items(int id) const {
        std::vector<std::string> out;
        const int n = static_cast<int>(SendDlgItemMessage(id, CB_GETCOUNT));
        for (int i = 0; i < n; ++i) {
            std::vector<char> buf(static_cast<std::size_t>(SendDlgItemMessage(id, CB_GETLBTEXTLEN, i)) + 1);
            SendDlgItemMessage(id, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(buf.data()));
            out.emplace_back(buf.data());
        }
        return out;
    }
    void press(int id) { SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }
};

INT_PTR RunDevices(std::function<void(CProbeDevicesDlg&)> body, plat::DeviceScan scan = {}) {
    CProbeDevicesDlg dlg(std::move(scan));
    dlg.body = std::move(body);
    return dlg.DoModal();
}

using testsupport::LinesOf;

std::string ReadAll(const std::string& path) { return testsupport::WholeFile(path); }
void Write(const std::string& path, const std::string& text) { testsupport::WriteWholeFile(path, text); }

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Dispatches messages until pred holds, as the program's loop does (the
// dialog sees each first: the key relay); false once the deadline passed.
bool PumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + testsupport::Patient(limit);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        MSG m;
        bool any = false;
        while (::PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
            CWnd::PumpMessage(&m);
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
    const std::string text = "# the mount on the bench\n"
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
    EXPECT_EQ(lines[2].rfind(f + ", line 8: [files] pictures = Pictures/relative is not used: it is a relative path",
                             0),
              0u)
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
         "(none, from " +
             settingsPath() + " line 2)",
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

// OK in the Devices dialog with a mount that names no device and a
// relative folder: the dialog stays, the mount's state field says why, the
// folders' too, and the focus is on the mount's field; nothing is applied
// or written. Mended, OK applies the mount and closes. The camera the
// environment sets is shown read-only, naming the variable.
TEST_F(DeviceSetup, TheDevicesDialogKeepsARefusedChoiceOpenSayingWhyWithTheFocusOnIt) {
    Pty pty;
    const std::string mount = link("mount", pty.slave());
    const std::string file = "[devices]\nmount = none\n";
    begin(file);
    bool endedAtRefusal = true, endedAtOk = false, cameraReadOnly = false, cameraListEnabled = true;
    int focus = 0;
    std::pair<DWORD, DWORD> selection;
    std::string state, folders, cameraOrigin, fileAtRefusal, sent = "not sent";
    INT_PTR result = -1;
    const std::string err = run([&](CSetupDlg& main) {
        result = RunDevices([&](CProbeDevicesDlg& d) {
            cameraReadOnly = d.readOnly(IDC_CAMERA_SOURCE);
            cameraListEnabled = d.enabled(IDC_CAMERA_LIST);
            cameraOrigin = d.text(IDC_CAMERA_ORIGIN);
            d.SetDlgItemText(IDC_MOUNT_PATH, "ttyUSB0");
            d.SetDlgItemText(IDC_PICTURES_FOLDER, "Pictures");
            d.press(IDOK);
            endedAtRefusal = d.ended();
            focus = d.focus();
            selection = d.selected(IDC_MOUNT_PATH);
            state = d.text(IDC_MOUNT_STATE);
            folders = d.text(IDC_FOLDERS_STATE);
            fileAtRefusal = ReadAll(settingsPath());
            d.SetDlgItemText(IDC_MOUNT_PATH, mount.c_str());
            d.SetDlgItemText(IDC_PICTURES_FOLDER, "");
            d.press(IDOK);
            endedAtOk = d.ended();
        });
        PumpUntil([] { return LineNow() == LineState::Open; });
        sent = Send(main, "A");
    });
    EXPECT_TRUE(cameraReadOnly);
    EXPECT_FALSE(cameraListEnabled);
    EXPECT_EQ(cameraOrigin, "set by PELMORA_CAPTURE0");
    EXPECT_FALSE(endedAtRefusal);
    EXPECT_EQ(focus, IDC_MOUNT_PATH);
    EXPECT_EQ(selection, std::make_pair(DWORD{0}, DWORD{7})) << "the refused text is selected, to be typed over";
    const std::string why = "the mount \"ttyUSB0\" is not used: it is no device path";
    EXPECT_EQ(state.rfind(why, 0), 0u) << state;
    EXPECT_EQ(state.find(why, 1), std::string::npos) << "told twice: " << state;
    EXPECT_EQ(folders.rfind("the pictures folder \"Pictures\" is not used: it is a relative path", 0), 0u) << folders;
    EXPECT_EQ(fileAtRefusal, file) << "a refused OK wrote the file";
    EXPECT_TRUE(endedAtOk);
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(sent, "") << err;
    EXPECT_EQ(pty.readFor(200ms), "A");
    EXPECT_EQ(plat::DeviceChoice::mountLine(1).value, mount);
    EXPECT_TRUE(PumpUntil([&] { return Has(ReadAll(settingsPath()), "mount = " + mount); })) << ReadAll(settingsPath());
}

// The mount's list shows the entry its field names, or none; an entry
// chosen in the list (from the keyboard) fills the field; Cancel leaves
// everything as it was.
TEST_F(DeviceSetup, TheDevicesDialogsListFollowsItsFieldAndFillsIt) {
    const std::string file = "[devices]\nmount = none\n";
    begin(file);
    int atStart = -2, typedNone = -2, typedOther = -2;
    std::string chosen, path;
    INT_PTR result = -1;
    run([&](CSetupDlg&) {
        result = RunDevices([&](CProbeDevicesDlg& d) {
            atStart = d.selection(IDC_MOUNT_LIST);
            path = d.text(IDC_MOUNT_PATH);
            d.SetDlgItemText(IDC_MOUNT_PATH, "/dev/pts/424242");
            typedOther = d.selection(IDC_MOUNT_LIST);
            d.SendDlgItemMessage(IDC_MOUNT_LIST, WM_KEYDOWN, VK_HOME, 0);
            chosen = d.text(IDC_MOUNT_PATH);
            d.SetDlgItemText(IDC_MOUNT_PATH, "/dev/pts/424242");
            d.SetDlgItemText(IDC_MOUNT_PATH, "none");
            typedNone = d.selection(IDC_MOUNT_LIST);
            d.SetDlgItemText(IDC_MOUNT_PATH, "/dev/pts/424242");
            d.press(IDCANCEL);
        });
    });
    EXPECT_EQ(path, "none");
    EXPECT_EQ(atStart, 0) << "None, the first entry";
    EXPECT_EQ(typedOther, -1);
    EXPECT_EQ(chosen, "none") << "Home chose None";
    EXPECT_EQ(typedNone, 0);
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(plat::DeviceChoice::mountLine(1).value, "none");
    EXPECT_EQ(ReadAll(settingsPath()), file);
}

// Serial devices plugged in and unplugged while the dialog is open come
// into the mount's list and leave it, each marked; the entry the field
// names stays selected wherever it moves, and none once it is gone, the
// field keeping its text.
TEST_F(DeviceSetup, TheDevicesDialogsListsFollowDevicesKeepingTheChoiceByValue) {
    testsupport::DeviceTree tree;
    Pty a, b;
    tree.link("serial/by-id/usb-b", b.slave());
    const std::string linkA = tree.dev("serial/by-id/usb-a"), linkB = tree.dev("serial/by-id/usb-b");
    begin("[devices]\nmount = none\n");
    std::vector<std::string> first, plugged, unplugged;
    std::string chosen, kept;
    int selectedB = -2, selectedGone = -2;
    run([&](CSetupDlg&) {
        RunDevices(
            [&](CProbeDevicesDlg& d) {
                ASSERT_TRUE(PumpUntil([&] { return d.items(IDC_MOUNT_LIST).size() == 2; }, 5s));
                first = d.items(IDC_MOUNT_LIST);
                d.SendDlgItemMessage(IDC_MOUNT_LIST, WM_KEYDOWN, VK_END, 0);
                chosen = d.text(IDC_MOUNT_PATH);
                tree.link("serial/by-id/usb-a", a.slave());
                ASSERT_TRUE(PumpUntil([&] { return d.items(IDC_MOUNT_LIST).size() == 3; }, 5s));
                plugged = d.items(IDC_MOUNT_LIST);
                selectedB = d.selection(IDC_MOUNT_LIST);
                tree.remove("serial/by-id/usb-b");
                ASSERT_TRUE(PumpUntil([&] { return d.items(IDC_MOUNT_LIST).size() == 2; }, 5s));
                unplugged = d.items(IDC_MOUNT_LIST);
                selectedGone = d.selection(IDC_MOUNT_LIST);
                kept = d.text(IDC_MOUNT_PATH);
            },
            tree.scan());
    });
    const std::string entryA = "ready: " + linkA + " (" + a.slave() + ")";
    const std::string entryB = "ready: " + linkB + " (" + b.slave() + ")";
    EXPECT_EQ(first, (std::vector<std::string>{"None", entryB}));
    EXPECT_EQ(chosen, linkB) << "End chose the last entry";
    ASSERT_EQ(plugged.size(), 3u);
    EXPECT_EQ(plugged[0], "None");
    EXPECT_TRUE((plugged[1] == entryA && plugged[2] == entryB) || (plugged[1] == entryB && plugged[2] == entryA))
        << plugged[1] << " / " << plugged[2];
    ASSERT_GE(selectedB, 0);
    EXPECT_EQ(plugged[static_cast<std::size_t>(selectedB)], entryB) << "the choice is kept by its value";
    EXPECT_EQ(unplugged, (std::vector<std::string>{"None", entryA}));
    EXPECT_EQ(selectedGone, -1);
    EXPECT_EQ(kept, linkB) << "the field is what OK applies: it keeps its text";
}

// A device the environment names with a terminal's escape in it: its field
// shows it escaped, read-only, and OK takes the shown text for the
// variable's own, refusing nothing.
TEST_F(DeviceSetup, TheDevicesDialogShowsTheEnvironmentsDeviceEscapedAndOkKeepsIt) {
    begin("[devices]\ncamera = none\n",
          {{"PELMORA_COMM1", std::string("/dev/tty\x1B[31mX\nY")}, {"PELMORA_CAPTURE0", std::nullopt}});
    std::string path, origin;
    bool readOnly = false, listEnabled = true, ended = false;
    const std::string err = run([&](CSetupDlg&) {
        RunDevices([&](CProbeDevicesDlg& d) {
            path = d.text(IDC_MOUNT_PATH);
            origin = d.text(IDC_MOUNT_ORIGIN);
            readOnly = d.readOnly(IDC_MOUNT_PATH);
            listEnabled = d.enabled(IDC_MOUNT_LIST);
            d.press(IDOK);
            ended = d.ended();
        });
    });
    EXPECT_EQ(path, "/dev/tty\\x1B[31mX\\x0AY");
    EXPECT_EQ(origin, "set by PELMORA_COMM1");
    EXPECT_TRUE(readOnly);
    EXPECT_FALSE(listEnabled);
    EXPECT_TRUE(ended) << "OK refused the environment's own device";
    EXPECT_FALSE(Has(err, "is not used")) << err;
    EXPECT_EQ(err.find('\x1B'), std::string::npos);
}

// The mount's state field holds the state and the last message whole, in
// words, with what came from outside escaped: a device the environment
// names with a terminal's escape in it, refused at start; then a longer
// reason the line gives while the dialog is open, read again by the timer.
TEST_F(DeviceSetup, TheDevicesDialogShowsEachStateAndLastMessageWholeAndEscaped) {
    const std::string missing = folder / "tty\x1B[2J-gone";
    begin("[devices]\ncamera = none\n", {{"PELMORA_COMM1", missing}});
    const std::string reason = "it is in use by minicom (process 4242) on /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_"
                               "A1B2C3-if00-port0, which holds it with TIOCEXCL\x1B]0;owned\x07";
    std::string atStart, later;
    bool followed = false;
    const std::string err = run([&](CSetupDlg&) {
        // A key, as the operator presses it: the refusal leaves its handler
        // and is told.
        screen->injectKey('R', true);
        screen->injectKey('R', false);
        ASSERT_TRUE(PumpUntil([] { return LineNow() == LineState::Refused; }, 5s)) << static_cast<int>(LineNow());
        RunDevices([&](CProbeDevicesDlg& d) {
            atStart = d.text(IDC_MOUNT_STATE);
            plat::LineStatus line = plat::DeviceStatus::instance().snapshot().line;
            line.reason = reason;
            plat::DeviceStatus::instance().setLine(line);
            followed = PumpUntil([&] { return Has(d.text(IDC_MOUNT_STATE), "TIOCEXCL"); }, 3s);
            later = d.text(IDC_MOUNT_STATE);
        });
    });
    const std::string shownPath = folder / "tty\\x1B[2J-gone";
    const std::vector<std::string> start = LinesOf(atStart);
    ASSERT_EQ(start.size(), 2u) << atStart << "\n" << err;
    EXPECT_EQ(start[0].rfind("refused: ", 0), 0u) << "the state first, in words: " << start[0];
    EXPECT_TRUE(Has(start[1], "serial port 1 (" + shownPath + ")"))
        << "the last message names the device: " << start[1];
    EXPECT_TRUE(Has(start[1], " — ")) << "the message comes with its cure: " << start[1];
    EXPECT_EQ(atStart.find('\x1B'), std::string::npos) << "a terminal's escape reached the field raw";
    ASSERT_TRUE(followed) << "the state field did not follow the line: " << later;
    EXPECT_TRUE(Has(later, "refused: it is in use by minicom (process 4242) on /dev/serial/by-id/usb-FTDI_FT232R_USB_"
                           "UART_A1B2C3-if00-port0, which holds it with TIOCEXCL\\x1B]0;owned\\x07"))
        << "the reason cut or not escaped: " << later;
    EXPECT_EQ(later.find('\x1B'), std::string::npos);
    EXPECT_EQ(later.find('\x07'), std::string::npos);
}

// A device that cannot be opened is told with a cure that names where it
// was chosen: the variable when the environment set it, the Devices dialog
// when the settings file did (the variable is not set: naming it would send
// the operator to the wrong place).
TEST_F(DeviceSetup, TheCureOfADeviceThatCannotBeOpenedNamesWhereItWasChosen) {
    const struct {
        const char* name;
        bool fromEnvironment;
        const char* named;
        const char* notNamed;
    } cases[] = {
        {"from the environment", true, "PELMORA_COMM1", "Devices…"},
        {"from the settings file", false, "Devices…", "PELMORA_COMM1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string mount = folder / "mount-gone", camera = folder / "video-gone";
        std::map<std::string, std::optional<std::string>> env = {{"PELMORA_CAPTURE0", std::nullopt}};
        if (c.fromEnvironment) env = {{"PELMORA_COMM1", mount}, {"PELMORA_CAPTURE0", camera}};
        begin("[devices]\nmount = " + mount + "\ncamera = " + camera + "\n", env);
        std::optional<plat::LastMessage> line, cam;
        run([&](CSetupDlg&) {
            screen->injectKey('R', true);
            screen->injectKey('R', false);
            PumpUntil([&] {
                line = plat::LastMessageOf(plat::Part::line(1));
                cam = plat::LastMessageOf(plat::Part::camera(0));
                return line && cam;
            });
        });
        ASSERT_TRUE(line.has_value());
        ASSERT_TRUE(cam.has_value());
        // The serial line's cure is in its text, after the reason.
        const std::string lineSaid = line->text + " — " + line->cure, camSaid = cam->text + " — " + cam->cure;
        EXPECT_TRUE(Has(lineSaid, c.named)) << lineSaid;
        EXPECT_FALSE(Has(lineSaid, c.notNamed)) << lineSaid;
        EXPECT_TRUE(Has(camSaid, c.fromEnvironment ? "PELMORA_CAPTURE0" : "Devices…")) << camSaid;
        EXPECT_FALSE(Has(camSaid, c.fromEnvironment ? "Devices…" : "PELMORA_CAPTURE0")) << camSaid;
        TearDown();
        plat::ForgetTold();
    }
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
