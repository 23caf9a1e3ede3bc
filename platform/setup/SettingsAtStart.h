// The settings as the program starts: the file read, and everything wrong
// with it or with the device variables told, before any device is set up.
//
// Each diagnostic of the file is one line naming the file and the line;
// the rest of the file is used, and the file is never written for it. An
// empty PELMORA_COMM1 or PELMORA_CAPTURE0 is told as the mistake it is:
// that device is left unchosen (nothing is opened for it, and the strip
// says "not chosen").
//
// UI thread: the platform's start-up and its end (Platform.cpp's module
// table).
#pragma once

#include <string>
#include <vector>

#include "platform/settings/Settings.h"

namespace plat {

// Reads the settings file (SettingsFilePath()), puts it in use and tells
// its diagnostics and the variables' mistakes. Always answers true: a bad
// file costs only what it says.
bool StartSettings(std::string* error);
// Waits (a bounded while) for settings still being written, and puts
// empty settings in use again.
void StopSettings();

// The line a diagnostic is told in: "the settings file F, line 4 is not
// read: ..."; for a variable's mistake its own words.
std::string DiagnosticLine(const SettingsDiagnostic& d);

}  // namespace plat
