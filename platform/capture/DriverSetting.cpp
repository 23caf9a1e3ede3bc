#include "platform/capture/DriverSetting.h"

#include <cstdio>
#include <cstdlib>

#include "platform/capture/CameraUrl.h"

namespace plat {

namespace {

// Control bytes as \xNN: the setting goes into a one-line message on a
// terminal, where a line break would split it and an escape would be obeyed.
std::string printable(const std::string& v) {
    std::string out;
    for (unsigned char c : v) {
        if (c < 0x20 || c == 0x7F) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

}  // namespace

std::string DriverSetting::shown(const std::string& value) { return printable(CameraUrl::masked(value)); }

DriverSetting DriverSetting::forDriver(int index) {
    if (index < 0 || index > 9) return DriverSetting{};
    std::string name = "PELMORA_CAPTURE" + std::to_string(index);
    return parse(index, std::getenv(name.c_str()));
}

DriverSetting DriverSetting::parse(int index, const char* value) {
    DriverSetting s;
    std::string v = value ? value : "";
    if (!value || v.empty()) v = "/dev/video" + std::to_string(index);
    s.text = shown(v);
    static const std::string kLavfi = "lavfi:";
    static const std::string kSim = "sim:";
    if (v == "none") {
        s.kind = Kind::None;
    } else if (v.compare(0, kLavfi.size(), kLavfi) == 0) {
        s.kind = Kind::Synthetic;
        s.source = v.substr(kLavfi.size());
    } else if (v.compare(0, kSim.size(), kSim) == 0) {
        s.kind = Kind::Simulated;
        s.source = v.substr(kSim.size());
    } else if (CameraUrl::looksLikeUrl(v)) {
        s.kind = Kind::Network;
        s.source = v;
    } else {
        s.kind = Kind::Device;
        s.source = v;
    }
    return s;
}

}  // namespace plat
