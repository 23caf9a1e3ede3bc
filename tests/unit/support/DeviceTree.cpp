/*
 * Builds small imitations of the device, sysfs and proc trees in a temporary folder and hands
 * their roots to the scanner as a DeviceScan. Nodes are symbolic links or short text files,
 * written as a test asks for them. File-system failures surface as exceptions from
 * std::filesystem, except in Write, whose stream reports nothing.
 */
#include "tests/unit/support/DeviceTree.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>

namespace testsupport {

namespace fs = std::filesystem;

namespace {

void Write(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

}  // namespace

DeviceTree::DeviceTree() : m_root("pelmora-devices") {
    // Open to every user, as the real trees are.
    fs::permissions(m_root.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                       fs::perms::others_read | fs::perms::others_exec);
    // usbDevice() puts its link straight into sys/dev/char without making the folder, so it has to
    // exist from here on.
    for (const char* top : {"dev", "sys/dev/char", "sys/class/tty", "proc"}) fs::create_directories(m_root / top);
}

plat::DeviceScan DeviceTree::scan() const {
    plat::DeviceScan s;
    s.dev = m_root / "dev";
    s.sys = m_root / "sys";
    s.proc = m_root / "proc";
    return s;
}

// An existing entry makes create_symlink throw: remove() the old link before pointing the same
// name elsewhere.
void DeviceTree::link(const std::string& relative, const std::string& target) const {
    const std::string at = dev(relative);
    fs::create_directories(fs::path(at).parent_path());
    fs::create_symlink(target, at);
}

void DeviceTree::file(const std::string& relative) const { Write(dev(relative), "not a device\n"); }

void DeviceTree::remove(const std::string& relative) const { fs::remove(dev(relative)); }

// An empty string leaves its attribute file out altogether. The first call takes port 1-1 and, for
// ttyUSB0, puts the node in usb1/1-1/1-1:1.0/ttyUSB0/tty/ttyUSB0; the next call takes 1-2.
void DeviceTree::usbDevice(dev_t rdev, const std::string& tty, const std::string& manufacturer,
                           const std::string& product, const std::string& serial) {
    const std::string port = "1-" + std::to_string(++m_usb);
    const std::string usb = "devices/pci0000:00/0000:00:14.0/usb1/" + port;
    const std::string node = usb + "/" + port + ":1.0/" + tty + "/tty/" + tty;
    Write(m_root / ("sys/" + usb + "/idVendor"), "0403\n");
    if (!manufacturer.empty()) Write(m_root / ("sys/" + usb + "/manufacturer"), manufacturer + "\n");
    if (!product.empty()) Write(m_root / ("sys/" + usb + "/product"), product + "\n");
    if (!serial.empty()) Write(m_root / ("sys/" + usb + "/serial"), serial + "\n");
    Write(m_root / ("sys/" + node + "/dev"), std::to_string(major(rdev)) + ":" + std::to_string(minor(rdev)) + "\n");
    // The target is relative to sys/dev/char, so the two steps up end at this tree's sys and never
    // at the machine's own. A device number can be given once only, as the second link would
    // throw.
    fs::create_symlink("../../" + node,
                       m_root / ("sys/dev/char/" + std::to_string(major(rdev)) + ":" + std::to_string(minor(rdev))));
}

void DeviceTree::uartType(const std::string& tty, int type) const {
    Write(m_root / ("sys/class/tty/" + tty + "/type"), std::to_string(type) + "\n");
}

void DeviceTree::process(int pid, const std::string& comm, const std::string& held) const {
    const std::string at = m_root / ("proc/" + std::to_string(pid));
    Write(at + "/comm", comm + "\n");
    fs::create_directories(at + "/fd");
    fs::create_symlink("/dev/null", at + "/fd/0");
    fs::create_symlink(held, at + "/fd/3");
}

// Follows links, so a link made by link() answers with its target's number; 0 when the path cannot
// be reached.
dev_t DeviceNumber(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_rdev : 0;
}

}  // namespace testsupport
