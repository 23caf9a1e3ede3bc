// A new choice of devices and folders, taken at once with no restart: what
// the Devices dialog's OK calls.
//
// For each of the four, in the order mount, camera, pictures, videos:
//   - the same as now: unchanged (but a mount whose line is refused or lost,
//     or a camera refused, ended or stalled, is opened again as chosen:
//     this is how a replaced adapter behind the same name is accepted);
//   - a device the environment sets (PELMORA_COMM1, PELMORA_CAPTURE0, set at
//     all): refused, the variable wins;
//   - a text that cannot stand for it (ChoiceCheck.h): refused, with why;
//   - else applied: the settings in use take it at once (Settings::use),
//     the line is closed and its terminal given back, then the device chosen
//     is opened with its identity learnt afresh (ReopenCommLine), the camera
//     is disconnected and the new one connected on its driver's thread
//     (ReconnectCaptureDriver), and new pictures and recordings go to the
//     folder chosen (MediaFolder) from the next one on.
// What was applied is written into the settings file, on the saver's thread
// (SettingsSaver.h): atomically, keeping what else the file holds; a write
// that fails leaves the old file whole and is told, and the choice holds
// until the program ends. Every refusal is told too (Tell), in words that
// quote the text escaped.
//
// Threads: UI thread. Nothing here waits for a device or the file system
// beyond a stat of a folder chosen and of a camera's path, and the opening
// of a serial line where no port was open (as a first command opens it).
#pragma once

#include <future>
#include <string>

#include "platform/settings/Settings.h"

namespace plat {

// The text of each choice, raw, as the dialog's edit boxes hold it.
struct DeviceChoices {
    std::string mount;     // a serial device's path, or "none"
    std::string camera;    // a camera form: a device's path, lavfi:<graph>, sim:<file>, none
    std::string pictures;  // a folder; empty: the default folder
    std::string videos;
};

enum class ChoiceOutcome { Unchanged, Applied, Refused };

struct ChoiceResult {
    ChoiceOutcome outcome = ChoiceOutcome::Unchanged;
    std::string why;  // for Refused: why, raw (escape it to show it)
    // The device is opened again although its choice is the same.
    bool reopened = false;
};

struct DeviceApply {
    ChoiceResult mount, camera, pictures, videos;
    // The settings file's write, when a choice changed it: ready once over
    // (never waited for on the UI thread). Invalid when nothing was written.
    std::shared_future<SettingsWrite> saved;

    bool anyRefused() const;
};

// The choices in use now, as a dialog opened now shows them.
DeviceChoices CurrentDeviceChoices();
// What ApplyDeviceChoices would do, doing nothing: for a dialog that keeps
// itself open while a choice is refused.
DeviceApply PlanDeviceChoices(const DeviceChoices& wanted);
DeviceApply ApplyDeviceChoices(const DeviceChoices& wanted);

}  // namespace plat
