// Where each device comes from, decided in one place. In order:
//   1. the variable, when set and not empty:  PELMORA_COMM<n> for the mount
//      line n, PELMORA_CAPTURE<n> for capture driver n;
//   2. the settings file in use (Settings::current()): [devices] mount for
//      line 1, [devices] camera for driver 0;
//   3. the default: /dev/ttyS<n-1>, /dev/video<n>.
// A variable that is set but empty is a mistake, not a wish for the
// default: the device is left unchosen (nothing is opened for it) and
// `mistake` says so, for the operator. An empty value in the file leaves
// the device unchosen too (the file's diagnostics tell that one). "none"
// is a choice: no device.
//
// Threads: any; reads the environment and the settings in use, waits for
// nothing. Cheap enough to ask at every use; the mistake is for whoever
// tells the start-up's findings (once).
#pragma once

#include <optional>
#include <string>

#include "platform/settings/SettingsText.h"

namespace plat {

class Settings;

enum class DeviceOrigin { Environment, SettingsFile, Default };

struct DeviceChoice {
    std::string value;  // the path or form, raw; empty when not chosen
    bool chosen = true;
    DeviceOrigin origin = DeviceOrigin::Default;
    std::string variable;                       // the variable that would override ("PELMORA_COMM1")
    std::string file;                           // for SettingsFile: the settings file
    int line = 0;                               // and its line
    std::optional<SettingsDiagnostic> mistake;  // an empty variable

    // Chosen, and chosen to be no device.
    bool none() const { return chosen && value == "none"; }
    // For the start line: "set by PELMORA_COMM1", "from <file> line 3",
    // "the default", "not chosen: PELMORA_COMM1 is empty".
    std::string originText() const;
    // Where the operator changes it, for a cure: the variable when the
    // environment set it ("PELMORA_COMM1"), else "Devices…".
    std::string changedIn() const;

    // Mount line n (1 = the first).
    static DeviceChoice mountLine(int port);
    // Capture driver n (0 = the camera the window shows).
    static DeviceChoice camera(int index);
    // The rule above for one device: the variable's name and value (null:
    // not set), the settings and the file's key ([devices] key; null: the
    // file has none for this device), the default, and the device's name in
    // words ("mount", "camera") for the mistake.
    static DeviceChoice resolve(const std::string& variable, const char* value, const Settings& settings,
                                const char* key, const std::string& fallback, const std::string& device);
};

}  // namespace plat
