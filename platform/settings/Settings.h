// The settings service: the program's settings file, read at start and
// written back when the operator changes something, and where each device
// comes from (DeviceChoice.h).
//
// The file (SettingsFilePath(): ~/.config/pelmora/pelmora.conf) is in INI
// form; the keys this program reads:
//   [devices] mount     the mount's serial line (the setting PELMORA_COMM1 overrides)
//             camera    the camera (PELMORA_CAPTURE0 overrides)
//   [files]   pictures  the folder saved pictures go to
//             videos    the folder recordings go to
//   [gamepad] the game controller's (GamepadSettings.h; PELMORA_GAMEPAD
//             overrides), whose values are checked here with the rest
// Everything else in the file (comments, other sections, their keys, the
// order) is kept as written and left to whoever reads it; an unknown key in
// [devices], [files] or [gamepad] is told, as it is most likely misspelt.
//
// Bad content is told, never mended: each line that cannot be read, and
// each value that cannot be used, is one diagnostic with the file and the
// line, and the value is not used. An empty device leaves that device
// unchosen (nothing is opened, and no default either); an empty folder is
// the default folder; a folder that is relative, names a file, or lies in
// /proc or /sys leaves the default folder in use. The file is written only
// by apply().
//
// Threads: a Settings is a plain value. current(), load() and apply() are
// for any thread; load() and apply() wait for the file system.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/settings/DeviceChoice.h"
#include "platform/settings/SettingsFile.h"
#include "platform/settings/SettingsText.h"

namespace plat {

enum class FolderKey { Pictures, Videos };

class Settings {
public:
    // Nothing set, no file.
    Settings() = default;
    // The settings a text holds (read from the file at path).
    explicit Settings(SettingsRead read);

    // The file these settings came from (or would be written to); empty
    // for settings of no file.
    const std::string& path() const { return m_read.text.file(); }
    const SettingsText& text() const { return m_read.text; }
    // Whether apply() may write the file (it was read, or is not there).
    bool writable() const { return m_read.writable; }

    // A key's line as the file holds it, raw; null when it is not there.
    const SettingsEntry* entry(const std::string& section, const std::string& key) const;
    // A folder setting, "~/" made the home folder, when set and usable.
    std::optional<std::string> folder(FolderKey key) const;
    // Everything wrong with the file: the file as a whole, its lines, its
    // values; each once, in the order of the lines.
    const std::vector<SettingsDiagnostic>& diagnostics() const { return m_diagnostics; }

    // The settings in use. Empty settings until load() (tests, a program
    // that reads none).
    static std::shared_ptr<const Settings> current();
    // Reads the file at path (default SettingsFilePath()), makes it the
    // settings in use, and answers its diagnostics, for the operator.
    static std::vector<SettingsDiagnostic> load(const std::string& path = SettingsFilePath());
    // Writes the changes into the file in use (see WriteSettingsFile; the
    // default file when none was loaded) and, once written, makes the file
    // as it now is the settings in use. A failure changes nothing.
    static SettingsWrite apply(const std::vector<SettingChange>& changes);
    // Puts settings in use (tests; start-up goes through load()).
    static void use(Settings settings);

    // What a folder setting's value names: "~" and "~/..." under the home
    // folder, an absolute path as it is. Empty, with the reason in *why,
    // for a relative path, a file, or a folder in /proc or /sys (no files
    // are kept there). A folder that is not there yet is fine. Waits for
    // the file system.
    static std::string checkFolder(const std::string& value, std::string* why);
    // Whether a device setting names something to open or "none" (empty
    // names nothing).
    static bool deviceNamed(const std::string& value) { return !value.empty(); }

private:
    void check();

    SettingsRead m_read;
    std::vector<SettingsDiagnostic> m_diagnostics;
};

}  // namespace plat
