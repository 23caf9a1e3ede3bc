// What a serial device name led to, so that a name that later leads to
// another device is noticed before anything is written to it.
//
// A device is known by the node the name resolved to and its device number;
// a pseudo-terminal also by when its node was made, since every new pair
// gets a fresh node and a freed number is handed to the next program that
// asks; a USB adapter by what it says of itself (vendor, product, serial
// number or, without one, the USB port it sits in, and the interface), since
// after a replug it may come back under another number.
//
// Does not implement: identities of other buses (a PCI or on-board UART is
// known by its number, which does not change).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>

namespace plat {

struct DeviceIdentity {
    std::string node;  // where the name led, links resolved: /dev/ttyUSB0
    dev_t rdev = 0;
    bool pseudoTerminal = false;
    // A pseudo-terminal node's change time: when its pair was made, to the
    // kernel's clock tick.
    timespec made{};
    // A pseudo-terminal whose pair has closed: it never comes back, and a
    // node under its number later is another pair's.
    bool gone = false;
    std::string hardware;  // a USB adapter's own description; empty for other devices

    // The same device: by the adapter's own description where both have
    // one, else by node, number and, for pseudo-terminals, the pair.
    bool same(const DeviceIdentity& other) const;
    // "/dev/ttyUSB0 (188:0, USB 0403:6001 serial A50285BI interface 00)",
    // "/dev/pts/3 (136:3, a pseudo-terminal made at 12:01:07.218)".
    std::string text() const;
};

// The identity of the character device that stat() found at path; sysfs is
// where the kernel's device tree is mounted.
DeviceIdentity IdentifyDevice(const std::string& path, const struct stat& st, const std::string& sysfs = "/sys");

// Where a link such as /dev/serial/by-id/... leads now, or empty (the path
// names a device itself, or leads nowhere).
std::string LinkTarget(const std::string& path);

// Whether the node the identity names still stands as it did (a
// pseudo-terminal's goes when its master closes).
bool StillStands(const DeviceIdentity& id);

// Pseudo-terminal device numbers: masters (BSD and UNIX 98 multiplexed,
// /dev/ptmx included) and slaves.
bool IsPseudoTerminalMaster(dev_t rdev);
bool IsPseudoTerminalSlave(dev_t rdev);

}  // namespace plat
