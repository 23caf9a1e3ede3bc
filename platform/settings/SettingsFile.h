// The settings file on disk: read whole and bounded, written atomically.
//
// Reading: no file is no mistake (nothing is set). A file that cannot be
// read as a settings file (a directory, a link loop or a link to nothing,
// unreadable, not a regular file, larger than kMaxSize, or binary: a NUL
// byte) is one diagnostic for the file as a whole (line 0), and nothing of
// it is used. Such a file is never written over either (writable false):
// it stays for the operator to mend. Opening never waits on a FIFO.
//
// Writing: WriteSettingsFile reads the file as it is at that moment (an
// edit by hand since the program started is kept), applies the changes to
// its lines (SettingsText::set) and, when the text changed, replaces it
// atomically: a new file beside it (its mode and owner kept), written,
// fsync'd, renamed over the old one, and the folder fsync'd. A link is
// followed: the file it leads to is replaced and the link stays. Missing
// folders are made (mode 0700). Whatever fails, the old file is whole.
//
// Threads: any; each call waits for the file system (a write for two
// fsyncs), so a caller on the UI thread hands it to a worker.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/settings/SettingsText.h"

namespace plat {

struct SettingChange {
    std::string section;
    std::string key;
    std::string value;
};

struct SettingsRead {
    SettingsText text;                             // what was read; empty when nothing was
    bool found = false;                            // something stands at the path
    bool writable = true;                          // false: it stands but was not read, and is left alone
    std::optional<SettingsDiagnostic> unreadable;  // why the file as a whole was not read
};

struct SettingsWrite {
    bool ok = false;       // the file holds the changes now (or held them already)
    bool written = false;  // the file was replaced
    // On failure: what failed and the system's words, ending in that the
    // old file is as it was. On success, a warning or empty.
    std::string why;
    SettingsText text;  // on success: the file's text as it is now
};

// The most that is read of a settings file; a larger one is not read.
constexpr std::size_t kMaxSettingsFileSize = 1 << 20;

// $XDG_CONFIG_HOME/pelmora/pelmora.conf (an absolute XDG_CONFIG_HOME only,
// as the XDG rules say), else ~/.config/pelmora/pelmora.conf; empty when
// no home folder is known.
std::string SettingsFilePath();
// The user's home folder: an absolute HOME, else the password entry's; empty when neither.
std::string HomeFolder();

SettingsRead ReadSettingsFile(const std::string& path);
SettingsWrite WriteSettingsFile(const std::string& path, const std::vector<SettingChange>& changes);

}  // namespace plat
