// Follows the devices as they come and go. A thread of the monitor's own
// lists them (ListDevices) at once, then again on every sign of a change:
// udev's word of a tty or video4linux device (where a udev daemon runs and
// the scan is of the system's own places), inotify's of a change in <dev>
// (a node made, removed, its mode changed), in <dev>/serial/by-id and
// <dev>/v4l/by-id, and of those folders coming into being; and every
// kRefresh besides, since a program that opens a device tells nobody. A
// burst of changes is listed once, kSettle after its last event (or
// kSettleAtMost after its first), so a new device is in the lists well
// within a second.
//
// Threads: construct and destroy on one thread (the UI thread); neither
// waits for a device. The listener is called on the monitor's thread,
// never on the constructing one: first with the lists as they are, then
// each time they differ from the ones it was last given. It must be quick
// and only hand the lists on (PostMessage). Once the destructor has
// returned it is not called again. The destructor waits at most kStopWait
// for the thread; one held in a device's open() is left to end on its own
// and then touches nothing.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/devices/DeviceList.h"

namespace plat {

class DeviceMonitor {
public:
    using Listener = std::function<void(const DeviceLists&)>;
    static constexpr std::chrono::milliseconds kSettle{50};
    static constexpr std::chrono::milliseconds kSettleAtMost{250};
    static constexpr std::chrono::milliseconds kRefresh{2000};
    static constexpr std::chrono::milliseconds kStopWait{200};

    DeviceMonitor(DeviceScan scan, Listener listener);
    ~DeviceMonitor();
    DeviceMonitor(const DeviceMonitor&) = delete;
    DeviceMonitor& operator=(const DeviceMonitor&) = delete;

    // What tells of changes, for the log: "udev and inotify", or
    // "inotify (no udev daemon runs)" and the like, saying why udev is not
    // asked; "no inotify (<why>), but a look every 2 s" in place of
    // "inotify" where even that cannot be had.
    const std::string& following() const { return m_following; }

private:
    struct Shared;
    std::shared_ptr<Shared> m;
    std::thread m_thread;
    std::string m_following;
};

}  // namespace plat
