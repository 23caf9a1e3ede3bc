/*
 * Builds the serial and camera lists in two stages. First, candidate paths are gathered from the
 * device folder, by-id links before plain nodes, and a shared set of device numbers drops a second
 * path to the same device. Then one pass over the process table finds the holders of all
 * candidates, and each is judged in use, without permission or ready before it moves into the
 * result. Serial labels come from sysfs, camera labels from the driver's answer, and folders or
 * attributes that cannot be read simply count as empty.
 */
#include "platform/devices/DeviceList.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/serial.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>

namespace plat {

namespace {

// ttyUSB2 before ttyUSB10.
bool NaturalLess(const std::string& a, const std::string& b) {
    // Where the trailing digits begin. A name of digits alone gives npos + 1, which wraps to 0, so
    // its stem is empty.
    const std::size_t ea = a.find_last_not_of("0123456789") + 1, eb = b.find_last_not_of("0123456789") + 1;
    const int stems = a.compare(0, ea, b, 0, eb);
    if (stems != 0) return stems < 0;
    const std::string na = a.substr(ea), nb = b.substr(eb);
    // The digits are compared as text, so no length of number can overflow: the shorter one is
    // smaller ("2" before "10"), and equal lengths sort as strings.
    if (na.size() != nb.size()) return na.size() < nb.size();
    return na < nb;
}

// A name made of the stem and a number (ttyUSB0).
bool Numbered(const std::string& name, const char* stem) {
    const std::size_t n = std::strlen(stem);
    return name.size() > n && name.compare(0, n, stem) == 0 &&
           name.find_first_not_of("0123456789", n) == std::string::npos;
}

std::vector<std::string> Names(const std::string& folder, bool (*wanted)(const std::string&)) {
    std::vector<std::string> out;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return out;
    while (dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        if (!wanted || wanted(name)) out.push_back(name);
    }
    ::closedir(dir);
    // readdir promises no order; sorting keeps two scans of the same devices equal when the lists
    // are compared.
    std::sort(out.begin(), out.end(), NaturalLess);
    return out;
}

// Follows every link to the absolute path; empty when the path does not resolve.
std::string Real(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

// A sysfs attribute: one short line.
std::string Attribute(const std::string& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return {};
    char buf[256];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    if (n <= 0) return {};
    std::string s(buf, static_cast<std::size_t>(n));
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

struct Candidate {
    FoundDevice device;
    dev_t rdev = 0;
    mode_t mode = 0;
    gid_t gid = 0;
    bool refused = false;  // an open was refused for want of permission
};

// The path as a candidate, when it leads to a character device that no
// earlier one led to.
bool Take(const std::string& path, const std::set<dev_t>& seen, Candidate* out) {
    struct stat st {};
    // stat follows links, so a by-id link and its node yield the same st_rdev, and whichever comes
    // second is turned away.
    if (::stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode) || seen.count(st.st_rdev)) return false;
    out->device.path = path;
    out->device.node = Real(path);
    if (out->device.node.empty()) out->device.node = path;
    out->rdev = st.st_rdev;
    out->mode = st.st_mode;
    out->gid = st.st_gid;
    return true;
}

// The USB device above the node in sysfs: its manufacturer, product and
// serial number.
void LabelFromSysfs(const std::string& sys, dev_t rdev, FoundDevice* d) {
    const std::string root = Real(sys);
    if (root.empty()) return;
    // sysfs keeps a link per character device under its number: a node with major 188 and minor 0
    // is found at dev/char/188:0, whatever its path is called.
    std::string at = Real(sys + "/dev/char/" + std::to_string(major(rdev)) + ":" + std::to_string(minor(rdev)));
    // Climbs one folder at a time until one has idVendor, the mark of a USB device. The prefix and
    // the slash after it keep the climb strictly below the sysfs root; an unresolved link leaves
    // the path empty and the loop does not run.
    while (at.size() > root.size() && at.compare(0, root.size(), root) == 0 && at[root.size()] == '/') {
        struct stat st {};
        if (::stat((at + "/idVendor").c_str(), &st) == 0) {
            d->manufacturer = Attribute(at + "/manufacturer");
            d->product = Attribute(at + "/product");
            d->serial = Attribute(at + "/serial");
            break;
        }
        at.resize(at.rfind('/'));
    }
    // Missing parts are skipped, so no doubled or leading spaces arise: an empty manufacturer with
    // product "Uno" and serial "42" gives "Uno 42".
    for (const std::string* part : {&d->manufacturer, &d->product, &d->serial}) {
        if (part->empty()) continue;
        if (!d->label.empty()) d->label += " ";
        d->label += *part;
    }
}

bool RealUart(const std::string& sys, const std::string& name, const std::string& node) {
    const std::string type = Attribute(sys + "/class/tty/" + name + "/type");
    // A type of 0 is PORT_UNKNOWN, a port entry with no chip behind it. The node is opened below
    // only when sysfs gives no type.
    if (!type.empty()) return std::atoi(type.c_str()) != PORT_UNKNOWN;
    const int fd = ::open(node.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    serial_struct info{};
    const bool real = ::ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type != PORT_UNKNOWN;
    ::close(fd);
    return real;
}

std::optional<std::string> QueryCaptureCard(const std::string& node, int* error) {
    *error = 0;
    const int fd = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *error = errno;
        return std::nullopt;
    }
    v4l2_capability cap{};
    const bool answered = ::ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0;
    ::close(fd);
    if (!answered) return std::nullopt;
    // capabilities covers the whole physical device, device_caps just this node. A camera's
    // metadata node can share the former, so the latter decides where the driver fills it in.
    const std::uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    if (!(caps & V4L2_CAP_VIDEO_CAPTURE)) return std::nullopt;
    const char* card = reinterpret_cast<const char*>(cap.card);
    // The card name sits in a fixed array; strnlen keeps the read inside it even without a
    // terminating zero.
    return std::string(card, ::strnlen(card, sizeof cap.card));
}

// A camera node is listed when it captures, or when this user may not open
// it (then nothing more can be told of it).
bool Captures(const DeviceScan& scan, Candidate* c) {
    int error = 0;
    const std::optional<std::string> card = scan.captureCard ? scan.captureCard(c->device.node, &error)
                                                             : QueryCaptureCard(c->device.node, &error);
    if (card) c->device.label = *card;
    // Other open errors, such as ENOENT, leave refused false and the node off the list.
    c->refused = error == EACCES || error == EPERM;
    return card || c->refused;
}

std::string GroupName(gid_t gid) {
    group entry{};
    group* found = nullptr;
    char buffer[4096];
    if (::getgrgid_r(gid, &entry, buffer, sizeof buffer, &found) == 0 && found && found->gr_name) return found->gr_name;
    // A group without a name in the database is shown by its number.
    return std::to_string(gid);
}

// Holders are looked at first, so a device that is both held and closed to this user is reported
// as in use, and its group stays empty.
void Judge(const std::map<dev_t, std::vector<DeviceHolder>>& holders, Candidate* c) {
    FoundDevice& d = c->device;
    if (const auto it = holders.find(c->rdev); it != holders.end()) {
        d.use = DeviceUse::InUse;
        d.holders = it->second;
        return;
    }
    // As an open would be judged: by the file-system identity.
    if (c->refused ||
        (::faccessat(AT_FDCWD, d.path.c_str(), R_OK | W_OK, AT_EACCESS) != 0 && (errno == EACCES || errno == EPERM))) {
        d.use = DeviceUse::NoPermission;
        // The group is named only when it may both read and write: mode 0660 names it, while 0600
        // leaves it empty and state() then speaks of the owner alone.
        if ((c->mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP)) d.group = GroupName(c->gid);
    }
}

}  // namespace

std::string FoundDevice::state() const {
    switch (use) {
        case DeviceUse::InUse: {
            std::string out = "in use by ";
            for (std::size_t i = 0; i < holders.size(); ++i)
                out += (i ? ", " : "") + holders[i].name + " (process " + std::to_string(holders[i].pid) + ")";
            return out;
        }
        case DeviceUse::NoPermission:
            if (group.empty()) return "no permission: only the device's owner may open it";
            return "no permission: add yourself to the " + group + " group, then log in again";
        case DeviceUse::Ready: break;
    }
    return "ready";
}

bool FoundDevice::operator==(const FoundDevice& o) const {
    return path == o.path && node == o.node && manufacturer == o.manufacturer && product == o.product &&
           serial == o.serial && label == o.label && use == o.use && holders == o.holders && group == o.group;
}

DeviceLists ListDevices(const DeviceScan& scan) {
    std::vector<Candidate> serial, cameras;
    std::set<dev_t> seen;
    // The number is recorded only once the candidate is accepted, so a rejected path does not
    // block a later one to the same device.
    auto add = [&](std::vector<Candidate>* list, const std::string& path, auto&& wanted) {
        Candidate c;
        if (!Take(path, seen, &c) || !wanted(&c)) return;
        seen.insert(c.rdev);
        list->push_back(std::move(c));
    };
    auto any = [](Candidate*) { return true; };
    // Links are added before the plain nodes: the first path to a device wins, and a link's name
    // outlasts replugging.
    const std::string serialById = scan.dev + "/serial/by-id";
    for (const std::string& name : Names(serialById, nullptr)) add(&serial, serialById + "/" + name, any);
    for (const std::string& name :
         Names(scan.dev, [](const std::string& n) { return Numbered(n, "ttyUSB") || Numbered(n, "ttyACM"); }))
        add(&serial, scan.dev + "/" + name, any);
    for (const std::string& name : Names(scan.dev, [](const std::string& n) { return Numbered(n, "ttyS"); }))
        add(&serial, scan.dev + "/" + name, [&](Candidate* c) { return RealUart(scan.sys, name, c->device.node); });
    for (Candidate& c : serial) LabelFromSysfs(scan.sys, c.rdev, &c.device);

    auto captures = [&](Candidate* c) { return Captures(scan, c); };
    const std::string cameraById = scan.dev + "/v4l/by-id";
    for (const std::string& name : Names(cameraById, nullptr)) add(&cameras, cameraById + "/" + name, captures);
    for (const std::string& name : Names(scan.dev, [](const std::string& n) { return Numbered(n, "video"); }))
        add(&cameras, scan.dev + "/" + name, captures);

    // All numbers are collected first, so the slow walk through the process table happens once.
    std::set<dev_t> numbers;
    for (const auto* list : {&serial, &cameras})
        for (const Candidate& c : *list) numbers.insert(c.rdev);
    const auto holders = HoldersOfDevices(numbers, scan.proc);
    DeviceLists out;
    for (auto [from, to] : {std::make_pair(&serial, &out.serial), std::make_pair(&cameras, &out.cameras)})
        for (Candidate& c : *from) {
            Judge(holders, &c);
            to->push_back(std::move(c.device));
        }
    return out;
}

}  // namespace plat
