/*
 * Builds and compares the identity of a serial device, so that a name which later leads elsewhere
 * can be told apart. IdentifyDevice resolves the name, then takes one of two marks: a
 * pseudo-terminal gets its node's change time, another device the description usbDescription
 * gathers by climbing sysfs. same weighs two identities against each other, while StillStands
 * holds one against the node as it is now. No state is kept between calls.
 */
#include "platform/serial/DeviceIdentity.h"

#include <sys/sysmacros.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>

namespace plat {

namespace {

// A file that cannot be read gives an empty line, just as an empty file does.
std::string firstLine(const std::string& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    return line;
}

bool exists(const std::string& file) {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0;
}

// "/sys/devices" gives "/sys", and "/sys" gives an empty string, which fails the length test of
// the climb in usbDescription and so ends it.
std::string parentOf(const std::string& dir) {
    const auto slash = dir.find_last_of('/');
    return slash == std::string::npos || slash == 0 ? std::string() : dir.substr(0, slash);
}

// The USB device the tty hangs under, from the kernel's device tree: vendor
// and product, the serial number or (without one) the port's path on the
// bus, the interface and, for adapters with several ports on one interface,
// the port. Empty for a device on no USB bus.
std::string usbDescription(const std::string& sysfs, dev_t rdev) {
    const std::string entry = sysfs + "/dev/char/" + std::to_string(major(rdev)) + ":" + std::to_string(minor(rdev));
    char resolved[PATH_MAX];
    if (!::realpath(entry.c_str(), resolved)) return {};
    std::string port, interface;
    // Climbs from the tty towards the root of sysfs. The port and interface nearest the tty are
    // kept, and the climb ends at the first directory with both a vendor and a product, before it
    // reaches the hubs above.
    for (std::string dir = resolved; dir.size() > sysfs.size(); dir = parentOf(dir)) {
        if (port.empty() && exists(dir + "/port_number")) port = firstLine(dir + "/port_number");
        if (interface.empty() && exists(dir + "/bInterfaceNumber")) interface = firstLine(dir + "/bInterfaceNumber");
        if (!exists(dir + "/idVendor") || !exists(dir + "/idProduct")) continue;
        std::string text = "USB " + firstLine(dir + "/idVendor") + ":" + firstLine(dir + "/idProduct");
        const std::string serial = exists(dir + "/serial") ? firstLine(dir + "/serial") : std::string();
        // Without a serial number the directory's own name stands in: ".../1-1.2" gives "at port
        // 1-1.2".
        if (!serial.empty())
            text += " serial " + serial;
        else
            text += " at port " + dir.substr(dir.find_last_of('/') + 1);
        if (!interface.empty()) text += " interface " + interface;
        if (!port.empty()) text += " port " + port;
        return text;
    }
    return {};
}

std::string clockTime(const timespec& t) {
    std::tm local{};
    const std::time_t seconds = t.tv_sec;
    ::localtime_r(&seconds, &local);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03ld", local.tm_hour, local.tm_min, local.tm_sec,
                  t.tv_nsec / 1000000);
    return text;
}

}  // namespace

std::string LinkTarget(const std::string& path) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) && path != resolved) return resolved;
    return {};
}

bool IsPseudoTerminalMaster(dev_t rdev) {
    const unsigned m = major(rdev);
    // Major 5 also holds other terminals, so there the minor decides: 5:2 is a master, 5:1 is not.
    return m == 2 || (m >= 128 && m <= 135) || (m == 5 && minor(rdev) == 2);
}

bool IsPseudoTerminalSlave(dev_t rdev) {
    const unsigned m = major(rdev);
    return m == 3 || (m >= 136 && m <= 143);
}

DeviceIdentity IdentifyDevice(const std::string& path, const struct stat& st, const std::string& sysfs) {
    DeviceIdentity id;
    char resolved[PATH_MAX];
    id.node = ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
    id.rdev = st.st_rdev;
    id.pseudoTerminal = IsPseudoTerminalSlave(st.st_rdev);
    if (id.pseudoTerminal)
        id.made = st.st_ctim;
    else
        id.hardware = usbDescription(sysfs, st.st_rdev);
    return id;
}

bool DeviceIdentity::same(const DeviceIdentity& o) const {
    // A description on one side alone is a mismatch. Where both agree, node and number do not
    // count: an adapter that moved from ttyUSB0 to ttyUSB1 is still the same.
    if (!hardware.empty() || !o.hardware.empty()) return hardware == o.hardware;
    if (rdev != o.rdev || node != o.node || pseudoTerminal != o.pseudoTerminal) return false;
    if (!pseudoTerminal) return true;
    // A closed pair equals nothing, not even a copy of itself.
    return !gone && !o.gone && made.tv_sec == o.made.tv_sec && made.tv_nsec == o.made.tv_nsec;
}

bool StillStands(const DeviceIdentity& id) {
    struct stat st {};
    if (::stat(id.node.c_str(), &st) != 0 || !S_ISCHR(st.st_mode) || st.st_rdev != id.rdev) return false;
    // A new pair can reuse both node and number, so the change time has to match to the
    // nanosecond.
    return !id.pseudoTerminal || (st.st_ctim.tv_sec == id.made.tv_sec && st.st_ctim.tv_nsec == id.made.tv_nsec);
}

std::string DeviceIdentity::text() const {
    std::string t = node + " (" + std::to_string(major(rdev)) + ":" + std::to_string(minor(rdev));
    if (!hardware.empty()) t += ", " + hardware;
    if (pseudoTerminal) t += ", a pseudo-terminal made at " + clockTime(made) + (gone ? ", since closed" : "");
    return t + ")";
}

}  // namespace plat
