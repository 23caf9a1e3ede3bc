// The Devices dialog's model, without its window: the lists and their
// marks in both languages, the lists following a device tree through a
// message posted to the UI thread, each choice with where it came from,
// each device's state and last message whole, and the folders.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/unit/support/DeviceTree.h"
#include "tests/unit/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "tests/unit/support/WindowTestSupport.h"
#include "platform/settings/Settings.h"
#include "platform/setup/DeviceSetup.h"
#include "platform/status/DeviceStatus.h"
#include "platform/tell/Tell.h"
#include "tests/support/Patience.h"
#include "tests/support/PtySupport.h"
#include "tests/unit/support/StderrCapture.h"

using namespace std::chrono_literals;
using plat::DeviceEntry;
using plat::DevicesModel;
using plat::FoundDevice;
using testsupport::ScopedEnv;

namespace {

// Only path, node, label and use must be given. A device without holders or a group leaves them
// empty, which is how the missing-group case below is made.
FoundDevice Found(const std::string& path, const std::string& node, const std::string& label, plat::DeviceUse use,
                  std::vector<plat::DeviceHolder> holders = {}, const std::string& group = {}) {
    FoundDevice d;
    d.path = path;
    d.node = node;
    d.label = label;
    d.use = use;
    d.holders = std::move(holders);
    d.group = group;
    return d;
}

// Writes one line per entry, so a single comparison covers the order, the values, the texts and
// the marks, and a failure prints the whole list. An empty mark leaves two spaces between the
// bars, as in "none | None |  | no device".
std::string Shown(const std::vector<DeviceEntry>& list) {
    std::string out;
    for (const DeviceEntry& e : list)
        out += e.value + " | " + e.text + " | " + e.mark + (e.device ? "" : " | no device") + "\n";
    return out;
}

// Parses the text as though it had been read from the named file, without touching the disk. The
// name still matters, because the origin texts quote it.
plat::Settings FromText(const std::string& text, const std::string& file) {
    plat::SettingsRead r;
    r.text = plat::SettingsText(text, file);
    r.found = true;
    return plat::Settings(std::move(r));
}

TEST(DevicesModel, TheListsMarkEachDeviceInTheWindowsLanguage) {
    // Both variables bear on the simulated camera's entry: with TMPDIR unset and no simulated
    // camera set, its state file is expected under /tmp.
    ScopedEnv env({{"TMPDIR", std::nullopt}, {"PELMORA_CAPTURE0", std::string("none")}});
    const std::string byId = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0";
    // Each device takes a different path through the text and mark. The first has a path that
    // differs from its node, so the node follows in parentheses. The second has control characters
    // in its label and in a holder's name, which must come out as \x1B and \x0A, and two holders
    // to be joined. The last two have no label, so their text is the path alone, and they differ
    // in whether a group can be named as the cure.
    const std::vector<FoundDevice> serial = {
        Found(byId, "/dev/ttyUSB0", "FTDI FT232R USB UART A1B2C3", plat::DeviceUse::Ready),
        Found("/dev/ttyACM0", "/dev/ttyACM0", "Arduino\x1B[2J", plat::DeviceUse::InUse,
              {{"minicom", 4242, false}, {"scr\neen", 7, false}}),
        Found("/dev/ttyUSB1", "/dev/ttyUSB1", "", plat::DeviceUse::NoPermission, {}, "dialout"),
        Found("/dev/ttyS0", "/dev/ttyS0", "", plat::DeviceUse::NoPermission),
    };
    const std::vector<FoundDevice> cameras = {
        Found("/dev/v4l/by-id/usb-046d_0825-video-index0", "/dev/video0", "UVC Camera (046d:0825)",
              plat::DeviceUse::Ready),
    };
    // The expected strings also fix where the entries that are no device stand: None comes first
    // in the mount list, while the simulated camera and none come last in the camera list.
    struct Case {
        WORD language;
        std::string mounts, cameras;
    } cases[] = {
        {LANG_ENGLISH_US,
         "none | None |  | no device\n" + byId + " | FTDI FT232R USB UART A1B2C3 — " + byId +
             " (/dev/ttyUSB0) | ready\n"
             "/dev/ttyACM0 | Arduino\\x1B[2J — /dev/ttyACM0 | in use by minicom (process 4242), scr\\x0Aeen (process "
             "7)\n"
             "/dev/ttyUSB1 | /dev/ttyUSB1 | no permission: add yourself to the dialout group, then log in again\n"
             "/dev/ttyS0 | /dev/ttyS0 | no permission: only the device's owner may open it\n",
         "/dev/v4l/by-id/usb-046d_0825-video-index0 | UVC Camera (046d:0825) — "
         "/dev/v4l/by-id/usb-046d_0825-video-index0 (/dev/video0) | ready\n"
         "sim:/tmp/pelmora-mount.state | simulated camera |  | no device\n"
         "none | none |  | no device\n"},
        {LANG_CHINESE_PRC,
         "none | 无 |  | no device\n" + byId + " | FTDI FT232R USB UART A1B2C3 — " + byId +
             " (/dev/ttyUSB0) | 就绪\n"
             "/dev/ttyACM0 | Arduino\\x1B[2J — /dev/ttyACM0 | 被 minicom（进程 4242）、scr\\x0Aeen（进程 7） 占用\n"
             "/dev/ttyUSB1 | /dev/ttyUSB1 | 无权限：请把自己加入 dialout 组，然后重新登录\n"
             "/dev/ttyS0 | /dev/ttyS0 | 无权限：只有设备的所有者能打开它\n",
         "/dev/v4l/by-id/usb-046d_0825-video-index0 | UVC Camera (046d:0825) — "
         "/dev/v4l/by-id/usb-046d_0825-video-index0 (/dev/video0) | 就绪\n"
         "sim:/tmp/pelmora-mount.state | 模拟摄像头 |  | no device\n"
         "none | 无 |  | no device\n"},
    };
    for (const Case& c : cases) {
        plat::SetUiLanguage(c.language);
        EXPECT_EQ(Shown(DevicesModel::mountEntries(serial)), c.mounts);
        EXPECT_EQ(Shown(DevicesModel::cameraEntries(cameras)), c.cameras);
    }
    // The simulated camera in use keeps its state file.
    ScopedEnv sim({{"PELMORA_CAPTURE0", std::string("sim:/run/user/1000/mount.state")}});
    // With no camera found, nothing stands before the simulated one, so it is at index 0.
    EXPECT_EQ(DevicesModel::cameraEntries({})[0].value, "sim:/run/user/1000/mount.state");
    // The language outlives the test, so each test here that changes it ends by setting Chinese.
    plat::SetUiLanguage(LANG_CHINESE_PRC);
}

// The monitor's lists reach the UI thread through the message posted to
// the window, and follow a device plugged in.
class DevicesModelOnScreen : public testsupport::MemoryScreenTest {
protected:
    // The count is a total since the window's messages began to be recorded, not the number of new
    // ones: a caller waiting for a second message passes 2. The total is checked before the
    // deadline, so a message that arrives late in the last round still counts. The thread sleeps
    // only when the queue had nothing to dispatch.
    bool pumpUntilPosted(HWND hwnd, std::size_t count) {
        const auto end = std::chrono::steady_clock::now() + testsupport::Patient(5s);
        auto posted = [&] {
            std::size_t n = 0;
            for (const testsupport::Seen& s : testsupport::seen())
                n += s.hwnd == hwnd && s.msg == DevicesModel::kListsChanged;
            return n;
        };
        while (posted() < count) {
            if (std::chrono::steady_clock::now() > end) return false;
            if (drain() == 0) std::this_thread::sleep_for(1ms);
        }
        return true;
    }
};

TEST_F(DevicesModelOnScreen, TheListsComeByAMessageToTheWindowAndFollowADevicePluggedIn) {
    // The tree and the terminals are declared before the model, so they are destroyed after it and
    // stay in place for as long as it follows them.
    testsupport::DeviceTree tree;
    testsupport::Pty first, second;
    tree.link("ttyUSB0", first.slave());
    HWND hwnd = makeTopLevel(0, 0, 100, 100);
    DevicesModel model(hwnd, tree.scan());
    // Nothing has been pumped yet, so the model must still be in its starting state here.
    EXPECT_FALSE(model.listed());
    EXPECT_EQ(model.mounts().size(), 1u) << "None alone until the first lists";
    ASSERT_TRUE(pumpUntilPosted(hwnd, 1));
    EXPECT_TRUE(model.takeLists());
    EXPECT_TRUE(model.listed());
    // This has to stop the test on a mismatch, since the next line reads index 1. Index 0 is None.
    ASSERT_EQ(model.mounts().size(), 2u);
    EXPECT_EQ(model.mounts()[1].value, tree.dev("ttyUSB0"));
    EXPECT_FALSE(model.takeLists()) << "nothing new";

    // The new device has a by-id path and is expected at index 1, ahead of the ttyUSB0 entry that
    // stood there before.
    tree.link("serial/by-id/usb-Prolific-if00-port0", second.slave());
    ASSERT_TRUE(pumpUntilPosted(hwnd, 2));
    EXPECT_TRUE(model.takeLists());
    ASSERT_EQ(model.mounts().size(), 3u);
    EXPECT_EQ(model.mounts()[1].value, tree.dev("serial/by-id/usb-Prolific-if00-port0"));
    EXPECT_FALSE(model.following().empty());
}

// Each choice says where it came from; one the environment sets is marked
// so, naming its variable.
TEST(DevicesModel, EachChoiceSaysWhereItCameFromAndWhetherTheEnvironmentSetsIt) {
    const std::string file = "/home/ann/.config/pelmora/pelmora.conf";
    plat::Settings::use(FromText("[devices]\nmount = /dev/ttyUSB0\ncamera =\n", file));
    const std::vector<FoundDevice> serial = {Found("/dev/ttyUSB0", "/dev/ttyUSB0", "", plat::DeviceUse::Ready)};
    // An unset comm lets the file decide. An empty one still overrides the file, so the origin is
    // the environment although nothing is chosen.
    struct Case {
        const char* what;
        WORD language;
        std::optional<std::string> comm;
        std::string value, origin;
        bool fromEnvironment, chosen;
        // The position in the mount list: 0 is None, 1 the single device found, and -1 means that
        // the value is not in the list, as with a path no scan found or an empty value.
        int index;
    } cases[] = {
        {"from the file, in the list", LANG_ENGLISH_US, std::nullopt, "/dev/ttyUSB0",
         "from the settings file " + file + ", line 2", false, true, 1},
        {"set by the environment", LANG_ENGLISH_US,
         std::string("/dev/pts/\x1B"
                     "9"),
         "/dev/pts/\x1B"
         "9",
         "set by PELMORA_COMM1", true, true, -1},
        {"an empty variable", LANG_ENGLISH_US, std::string(""), "", "not chosen: PELMORA_COMM1 is set but empty", true,
         false, -1},
        {"none", LANG_ENGLISH_US, std::string("none"), "none", "set by PELMORA_COMM1", true, true, 0},
        {"中文", LANG_CHINESE_PRC, std::nullopt, "/dev/ttyUSB0", "来自设置文件 " + file + " 第 2 行", false, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plat::SetUiLanguage(c.language);
        ScopedEnv env({{"PELMORA_COMM1", c.comm}});
        // The lists as the model would have them: from the devices found.
        const std::vector<DeviceEntry> mounts = DevicesModel::mountEntries(serial);
        // The choice has to be made after the variable is set, because its value follows the
        // environment of this round.
        const plat::DeviceChoice choice = plat::DeviceChoice::mountLine(1);
        EXPECT_EQ(choice.value, c.value);
        const plat::ChoiceView v = DevicesModel::view(choice, mounts);
        EXPECT_EQ(v.value, c.value);
        // The value keeps the raw escape byte while the shown text must not. The case writes that
        // byte and the 9 as two literals, since "\x1B9" would be read as one hexadecimal escape.
        EXPECT_EQ(v.shown.find('\x1B'), std::string::npos) << "shown escaped";
        EXPECT_EQ(v.originText, c.origin);
        EXPECT_EQ(v.fromEnvironment, c.fromEnvironment);
        // The variable is named even when the file made the choice.
        EXPECT_EQ(v.variable, "PELMORA_COMM1");
        EXPECT_EQ(v.chosen, c.chosen);
        EXPECT_EQ(v.index, c.index);
    }
    // The camera's empty line in the file leaves it unchosen, and says where.
    plat::SetUiLanguage(LANG_ENGLISH_US);
    // With the variable unset, the file's camera line decides.
    ScopedEnv env({{"PELMORA_CAPTURE0", std::nullopt}});
    const plat::ChoiceView camera = DevicesModel::view(plat::DeviceChoice::camera(0), DevicesModel::cameraEntries({}));
    EXPECT_EQ(camera.originText, "not chosen: empty in the settings file " + file + ", line 3");
    EXPECT_FALSE(camera.chosen);
    EXPECT_EQ(camera.index, -1);
    // Empty settings go back in use so that this file's choices do not reach later tests.
    plat::Settings::use(plat::Settings());
    plat::SetUiLanguage(LANG_CHINESE_PRC);
}

// The dialog holds what the strip cannot: the state with its whole reason,
// and the last message with its cure, escaped.
TEST(DevicesModel, ADevicesStateAndLastMessageAreWholeAndEscaped) {
    plat::SetUiLanguage(LANG_ENGLISH_US);
    auto& board = plat::DeviceStatus::instance();
    // The board and the last messages told are shared by the process, so both are cleared before
    // the test and again after it.
    board.reset();
    plat::ForgetTold();
    const std::string reason = "it is in use by minicom (process 4242) on /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_"
                               "A1B2C3-if00-port0, which holds it with TIOCEXCL";
    plat::LineStatus line;
    line.path = "/dev/ttyUSB0";
    line.state = plat::LineState::Refused;
    line.reason = reason;
    board.setLine(line);
    // What Tell writes to stderr is captured and dropped, which keeps it out of the test's output.
    testsupport::CaptureStderr();
    plat::Tell(plat::Part::line(1), plat::Severity::Error,
               "serial port 1 (/dev/tty\x1B[2JUSB0): cannot open: " + reason,
               "end that program, or choose another port in Devices…");
    testsupport::CapturedStderr();
    const plat::StateView v = DevicesModel::lineState();
    EXPECT_EQ(v.state, "refused: " + reason);
    EXPECT_EQ(v.mark, plat::StatusStrip::Mark::Failed);
    EXPECT_EQ(v.message, "serial port 1 (/dev/tty\\x1B[2JUSB0): cannot open: " + reason +
                             " — end that program, or choose another port in Devices…");
    EXPECT_EQ(DevicesModel::cameraState().message, "") << "nothing was told of the camera";
    board.reset();
    plat::ForgetTold();
    plat::SetUiLanguage(LANG_CHINESE_PRC);
}

// A folder setting that cannot be used shows why, and the folder in use is
// the default; one that can is where files go.
TEST(DevicesModel, AFolderShowsWhereFilesGoAndWhyASettingIsNotUsed) {
    testsupport::TempDir top;
    // HOME is the temporary directory and the XDG folders are unset, so the defaults fall under
    // it, as in Pictures/Pelmora.
    ScopedEnv env({{"HOME", top.path()},
                   {"XDG_PICTURES_DIR", std::nullopt},
                   {"XDG_VIDEOS_DIR", std::nullopt},
                   {"XDG_CONFIG_HOME", top / "config"}});
    plat::SetUiLanguage(LANG_ENGLISH_US);
    const std::string file = top / "config/pelmora/pelmora.conf";
    // One setting of each kind: /proc/self cannot take files, while V is a usable path in the
    // temporary directory.
    plat::Settings::use(FromText("[files]\npictures = /proc/self\nvideos = " + (top / "V") + "\n", file));
    const plat::FolderView pictures = DevicesModel::folder(plat::MediaKind::Pictures);
    // The value stays as it was set even when refused, while inUse and the origin text describe
    // the folder that files really go to.
    EXPECT_EQ(pictures.value, "/proc/self");
    EXPECT_EQ(pictures.inUse, top / "Pictures/Pelmora");
    EXPECT_EQ(pictures.defaultFolder, top / "Pictures/Pelmora");
    EXPECT_EQ(pictures.originText, "the default");
    EXPECT_NE(pictures.problem.find("a view of the running system"), std::string::npos) << pictures.problem;
    const plat::FolderView videos = DevicesModel::folder(plat::MediaKind::Videos);
    EXPECT_EQ(videos.inUse, top / "V");
    EXPECT_EQ(videos.defaultFolder, top / "Videos/Pelmora");
    // Unlike a device's origin, a folder's names the file without a line number.
    EXPECT_EQ(videos.originText, "from the settings file " + file);
    EXPECT_EQ(videos.problem, "");
    plat::Settings::use(plat::Settings());
    plat::SetUiLanguage(LANG_CHINESE_PRC);
}

}  // namespace
