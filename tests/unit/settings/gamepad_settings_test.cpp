// The game controller's settings: [gamepad] of the settings file and
// PELMORA_GAMEPAD over it, each value that cannot be used told once (with
// the file and its line, or the variable) and the default kept.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/settings/GamepadSettings.h"
#include "platform/settings/Settings.h"

namespace {

using plat::GamepadSettings;
using plat::PadButton;
using plat::Settings;
using plat::SettingsDiagnostic;

// A name for the diagnostics to carry; the text that goes with it comes from the test itself.
const char* const kFile = "/home/ann/.config/pelmora/pelmora.conf";

// Fills a SettingsRead by hand, so the Settings constructor gets its input without a file on disk.
// found is set because the text stands for a file that exists.
Settings FromText(const std::string& text) {
    plat::SettingsRead r;
    r.text = plat::SettingsText(text, kFile);
    r.found = true;
    return Settings(std::move(r));
}

// Widens the byte to int for comparing with plain numbers. A missing byte stays apart from the
// byte 0: button.b=0 must give 0 here, while an unset button gives nullopt, which equals no
// number.
std::optional<int> ByteOf(const GamepadSettings& g, PadButton b) {
    const auto v = g.byteOf(b);
    return v ? std::optional<int>(*v) : std::nullopt;
}

}  // namespace

TEST(GamepadSettings, TheDefaults) {
    // An empty Settings and a null variable leave nothing but the defaults to answer, and the null
    // list shows that a caller may do without diagnostics.
    const GamepadSettings g = GamepadSettings::read(Settings(), nullptr, nullptr);
    EXPECT_DOUBLE_EQ(g.deadZone, 0.25);
    EXPECT_DOUBLE_EQ(g.curve, 2.0);
    EXPECT_FALSE(g.invertX);
    EXPECT_FALSE(g.invertY);
    EXPECT_EQ(g.precision, PadButton::LeftShoulder);
    for (std::size_t i = 0; i < plat::kPadButtons; ++i) EXPECT_FALSE(g.bytes[i]) << plat::PadButtonName(PadButton(i));
}

// Each value of the variable alone: what it sets, or the one line it gives
// with the default kept.
TEST(GamepadSettings, EachValueIsUsedOrToldOnceWithTheDefaultKept) {
    struct Case {
        const char* variable;
        // Runs for refused values too, where it checks that the default survived: deadzone=2 must
        // leave 0.25, while the limits 0.05 and 0.6 are taken. The doubles are compared with ==,
        // so parsing has to give the same double as the literal in the row.
        std::function<bool(const GamepadSettings&)> holds;
        const char* told;  // what the one line says, or null for none
    } cases[] = {
        {"deadzone=0.3", [](auto& g) { return g.deadZone == 0.3; }, nullptr},
        {"deadzone=0.05", [](auto& g) { return g.deadZone == 0.05; }, nullptr},
        {"deadzone=0.6", [](auto& g) { return g.deadZone == 0.6; }, nullptr},
        {"deadzone=2", [](auto& g) { return g.deadZone == 0.25; },
         "PELMORA_GAMEPAD: deadzone=2 is not used: the dead zone"},
        {"deadzone=0.04", [](auto& g) { return g.deadZone == 0.25; }, "deadzone=0.04 is not used"},
        {"deadzone=wide", [](auto& g) { return g.deadZone == 0.25; }, "deadzone=wide is not used"},
        {"curve=1", [](auto& g) { return g.curve == 1.0; }, nullptr},
        {"curve=-1", [](auto& g) { return g.curve == 2.0; }, "PELMORA_GAMEPAD: curve=-1 is not used: the curve"},
        {"curve=nan", [](auto& g) { return g.curve == 2.0; }, "curve=nan is not used"},
        {"invert.y=true", [](auto& g) { return g.invertY && !g.invertX; }, nullptr},
        {"invert.x=yes", [](auto& g) { return g.invertX; }, nullptr},
        {"invert.x=maybe", [](auto& g) { return !g.invertX; }, "invert.x=maybe is not used: it is true or false"},
        {"precision=a", [](auto& g) { return g.precision == PadButton::A; }, nullptr},
        {"precision=none", [](auto& g) { return !g.precision; }, nullptr},
        {"precision=dpup", [](auto& g) { return g.precision == PadButton::LeftShoulder; },
         "precision=dpup is not used"},
        {"button.a=0x41", [](auto& g) { return ByteOf(g, PadButton::A) == 0x41; }, nullptr},
        {"button.START=13", [](auto& g) { return ByteOf(g, PadButton::Start) == 13; }, nullptr},
        {"button.b=0", [](auto& g) { return ByteOf(g, PadButton::B) == 0; }, nullptr},
        {"button.b=255", [](auto& g) { return ByteOf(g, PadButton::B) == 255; }, nullptr},
        {"button.a=300", [](auto& g) { return !g.byteOf(PadButton::A); },
         "button.a=300 is not used: a button sends one byte"},
        {"button.a=-1", [](auto& g) { return !g.byteOf(PadButton::A); }, "button.a=-1 is not used"},
        {"button.q=1", [](auto& g) { return true; }, "button.q=1 is not used: \"q\" is no button"},
        {"button.dpleft=1", [](auto& g) { return !g.byteOf(PadButton::DpadLeft); }, "the D-pad steers"},
        {"speed=3", [](auto& g) { return true; }, "speed=3 is not used: no setting of the game controller"},
        {"deadzone", [](auto& g) { return g.deadZone == 0.25; },
         "PELMORA_GAMEPAD: \"deadzone\" is not used: it has no ="},
        {" deadzone = 0.4 ,, curve=3 ", [](auto& g) { return g.deadZone == 0.4 && g.curve == 3; }, nullptr},
    };
    for (const auto& c : cases) {
        // A fresh list for each row, so that one entry means one for this value. With an empty
        // Settings the variable is the sole source.
        std::vector<SettingsDiagnostic> told;
        const GamepadSettings g = GamepadSettings::read(Settings(), c.variable, &told);
        EXPECT_TRUE(c.holds(g)) << c.variable;
        if (!c.told) {
            EXPECT_TRUE(told.empty()) << c.variable << ": " << (told.empty() ? "" : told[0].text);
            continue;
        }
        ASSERT_EQ(told.size(), 1u) << c.variable;
        EXPECT_NE(told[0].text.find(c.told), std::string::npos) << told[0].text;
        // A variable has no lines, so its name goes where a file's path would be and the line is
        // 0.
        EXPECT_EQ(told[0].file, "PELMORA_GAMEPAD");
        EXPECT_EQ(told[0].line, 0);
        EXPECT_FALSE(told[0].cure.empty());
    }
}

