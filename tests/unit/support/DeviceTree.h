// A tree standing in for /dev, /sys and /proc under a fresh folder, for the
// device lists and their monitor: links to real pseudo-terminals as the
// devices, sysfs entries of a USB device above them, the UART type of a
// ttyS, and processes holding a device open.
#pragma once

#include <sys/types.h>

#include <string>

#include "tests/support/TempDir.h"
#include "platform/devices/DeviceList.h"

namespace testsupport {

class DeviceTree {
public:
    DeviceTree();

    // The tree's dev, sys and proc.
    plat::DeviceScan scan() const;
    std::string dev(const std::string& relative) const { return m_root / ("dev/" + relative); }

    // dev/<relative> made a link to target (its folders made).
    void link(const std::string& relative, const std::string& target) const;
    // dev/<relative> made a plain file.
    void file(const std::string& relative) const;
    void remove(const std::string& relative) const;
    // sys: a USB device with the strings, its interface, and the tty under
    // it, found from sys/dev/char/<major>:<minor> of the device number.
    void usbDevice(dev_t rdev, const std::string& tty, const std::string& manufacturer, const std::string& product,
                   const std::string& serial);
    // sys/class/tty/<tty>/type
    void uartType(const std::string& tty, int type) const;
    // proc/<pid>: a process named comm that holds `held` open.
    void process(int pid, const std::string& comm, const std::string& held) const;

private:
    TempDir m_root;
    int m_usb = 0;
};

// The device number of the node the path leads to.
dev_t DeviceNumber(const std::string& path);

}  // namespace testsupport
