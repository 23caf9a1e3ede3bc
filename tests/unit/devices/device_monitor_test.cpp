// The device monitor follows a tree that stands in for /dev: a link made
// is in the lists within a second, so is one in a by-id folder that comes
// later, a link removed leaves them; the lists come on the monitor's own
// thread, and never after the monitor is gone.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/unit/support/DeviceTree.h"
#include "platform/devices/Devices.h"
#include "tests/support/Patience.h"
#include "tests/support/PtySupport.h"

namespace {

using plat::DeviceLists;
using plat::DeviceMonitor;
using testsupport::DeviceTree;
using testsupport::Patient;
using testsupport::Pty;

// What the listener was given, for the test thread to wait on.
class Heard {
public:
    DeviceMonitor::Listener listener() {
        return [this](const DeviceLists& lists) {
            std::lock_guard<std::mutex> hold(m_lock);
            m_lists.push_back(lists);
            m_threads.push_back(std::this_thread::get_id());
            m_changed.notify_all();
        };
    }
    // Whether lists meeting `wanted` came within the deadline.
    bool waitFor(const std::function<bool(const DeviceLists&)>& wanted, std::chrono::milliseconds deadline) {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_changed.wait_for(hold, deadline, [&] { return !m_lists.empty() && wanted(m_lists.back()); });
    }
    std::size_t count() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_lists.size();
    }
    std::vector<std::thread::id> threads() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_threads;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<DeviceLists> m_lists;
    std::vector<std::thread::id> m_threads;
};

std::function<bool(const DeviceLists&)> Lists(const std::string& path) {
    return [path](const DeviceLists& l) {
        for (const auto& d : l.serial)
            if (d.path == path) return true;
        return false;
    };
}

std::function<bool(const DeviceLists&)> LacksIt(const std::string& path) {
    return [path](const DeviceLists& l) {
        for (const auto& d : l.serial)
            if (d.path == path) return false;
        return true;
    };
}

// The deadline of a new device: one second (stretched only for runs many
// times slower, under valgrind).
const auto kWithinASecond = Patient(std::chrono::milliseconds(1000));

TEST(DeviceMonitor, ANewLinkIsInTheListsWithinASecondAndARemovedOneLeavesThem) {
    DeviceTree tree;
    std::filesystem::create_directories(tree.dev("serial/by-id"));
    Pty first, second;
    tree.link("ttyUSB0", first.slave());
    Heard heard;
    DeviceMonitor monitor(tree.scan(), heard.listener());
    EXPECT_EQ(monitor.following(), "inotify (a tree of its own)");
    ASSERT_TRUE(heard.waitFor(Lists(tree.dev("ttyUSB0")), Patient(std::chrono::milliseconds(5000))))
        << "the lists as they are come first";
    const std::size_t before = heard.count();

    const std::string byId = "serial/by-id/usb-Silicon_Labs_CP2102_0001-if00-port0";
    tree.link(byId, second.slave());
    EXPECT_TRUE(heard.waitFor(Lists(tree.dev(byId)), kWithinASecond)) << "the new link was not reported within 1 s";
    tree.remove("ttyUSB0");
    EXPECT_TRUE(heard.waitFor(LacksIt(tree.dev("ttyUSB0")), kWithinASecond));
    EXPECT_GT(heard.count(), before);
    for (const auto& id : heard.threads()) EXPECT_NE(id, std::this_thread::get_id());
}

TEST(DeviceMonitor, ByIdFoldersThatComeLaterAreFollowed) {
    DeviceTree tree;
    Pty pty;
    Heard heard;
    DeviceMonitor monitor(tree.scan(), heard.listener());
    ASSERT_TRUE(heard.waitFor([](const DeviceLists& l) { return l.serial.empty(); },
                              Patient(std::chrono::milliseconds(5000))));
    // udev makes the folders, then the link, one after the other.
    std::filesystem::create_directory(tree.dev("serial"));
    std::filesystem::create_directory(tree.dev("serial/by-id"));
    const std::string byId = "serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0";
    tree.link(byId, pty.slave());
    EXPECT_TRUE(heard.waitFor(Lists(tree.dev(byId)), kWithinASecond));
}

TEST(DeviceMonitor, NothingIsHeardOnceTheMonitorIsGone) {
    DeviceTree tree;
    Pty pty;
    Heard gone, live;
    {
        DeviceMonitor monitor(tree.scan(), gone.listener());
        ASSERT_TRUE(gone.waitFor([](const DeviceLists&) { return true; }, Patient(std::chrono::milliseconds(5000))));
    }
    const std::size_t heardBefore = gone.count();
    tree.link("ttyACM0", pty.slave());
    // A monitor that lives sees the change; the one that went hears nothing of it.
    DeviceMonitor monitor(tree.scan(), live.listener());
    ASSERT_TRUE(live.waitFor(Lists(tree.dev("ttyACM0")), Patient(std::chrono::milliseconds(5000))));
    tree.remove("ttyACM0");
    ASSERT_TRUE(live.waitFor(LacksIt(tree.dev("ttyACM0")), kWithinASecond));
    EXPECT_EQ(gone.count(), heardBefore);
}

}  // namespace