// The file's mistakes are the settings' own diagnostics, each with its line;
// the variable wins key by key.
TEST(GamepadSettings, TheFileIsToldByLineAndTheVariableWinsKeyByKey) {
    const Settings s = FromText("[gamepad]\n"
                                "deadzone = 2\n"
                                "curve = -1\n"
                                "button.q = 1\n"
                                "button.a = 300\n"
                                "button.b = 0x42\n"
                                "invert.x = true\n");
    std::string lines;
    for (const SettingsDiagnostic& d : s.diagnostics()) {
        EXPECT_EQ(d.file, kFile);
        lines += std::to_string(d.line) + ": " + d.text.substr(0, d.text.find(" is not used")) + "\n";
    }
    EXPECT_EQ(lines, "2: [gamepad] deadzone = 2\n"
                     "3: [gamepad] curve = -1\n"
                     "4: [gamepad] button.q = 1\n"
                     "5: [gamepad] button.a = 300\n");
    std::vector<SettingsDiagnostic> told;
    // The refusals were already collected when s was built, so reading the controller's part must
    // not add them a second time.
    const GamepadSettings fromFile = GamepadSettings::read(s, nullptr, &told);
    EXPECT_TRUE(told.empty()) << "the file's are told with the file's";
    EXPECT_DOUBLE_EQ(fromFile.deadZone, 0.25);
    EXPECT_DOUBLE_EQ(fromFile.curve, 2.0);
    EXPECT_FALSE(fromFile.byteOf(PadButton::A));
    EXPECT_EQ(ByteOf(fromFile, PadButton::B), 0x42);
    EXPECT_TRUE(fromFile.invertX);

    // 0.4 replaces the default left by the refused 2, none takes away the file's 0x42, and false
    // overrides true. The list is still empty from the read above, so the next check speaks for
    // both reads.
    const GamepadSettings both = GamepadSettings::read(s, "deadzone=0.4,button.b=none,invert.x=false", &told);
    EXPECT_TRUE(told.empty());
    EXPECT_DOUBLE_EQ(both.deadZone, 0.4);
    EXPECT_FALSE(both.byteOf(PadButton::B));
    EXPECT_FALSE(both.invertX);
}

TEST(GamepadSettings, ButtonNamesReadBackAsTheirButtons) {
    for (std::size_t i = 0; i < plat::kPadButtons; ++i) {
        const auto b = static_cast<PadButton>(i);
        EXPECT_EQ(plat::PadButtonFromName(plat::PadButtonName(b)), b);
    }
    // Count is no button; it is the answer for a name that matches none.
    EXPECT_EQ(plat::PadButtonFromName("nope"), PadButton::Count);
}
