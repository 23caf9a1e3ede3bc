// What the Devices dialog shows, and nothing of its window: the lists of
// devices to choose from, each choice in use and where it came from, each
// device's state and its last message in full, and the folders. Every text
// meant to be shown is in the window's language (UiLanguage) and escaped
// (Escaped); the values a choice sets are raw, as ApplyDeviceChoices takes
// them.
//
// The lists follow the devices as they come and go (DeviceMonitor, on a
// thread of its own): each time they change, kListsChanged is posted to
// the window given, and takeLists() then brings them in. The first lists
// come a moment after construction (well within a second); until then both
// lists hold only the entries that are no device.
//
// Threads: a model is made, used and destroyed on the UI thread; none of
// its calls waits for a device (the monitor's thread lists them). The
// monitor is stopped by the destructor within DeviceMonitor::kStopWait,
// and no message is posted after it has returned.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/base/WinTypes.h"
#include "platform/base/WindowConstants.h"
#include "platform/controls/StatusStrip.h"
#include "platform/devices/Devices.h"
#include "platform/media/Media.h"
#include "platform/settings/DeviceChoice.h"
#include "platform/status/DeviceStatus.h"

namespace plat {

// One entry of a list.
struct DeviceEntry {
    std::string value;  // what choosing it sets: a path, "none", "sim:<file>"; raw
    // The entry as shown: the label, the path and, for a link, the node it
    // leads to ("FTDI FT232R USB UART A1B2C3 — /dev/serial/by-id/... (/dev/ttyUSB0)"),
    // or "None", "simulated camera", "none".
    std::string text;
    // "ready", "in use by minicom (process 4242)", "no permission: add
    // yourself to the dialout group, then log in again"; empty for an
    // entry that is no device.
    std::string mark;
    DeviceUse use = DeviceUse::Ready;
    bool device = true;  // false for None, the simulated camera and none
};

// A device's choice in use.
struct ChoiceView {
    std::string value;  // raw: what the edit box holds (empty when not chosen)
    std::string shown;  // the same, escaped, for a read-only box or a label
    DeviceOrigin origin = DeviceOrigin::Default;
    // The environment sets it: the view shows it read-only, naming the
    // variable, and a change is refused.
    bool fromEnvironment = false;
    std::string variable;  // "PELMORA_COMM1", "PELMORA_CAPTURE0"
    // "set by PELMORA_COMM1", "from the settings file <file>, line 3", "the
    // default", "not chosen: PELMORA_COMM1 is set but empty".
    std::string originText;
    bool chosen = true;
    int index = -1;  // the entry of its list that holds the value, or -1
};

// A folder for pictures or recordings.
struct FolderView {
    std::string value;          // raw: the setting as the file holds it; empty: the default
    std::string inUse;          // escaped: where new files go now
    std::string defaultFolder;  // escaped: where they go with no setting
    std::string originText;     // "from the settings file <file>", "the default"
    std::string problem;        // escaped: why the setting is not used; empty when it is
};

// A device's state in full.
struct StateView {
    std::string state;                                 // "refused: Permission denied", whole
    StatusStrip::Mark mark = StatusStrip::Mark::None;  // its colour, as the strip shows it
    // The last message told about it, whole, with its cure: "serial port 1
    // (/dev/ttyUSB0): cannot open: ... — ..."; empty when none was.
    std::string message;
};

class DevicesModel {
public:
    // Posted to the window the model was given, wParam and lParam 0: the
    // lists changed; call takeLists().
    static constexpr UINT kListsChanged = WM_APP + 0x0D30;

    // scan: where the devices are looked for (tests give a tree).
    explicit DevicesModel(HWND notify, DeviceScan scan = {});
    ~DevicesModel();
    DevicesModel(const DevicesModel&) = delete;
    DevicesModel& operator=(const DevicesModel&) = delete;

    // Brings in the lists the monitor made last; true when they differ
    // from the ones shown.
    bool takeLists();
    bool listed() const { return m_listed; }
    // "None" first, then the serial devices.
    const std::vector<DeviceEntry>& mounts() const { return m_mounts; }
    // The cameras, then the simulated camera and none.
    const std::vector<DeviceEntry>& cameras() const { return m_cameras; }
    // What tells of changes ("udev and inotify", ...), for the log.
    std::string following() const;

    // Asked afresh at each call (cheap): the choices, folders and states now.
    ChoiceView mount() const { return view(DeviceChoice::mountLine(1), m_mounts); }
    ChoiceView camera() const { return view(DeviceChoice::camera(0), m_cameras); }
    // A choice as shown, its index in list.
    static ChoiceView view(const DeviceChoice& choice, const std::vector<DeviceEntry>& list);
    static FolderView folder(MediaKind kind);
    static StateView lineState();
    static StateView cameraState();

    // A text from outside (a value, a refusal's why) as the view shows it:
    // escaped.
    static std::string shown(const std::string& raw);

    // The entry of list that holds value, or -1.
    static int indexOf(const std::vector<DeviceEntry>& list, const std::string& value);
    // The lists as shown, from the devices found: "None" and the serial
    // devices; the cameras, the simulated camera and none.
    static std::vector<DeviceEntry> mountEntries(const std::vector<FoundDevice>& serial);
    static std::vector<DeviceEntry> cameraEntries(const std::vector<FoundDevice>& cameras);

    struct Shared;

private:
    void build(const DeviceLists& lists);

    std::shared_ptr<Shared> m;
    std::unique_ptr<DeviceMonitor> m_monitor;
    std::vector<DeviceEntry> m_mounts, m_cameras;
    DeviceLists m_lists;
    bool m_listed = false;
};

}  // namespace plat
