/*
 * Keeps the device lists current on a thread of its own and hands them to the listener, once at
 * the start and then when a listing differs from the last one told. inotify, udev where available
 * and a periodic refresh wake the thread; bursts of events are left to settle before the devices
 * are listed again. The state lies in a Shared object owned jointly by the monitor and the thread,
 * so the thread can outlive the monitor if it does not end in time.
 */
#include "platform/devices/DeviceMonitor.h"

#include <errno.h>
#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace plat {

struct DeviceMonitor::Shared {
    DeviceScan scan;
    Listener listener;
    int stopFd = -1;
    int inotifyFd = -1;
    udev* context = nullptr;
    udev_monitor* monitor = nullptr;

    std::mutex lock;  // the listener's calls, and the ending below
    std::condition_variable ended;
    bool stopped = false;  // the owner went: call the listener no more
    bool done = false;     // the thread is past its last call

    // Runs when the last owner lets go, so no descriptor closes under a thread still polling it.
    ~Shared() {
        if (monitor) udev_monitor_unref(monitor);
        if (context) udev_unref(context);
        if (inotifyFd >= 0) ::close(inotifyFd);
        if (stopFd >= 0) ::close(stopFd);
    }

    // The folders to watch, that are there now: inotify keeps a watch once
    // made, and gives the same one for a folder asked again.
    void arm() const {
        if (inotifyFd < 0) return;
        const uint32_t mask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF |
                              IN_MOVE_SELF | IN_ONLYDIR;
        for (const char* sub : {"", "/serial", "/serial/by-id", "/v4l", "/v4l/by-id"})
            ::inotify_add_watch(inotifyFd, (scan.dev + sub).c_str(), mask);
    }

    void tell(const DeviceLists& lists) {
        // Held through the listener's call: the destructor waits for a call in progress, and none
        // begins after it has set stopped. The listener must therefore not destroy the monitor
        // from within its call.
        std::lock_guard<std::mutex> hold(lock);
        if (!stopped) listener(lists);
    }

    void run();
};

namespace {

// Reads what waits on a non-blocking descriptor; true when anything did.
bool Drain(int fd) {
    bool any = false;
    // The events' contents are dropped, since any change leads to a full listing.
    alignas(inotify_event) char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            any = true;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return any;
    }
}

}  // namespace

void DeviceMonitor::Shared::run() {
    using Clock = std::chrono::steady_clock;
    DeviceLists last = ListDevices(scan);
    tell(last);
    Clock::time_point next = Clock::now() + kRefresh;
    bool dirty = false;
    Clock::time_point first{}, latest{};
    for (;;) {
        const Clock::time_point now = Clock::now();
        Clock::time_point due = next;
        // Each change moves the listing to kSettle after itself, but a steady stream cannot push
        // it beyond kSettleAtMost after the first.
        if (dirty) due = std::min(latest + kSettle, first + kSettleAtMost);
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count();
        // poll ignores negative descriptors, so without inotify or udev the refresh still works.
        pollfd fds[3] = {{stopFd, POLLIN, 0}, {inotifyFd, POLLIN, 0}, {-1, POLLIN, 0}};
        if (monitor) fds[2].fd = udev_monitor_get_fd(monitor);
        // The cast cut off fractions; the added millisecond makes 1.7 ms left a wait of 2 instead
        // of waking early.
        const int ready = ::poll(fds, 3, wait > 0 ? static_cast<int>(std::min<long long>(wait, 60000)) + 1 : 0);
        if (ready < 0 && errno != EINTR) break;
        if (fds[0].revents) break;
        bool changed = false;
        if (fds[1].revents & POLLIN) changed |= Drain(inotifyFd);
        if (fds[2].revents & POLLIN)
            while (udev_device* d = udev_monitor_receive_device(monitor)) {
                udev_device_unref(d);
                changed = true;
            }
        const Clock::time_point at = Clock::now();
        if (changed) {
            if (!dirty) first = at;
            dirty = true;
            latest = at;
        }
        const bool settled = dirty && (at >= latest + kSettle || at >= first + kSettleAtMost);
        // While changes are settling, even an overdue refresh waits for them.
        if (!settled && (dirty || at < next)) continue;
        // Folders that came meanwhile are watched before they are listed,
        // so nothing made in them after the listing goes unseen.
        arm();
        DeviceLists lists = ListDevices(scan);
        dirty = false;
        next = Clock::now() + kRefresh;
        if (lists == last) continue;
        last = std::move(lists);
        tell(last);
    }
    std::lock_guard<std::mutex> hold(lock);
    done = true;
    ended.notify_all();
}

DeviceMonitor::DeviceMonitor(DeviceScan scan, Listener listener) : m(std::make_shared<Shared>()) {
    m->scan = std::move(scan);
    m->listener = std::move(listener);
    m->stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m->inotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    std::string inotify = "inotify";
    if (m->inotifyFd < 0) inotify = "no inotify (" + std::string(std::strerror(errno)) + "), but a look every 2 s";
    m->arm();

    std::string udevWords;
    // udev reports on the system's own devices, so it is not asked about another tree.
    if (!m->scan.system()) {
        udevWords = "a tree of its own";
    } else if (::access("/run/udev/control", F_OK) != 0) {
        udevWords = "no udev daemon runs";
    } else if (!(m->context = udev_new())) {
        udevWords = "udev cannot be had";
    } else if (!(m->monitor = udev_monitor_new_from_netlink(m->context, "udev")) ||
               udev_monitor_filter_add_match_subsystem_devtype(m->monitor, "tty", nullptr) < 0 ||
               udev_monitor_filter_add_match_subsystem_devtype(m->monitor, "video4linux", nullptr) < 0 ||
               udev_monitor_enable_receiving(m->monitor) < 0) {
        udevWords = "udev's monitor cannot be had";
        if (m->monitor) udev_monitor_unref(m->monitor);
        m->monitor = nullptr;
    }
    m_following = udevWords.empty() ? "udev and " + inotify : inotify + " (" + udevWords + ")";

    if (m->stopFd < 0) return;  // no way to stop a thread: none is started, the listener hears nothing
    m_thread = std::thread([shared = m] { shared->run(); });
}

DeviceMonitor::~DeviceMonitor() {
    std::unique_lock<std::mutex> hold(m->lock);
    m->stopped = true;
    if (!m_thread.joinable()) return;
    const std::uint64_t one = 1;
    // Makes the eventfd readable, which wakes the thread's poll.
    const ssize_t n = ::write(m->stopFd, &one, sizeof one);
    (void)n;
    // Waiting releases the lock, which the thread needs in order to set done. After a timeout the
    // thread is detached; stopped already keeps it from calling the listener.
    const bool ended = m->ended.wait_for(hold, kStopWait, [&] { return m->done; });
    hold.unlock();
    if (ended)
        m_thread.join();
    else
        m_thread.detach();
}

}  // namespace plat
