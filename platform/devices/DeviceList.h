// What is plugged in: the serial devices and the cameras a setting could
// name, each with a label and whether it can be opened now.
//
// Serial devices, in this order: the links in <dev>/serial/by-id (udev's
// names, which stay the same across replugging), labelled with the USB
// device's manufacturer, product and serial number from sysfs; then the
// <dev>/ttyUSB* and <dev>/ttyACM* no link leads to; then the <dev>/ttyS*
// with a real UART (sysfs's type attribute, the number TIOCGSERIAL tells,
// is not PORT_UNKNOWN; read without opening the port, since an open raises
// DTR and RTS, which resets many a board; TIOCGSERIAL where sysfs does not
// tell). The sysfs entry is found by the node's device number
// (<sys>/dev/char/<major>:<minor>), so a link of any name is labelled.
//
// Cameras: the links in <dev>/v4l/by-id, then the <dev>/video* no link
// leads to, each only when VIDIOC_QUERYCAP says it captures video (its
// device caps), labelled with the card's name; a node this user may not
// open is listed as such, unlabelled.
//
// Each device is in use (some process holds it open: /proc/<pid>/fd, this
// process included), without permission (faccessat(R_OK | W_OK) refused as
// the file system would refuse an open), or ready. Names, labels and
// holders come from outside and are kept raw: whoever shows them escapes
// them. Nothing here opens a serial port.
//
// Threads: any, and slow: opening a camera's node can take a while, and
// /proc is read; so the UI thread does not list devices itself but takes
// the lists DeviceMonitor makes on its thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/devices/DeviceHolders.h"

namespace plat {

// Where the lists are read from; tests give a tree of their own.
struct DeviceScan {
    std::string dev = "/dev";
    std::string sys = "/sys";
    std::string proc = "/proc";
    // The card's name of the video node when it captures video, else
    // nullopt with the errno of a failed open in *error (0 when it opened
    // but does not capture). Empty: VIDIOC_QUERYCAP on the node.
    std::function<std::optional<std::string>(const std::string& node, int* error)> captureCard;

    // Whether these are the system's own places (where udev can tell of them).
    bool system() const { return dev == "/dev" && sys == "/sys"; }
};

enum class DeviceUse { Ready, InUse, NoPermission };

struct FoundDevice {
    std::string path;                           // what a setting names: the by-id link, or the node
    std::string node;                           // the device node behind it
    std::string manufacturer, product, serial;  // the USB device's strings; empty when unknown
    std::string label;                          // serial: those three, by spaces; camera: the card's name
    DeviceUse use = DeviceUse::Ready;
    std::vector<DeviceHolder> holders;  // for InUse
    std::string group;                  // for NoPermission: the node's group, when its group may open it

    // "in use by minicom (process 4242)", "no permission: add yourself to
    // the dialout group, then log in again", or "ready"; raw.
    std::string state() const;
    bool operator==(const FoundDevice& o) const;
};

struct DeviceLists {
    std::vector<FoundDevice> serial;
    std::vector<FoundDevice> cameras;
    bool operator==(const DeviceLists& o) const { return serial == o.serial && cameras == o.cameras; }
};

DeviceLists ListDevices(const DeviceScan& scan = {});

}  // namespace plat
