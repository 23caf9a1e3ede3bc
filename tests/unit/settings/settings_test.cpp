// The program's settings: the values it cannot use told with their lines,
// the folders checked, and where each device comes from (the variable, the
// settings file, the default), as the serial line and the camera use it.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "tests/unit/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "platform/capture/DriverSetting.h"
#include "platform/serial/SerialPort.h"
#include "platform/settings/Settings.h"

namespace {

namespace fs = std::filesystem;
using plat::DeviceChoice;
using plat::DeviceOrigin;
using plat::Settings;
using plat::SettingsText;
using testsupport::ScopedEnv;
using testsupport::TempDir;

Settings FromText(const std::string& text, const std::string& file = "/home/ann/.config/pelmora/pelmora.conf") {
    plat::SettingsRead r;
    r.text = SettingsText(text, file);
    r.found = true;
    return Settings(std::move(r));
}

// The settings in use for a scope.
class InUse {
public:
    explicit InUse(Settings s) { Settings::use(std::move(s)); }
    ~InUse() { Settings::use(Settings()); }
};

TEST(Settings, AFolderSettingNamesAFolderFromTheRootOrTheHome) {
    TempDir dir;
    std::ofstream(dir / "a-file") << "x";
    ScopedEnv env({{"HOME", dir.path()}});
    struct Case {
        std::string value;
        std::string folder;  // empty: refused
        const char* words;
    } cases[] = {
        {"~/Pictures/Pelmora", dir / "Pictures/Pelmora", ""},
        {"~", dir.path(), ""},
        {"/srv/camera/pictures", "/srv/camera/pictures", ""},
        {dir.path(), dir.path(), ""},
        {"Pictures/Pelmora", "", "relative path"},
        {"~ann/Pictures", "", "relative path"},
        {"", "", "empty"},
        {dir / "a-file", "", "names a file"},
        {"/proc", "", "/proc"},
        {"/proc/self/pictures", "", "/proc"},
        {"/sys/kernel/pelmora", "", "/sys"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        std::string why;
        EXPECT_EQ(Settings::checkFolder(c.value, &why), c.folder);
        if (c.folder.empty()) {
            EXPECT_NE(why.find(c.words), std::string::npos) << why;
        }
    }
}

TEST(Settings, AValueThatCannotBeUsedIsToldWithItsLineAndNotUsed) {
    TempDir dir;
    std::ofstream(dir / "file") << "x";
    ScopedEnv env({{"HOME", dir.path()}});
    const Settings s = FromText("[devices]\n"
                                "mount =\n"
                                "moutn = /dev/ttyUSB0\n"
                                "[files]\n"
                                "pictures = Pictures\n"
                                "videos = " +
                                dir / "file" +
                                "\n"
                                "[gamepad]\n"
                                "anything = at all\n"
                                "[files]\n"
                                "pictures = ~/P\n");
    std::string told;
    for (const auto& d : s.diagnostics()) {
        EXPECT_EQ(d.file, "/home/ann/.config/pelmora/pelmora.conf");
        EXPECT_FALSE(d.cure.empty());
        told += std::to_string(d.line) + ": " + d.text + "\n";
    }
    EXPECT_EQ(told, "2: [devices] mount is empty: that device is not chosen, and nothing is opened for it\n"
                    "3: moutn in [devices] is no setting of this program: it is kept and not used\n"
                    "6: [files] videos = " +
                        dir / "file" +
                        " is not used: it names a file, not a folder\n"
                        "8: [gamepad] anything = at all is not used: no setting of the game controller has that name\n"
                        "10: pictures in [files] is given again on line 10 (first on line 5): line 10 is used\n");
    EXPECT_EQ(s.folder(plat::FolderKey::Pictures), dir / "P");
    EXPECT_EQ(s.folder(plat::FolderKey::Videos), std::nullopt);
}

TEST(DeviceChoice, TheVariableWinsOverTheFileWhichWinsOverTheDefault) {
    const Settings withMount = FromText("# mine\n[devices]\nmount = /dev/serial/by-id/usb-FTDI-if00\n");
    const Settings emptyMount = FromText("[devices]\nmount =\n");
    const Settings none;
    struct Case {
        const char* name;
        const char* variable;  // null: not set
        const Settings* settings;
        const char* value;
        bool chosen;
        DeviceOrigin origin;
        const char* origins;
    } cases[] = {
        {"neither: the default of old", nullptr, &none, "/dev/ttyS0", true, DeviceOrigin::Default, "the default"},
        {"the file", nullptr, &withMount, "/dev/serial/by-id/usb-FTDI-if00", true, DeviceOrigin::SettingsFile,
         "from /home/ann/.config/pelmora/pelmora.conf line 3"},
        {"the variable over the file", "/dev/pts/7", &withMount, "/dev/pts/7", true, DeviceOrigin::Environment,
         "set by PELMORA_COMM1"},
        {"an empty variable: not chosen, not the file, not the default", "", &withMount, "", false,
         DeviceOrigin::Environment, "not chosen: PELMORA_COMM1 is empty"},
        {"an empty value in the file: not chosen", nullptr, &emptyMount, "", false, DeviceOrigin::SettingsFile,
         "not chosen: empty in /home/ann/.config/pelmora/pelmora.conf line 2"},
        {"none is a choice", "none", &none, "none", true, DeviceOrigin::Environment, "set by PELMORA_COMM1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DeviceChoice d =
            DeviceChoice::resolve("PELMORA_COMM1", c.variable, *c.settings, "mount", "/dev/ttyS0", "mount");
        EXPECT_EQ(d.value, c.value);
        EXPECT_EQ(d.chosen, c.chosen);
        EXPECT_EQ(d.origin, c.origin);
        EXPECT_EQ(d.originText(), c.origins);
        const bool emptyVariable = c.variable && !*c.variable;
        ASSERT_EQ(d.mistake.has_value(), emptyVariable);
        if (emptyVariable) {
            EXPECT_EQ(d.mistake->file, "PELMORA_COMM1");
            EXPECT_NE(d.mistake->text.find("PELMORA_COMM1 is set but empty: the mount is not chosen"),
                      std::string::npos)
                << d.mistake->text;
        }
    }
}

TEST(DeviceChoice, TheSerialLineAndTheCameraTakeTheirDeviceFromIt) {
    InUse settings(FromText("[devices]\nmount = /dev/serial/by-id/usb-x\ncamera = lavfi:testsrc2\n"));
    {
        ScopedEnv env({{"PELMORA_COMM1", std::nullopt}, {"PELMORA_CAPTURE0", std::nullopt}});
        EXPECT_EQ(plat::SerialPort::devicePathFor(1), "/dev/serial/by-id/usb-x");
        EXPECT_EQ(plat::DriverSetting::forDriver(0).kind, plat::DriverSetting::Kind::Synthetic);
        EXPECT_EQ(plat::DriverSetting::forDriver(0).source, "testsrc2");
        // The file names the first line and the first camera only.
        ScopedEnv others({{"PELMORA_COMM2", std::nullopt}, {"PELMORA_CAPTURE1", std::nullopt}});
        EXPECT_EQ(plat::SerialPort::devicePathFor(2), "/dev/ttyS1");
        EXPECT_EQ(plat::DriverSetting::forDriver(1).source, "/dev/video1");
    }
    ScopedEnv env({{"PELMORA_COMM1", std::string("/dev/pts/3")}, {"PELMORA_CAPTURE0", std::string("none")}});
    EXPECT_EQ(plat::SerialPort::devicePathFor(1), "/dev/pts/3");
    EXPECT_EQ(plat::DriverSetting::forDriver(0).kind, plat::DriverSetting::Kind::None);
}

TEST(DeviceChoice, AnEmptyVariableOpensNoDeviceAtAll) {
    ScopedEnv env({{"PELMORA_COMM1", std::string("")}, {"PELMORA_CAPTURE0", std::string("")}});
    EXPECT_EQ(plat::SerialPort::devicePathFor(1), "");
    std::string error;
    EXPECT_EQ(plat::SerialPort::open(plat::SerialPort::devicePathFor(1), plat::SerialOptions{}, &error), nullptr);
    EXPECT_NE(error.find("no serial device is chosen"), std::string::npos) << error;
    const plat::DriverSetting camera = plat::DriverSetting::forDriver(0);
    EXPECT_EQ(camera.kind, plat::DriverSetting::Kind::None);
    EXPECT_EQ(camera.source, "");
}

}  // namespace
