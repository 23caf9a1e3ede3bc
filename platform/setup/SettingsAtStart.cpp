/*
 * Loads the settings at start-up and tells each problem as a warning, first those of the file,
 * then those of the first mount line and camera. File diagnostics are worded by DiagnosticLine,
 * while a device choice's mistake is told in its own words. At the end the saver is drained before
 * empty settings are put in use.
 */
#include "platform/setup/SettingsAtStart.h"

#include <chrono>
#include <utility>

#include "platform/settings/Settings.h"
#include "platform/setup/SettingsSaver.h"
#include "platform/tell/Tell.h"

namespace plat {

namespace {

// The longest a stop waits for a write of the settings under way.
constexpr std::chrono::milliseconds kSaveWait{3000};

bool StartsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

}  // namespace

std::string DiagnosticLine(const SettingsDiagnostic& d) {
    const std::string file = "the settings file " + d.file;
    if (d.line == 0) {
        // "the settings file is not read: ..." names its file in place.
        const std::string whole = "the settings file ";
        // With file F, "the settings file is not read" becomes "the settings file F is not read";
        // any other text follows a colon.
        return StartsWith(d.text, whole) ? file + " " + d.text.substr(whole.size()) : file + ": " + d.text;
    }
    const std::string line = "line " + std::to_string(d.line);
    if (StartsWith(d.text, line + " ")) return file + ", " + d.text;
    return file + ", " + line + ": " + d.text;
}

bool StartSettings(std::string*) {
    for (const SettingsDiagnostic& d : Settings::load()) {
        Message m;
        m.part = Part::settings();
        m.severity = Severity::Warning;
        m.text = DiagnosticLine(d);
        m.cure = d.cure;
        Tell(m);
    }
    const DeviceChoice mount = DeviceChoice::mountLine(1), camera = DeviceChoice::camera(0);
    const std::pair<const DeviceChoice*, Part> devices[] = {{&mount, Part::line(1)}, {&camera, Part::camera(0)}};
    for (const auto& [choice, part] : devices) {
        if (!choice->mistake) continue;
        Message m;
        m.part = part;
        m.severity = Severity::Warning;
        m.text = choice->mistake->text;
        m.cure = choice->mistake->cure;
        Tell(m);
    }
    return true;
}

void StopSettings() {
    // The result is not looked at: after three seconds the stop goes on regardless.
    SettingsSaver::instance().drain(kSaveWait);
    Settings::use(Settings());
}

}  // namespace plat
