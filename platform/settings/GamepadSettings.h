// The game controller's settings: the settings file's [gamepad] section,
// and over it PELMORA_GAMEPAD, the same keys as "key=value,key=value" (the
// variable wins key by key, as the devices' variables win over the file).
//
//   deadzone  = 0.25          share of full travel, 0.05 to 0.6, each axis
//   curve     = 2.0           exponent of the rate curve, 0.2 to 5
//   invert.x  = false         the stick's axes turned round, one by one
//   invert.y  = false
//   precision = leftshoulder  held, the rate is a fifth; a button, or none
//   button.<name> = <byte>    0 to 255, as 65 or 0x41; none: no byte
//
// Button names are those of PadButtonName (a, b, x, y, back, start,
// leftshoulder, ...); the D-pad steers and sends no byte. A value that
// cannot be used is one diagnostic, naming the file and its line or the
// variable, and the default stays in use.
//
// Threads: plain values and pure functions; read() reads nothing but what
// it is given.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Gamepad.h"
#include "platform/settings/SettingsText.h"

namespace plat {

class Settings;

struct GamepadSettings {
    static constexpr double kDefaultDeadZone = 0.25, kMinDeadZone = 0.05, kMaxDeadZone = 0.6;
    static constexpr double kDefaultCurve = 2.0, kMinCurve = 0.2, kMaxCurve = 5.0;
    static constexpr const char* kVariable = "PELMORA_GAMEPAD";
    static constexpr const char* kSection = "gamepad";

    double deadZone = kDefaultDeadZone;
    double curve = kDefaultCurve;
    bool invertX = false;
    bool invertY = false;
    std::optional<PadButton> precision = PadButton::LeftShoulder;
    // The byte each button sends; none by default.
    std::array<std::optional<unsigned char>, kPadButtons> bytes{};

    std::optional<unsigned char> byteOf(PadButton b) const {
        const auto i = static_cast<std::size_t>(b);
        return i < kPadButtons ? bytes[i] : std::nullopt;
    }

    // The file's [gamepad] under the variable's value (null: not set). The
    // variable's diagnostics go to *told; the file's are the settings' own
    // (Settings::diagnostics).
    static GamepadSettings read(const Settings& settings, const char* variable, std::vector<SettingsDiagnostic>* told);
    // The diagnostics of a text's [gamepad] entries, in the order of their lines.
    static void check(const SettingsText& text, std::vector<SettingsDiagnostic>* told);
    // Sets one key from its value; false, with the diagnostic (for `where`,
    // at `line`; 0 for the variable) in *told, when it cannot be used.
    bool set(const std::string& key, const std::string& value, const std::string& where, int line,
             std::vector<SettingsDiagnostic>* told);
};

}  // namespace plat
