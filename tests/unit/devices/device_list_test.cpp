// What is plugged in, listed from a tree that stands in for /dev, /sys and
// /proc: pseudo-terminals behind by-id links and node names, a USB device
// in sysfs above them, the UART a ttyS has, a process holding one, a node
// this user may not open.
#include <fcntl.h>
#include <grp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/unit/support/DeviceTree.h"
#include "tests/unit/support/FilePermissionSupport.h"
#include "platform/devices/Devices.h"
#include "tests/support/PtySupport.h"

namespace {

using plat::DeviceLists;
using plat::FoundDevice;
using testsupport::DeviceNumber;
using testsupport::DeviceTree;
using testsupport::Pty;

struct Row {
    std::string path, node, label, state;
};

std::string Shown(const std::vector<FoundDevice>& list) {
    std::string out;
    for (const FoundDevice& d : list) out += d.path + " | " + d.node + " | " + d.label + " | " + d.state() + "\n";
    return out;
}

std::string Shown(const std::vector<Row>& rows) {
    std::string out;
    for (const Row& r : rows) out += r.path + " | " + r.node + " | " + r.label + " | " + r.state + "\n";
    return out;
}

TEST(DeviceList, SerialDevicesAreListedLabelledAndMarked) {
    DeviceTree tree;
    std::vector<std::unique_ptr<Pty>> ptys;
    for (int i = 0; i < 6; ++i) ptys.push_back(std::make_unique<Pty>());
    const Pty &ftdi = *ptys[0], &acm10 = *ptys[1], &acm2 = *ptys[2], &uart = *ptys[3], &noUart = *ptys[4],
              &unknown = *ptys[5];
    const std::string byId = "serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0";
    tree.link(byId, ftdi.slave());
    tree.usbDevice(DeviceNumber(ftdi.slave()), "ttyUSB0", "FTDI", "FT232R USB UART", "A1B2C3");
    tree.link("ttyUSB0", ftdi.slave());  // the same device: listed once, by its link
    tree.link("ttyACM10", acm10.slave());
    tree.link("ttyACM2", acm2.slave());
    tree.usbDevice(DeviceNumber(acm2.slave()), "ttyACM2", "Arduino\x1b[2J (www.arduino.cc)", "0043", "");
    tree.link("ttyS0", uart.slave());
    tree.uartType("ttyS0", 4);  // PORT_16550A
    tree.link("ttyS1", noUart.slave());
    tree.uartType("ttyS1", 0);            // PORT_UNKNOWN
    tree.link("ttyS2", unknown.slave());  // no sysfs: a pseudo-terminal answers no TIOCGSERIAL
    tree.link("serial/by-id/usb-gone-if00-port0", tree.dev("ttyUSB9"));
    tree.file("ttyUSB5");
    tree.link("ttyUSBx", acm10.slave());  // no number: not a name of theirs
    tree.process(4242, "minicom", acm10.slave());

    const DeviceLists lists = plat::ListDevices(tree.scan());
    const std::vector<Row> expected = {
        {tree.dev(byId), ftdi.slave(), "FTDI FT232R USB UART A1B2C3", "ready"},
        {tree.dev("ttyACM2"), acm2.slave(), "Arduino\x1b[2J (www.arduino.cc) 0043", "ready"},
        {tree.dev("ttyACM10"), acm10.slave(), "", "in use by minicom (process 4242)"},
        {tree.dev("ttyS0"), uart.slave(), "", "ready"},
    };
    EXPECT_EQ(Shown(lists.serial), Shown(expected));
    ASSERT_EQ(lists.serial.size(), 4u);
    EXPECT_EQ(lists.serial[0].manufacturer, "FTDI");
    EXPECT_EQ(lists.serial[0].product, "FT232R USB UART");
    EXPECT_EQ(lists.serial[0].serial, "A1B2C3");
    EXPECT_TRUE(lists.cameras.empty());
}

TEST(DeviceList, AProcessHoldingTheDeviceIsNamedFromTheRealProcessTable) {
    Pty pty;
    DeviceTree tree;
    tree.link("ttyUSB0", pty.slave());
    plat::DeviceScan scan = tree.scan();
    scan.proc = "/proc";

    int ready[2], hold[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(hold, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        ::close(hold[1]);
        ::prctl(PR_SET_NAME, "holder");
        const int fd = ::open(pty.slave().c_str(), O_RDWR | O_NOCTTY);
        char c = fd >= 0 ? 'y' : 'n';
        if (::write(ready[1], &c, 1) != 1) ::_exit(1);
        ::read(hold[0], &c, 1);  // until the test closes its end
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');

    const DeviceLists lists = plat::ListDevices(scan);
    ::close(hold[1]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);
    ASSERT_EQ(lists.serial.size(), 1u);
    EXPECT_EQ(lists.serial[0].state(), "in use by holder (process " + std::to_string(child) + ")");
    ASSERT_EQ(lists.serial[0].holders.size(), 1u);
    EXPECT_FALSE(lists.serial[0].holders[0].self);

    // This process holding it is named too, as itself.
    const int fd = ::open(pty.slave().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const DeviceLists mine = plat::ListDevices(scan);
    ::close(fd);
    ASSERT_EQ(mine.serial.size(), 1u);
    ASSERT_EQ(mine.serial[0].holders.size(), 1u);
    EXPECT_TRUE(mine.serial[0].holders[0].self);
    EXPECT_EQ(mine.serial[0].holders[0].pid, ::getpid());
}

TEST(DeviceList, ANodeThisUserMayNotOpenSaysWhichGroupOpensIt) {
    Pty pty;
    DeviceTree tree;
    tree.link("serial/by-id/usb-Prolific-if00-port0", pty.slave());
    // Root gives the node to the dialout group, as udev does, and looks at
    // it as nobody; any other user keeps it from itself.
    const bool root = ::geteuid() == 0;
    const group* dialout = ::getgrnam("dialout");
    const bool grouped = root && dialout && ::chown(pty.slave().c_str(), 0, dialout->gr_gid) == 0;
    ASSERT_EQ(::chmod(pty.slave().c_str(), grouped ? 0660 : 0), 0);
    testsupport::NobodyForFiles nobody(root);

    const DeviceLists lists = plat::ListDevices(tree.scan());
    ASSERT_EQ(lists.serial.size(), 1u);
    EXPECT_EQ(lists.serial[0].use, plat::DeviceUse::NoPermission);
    EXPECT_EQ(lists.serial[0].state(), grouped ? "no permission: add yourself to the dialout group, then log in again"
                                               : "no permission: only the device's owner may open it");
}

TEST(DeviceList, CamerasAreTheNodesThatCaptureLabelledWithTheirCard) {
    DeviceTree tree;
    std::vector<std::unique_ptr<Pty>> ptys;
    for (int i = 0; i < 4; ++i) ptys.push_back(std::make_unique<Pty>());
    const std::string byId = "v4l/by-id/usb-046d_0825_1234-video-index0";
    tree.link(byId, ptys[0]->slave());
    tree.link("video0", ptys[0]->slave());  // the link's node: listed once
    tree.link("video1", ptys[1]->slave());  // its metadata node, which captures nothing
    tree.link("video2", ptys[2]->slave());  // one this user may not open
    tree.link("video10", ptys[3]->slave());
    tree.file("video3");  // no device at all: not asked
    std::vector<std::string> asked;
    plat::DeviceScan scan = tree.scan();
    scan.captureCard = [&](const std::string& node, int* error) -> std::optional<std::string> {
        asked.push_back(node);
        *error = 0;
        if (node == ptys[0]->slave()) return std::string("UVC Camera (046d:0825)");
        if (node == ptys[3]->slave()) return std::string("HD Pro Webcam C920");
        if (node == ptys[2]->slave()) *error = EACCES;
        return std::nullopt;
    };
    const DeviceLists lists = plat::ListDevices(scan);
    const std::vector<Row> expected = {
        {tree.dev(byId), ptys[0]->slave(), "UVC Camera (046d:0825)", "ready"},
        {tree.dev("video2"), ptys[2]->slave(), "", "no permission: only the device's owner may open it"},
        {tree.dev("video10"), ptys[3]->slave(), "HD Pro Webcam C920", "ready"},
    };
    EXPECT_EQ(Shown(lists.cameras), Shown(expected));
    EXPECT_EQ(asked.size(), 4u);  // the link, video1, video2, video10
    EXPECT_TRUE(lists.serial.empty());

    // Asked for real, a terminal answers no VIDIOC_QUERYCAP: no camera.
    scan.captureCard = nullptr;
    EXPECT_TRUE(plat::ListDevices(scan).cameras.empty());
}

}  // namespace
