// Whether a text can stand for a device or a folder, before anything is
// opened: one check for each kind of choice, used alike by the Devices
// dialog's OK and by whatever else takes a choice. Each answers empty when
// the text can be used, else why not, in words for the operator (the text
// quoted raw: escape it before showing).
//
// A mount is "none", or a local device by its path from / (its being a
// serial device is the opening's to tell). A camera is any form its driver
// setting takes (DriverSetting::parse: a device path from /, lavfi:<graph>,
// sim:<state file>, none). The forms a line or a driver learns later join
// here, in the one function of their kind.
//
// Threads: any. CheckFolderText waits for the file system (a stat).
#pragma once

#include <string>

namespace plat {

std::string CheckMountText(const std::string& text);
std::string CheckCameraText(const std::string& text);
// A folder: empty (the default folder), or one Settings::checkFolder takes.
std::string CheckFolderText(const std::string& text);

}  // namespace plat
