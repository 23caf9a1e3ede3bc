/*
 * Turns a device's variable, settings entry and default into one DeviceChoice, and words its
 * origin for the operator. mountLine() and camera() only build the names and hand over to
 * resolve(), which stops at the first source that exists, even an empty one. The origin, file and
 * line it records are what originText() and changedIn() read later.
 */
#include "platform/settings/DeviceChoice.h"

#include <cstdlib>

#include "platform/settings/Settings.h"

namespace plat {

std::string DeviceChoice::originText() const {
    if (!chosen) {
        if (origin == DeviceOrigin::Environment) return "not chosen: " + variable + " is empty";
        return "not chosen: empty in " + file + " line " + std::to_string(line);
    }
    switch (origin) {
        case DeviceOrigin::Environment: return "set by " + variable;
        case DeviceOrigin::SettingsFile: return "from " + file + " line " + std::to_string(line);
        case DeviceOrigin::Default: break;
    }
    return "the default";
}

std::string DeviceChoice::changedIn() const {
    return origin == DeviceOrigin::Environment ? variable : std::string("Devices…");
}

DeviceChoice DeviceChoice::resolve(const std::string& variable, const char* value, const Settings& settings,
                                   const char* key, const std::string& fallback, const std::string& device) {
    DeviceChoice c;
    c.variable = variable;
    if (value) {
        c.origin = DeviceOrigin::Environment;
        // Copied at once, since the environment's string may change under a later setenv().
        c.value = value;
        if (c.value.empty()) {
            c.chosen = false;
            c.mistake = SettingsDiagnostic{
                variable, 0, variable + " is set but empty: the " + device + " is not chosen, and nothing is opened",
                "name the " + device + " in " + variable + ", or unset it to use the settings file or the default"};
        }
        return c;
    }
    // A null key skips the file. An entry found here ends the search even when its value leaves
    // the device unchosen.
    if (const SettingsEntry* e = key ? settings.entry("devices", key) : nullptr) {
        c.origin = DeviceOrigin::SettingsFile;
        c.file = settings.path();
        c.line = e->line;
        c.value = e->value;
        c.chosen = Settings::deviceNamed(e->value);
        return c;
    }
    c.value = fallback;
    return c;
}

DeviceChoice DeviceChoice::mountLine(int port) {
    const std::string variable = "PELMORA_COMM" + std::to_string(port);
    // Port 2 reads PELMORA_COMM2, has no key in the file and falls back to /dev/ttyS1.
    return resolve(variable, std::getenv(variable.c_str()), *Settings::current(), port == 1 ? "mount" : nullptr,
                   "/dev/ttyS" + std::to_string(port - 1), port == 1 ? "mount" : "serial line " + std::to_string(port));
}

DeviceChoice DeviceChoice::camera(int index) {
    const std::string variable = "PELMORA_CAPTURE" + std::to_string(index);
    // Counted from 0, so index and node number agree, unlike the ports above.
    return resolve(variable, std::getenv(variable.c_str()), *Settings::current(), index == 0 ? "camera" : nullptr,
                   "/dev/video" + std::to_string(index),
                   index == 0 ? "camera" : "capture source " + std::to_string(index));
}

}  // namespace plat
