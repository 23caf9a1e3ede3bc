#include "platform/capture/DriverSetting.h"

#include "platform/capture/CameraUrl.h"
#include "platform/settings/DeviceChoice.h"
#include "platform/text/Escape.h"

namespace plat {

std::string DriverSetting::shown(const std::string& value) { return Escaped(CameraUrl::masked(value)); }

DriverSetting DriverSetting::forDriver(int index) {
    if (index < 0 || index > 9) return DriverSetting{};
    const DeviceChoice choice = DeviceChoice::camera(index);
    DriverSetting s;
    // Not chosen: no driver, and not the default device either.
    if (choice.chosen) s = parse(index, choice.value.c_str());
    s.chosen = choice.chosen;
    s.origin = choice.originText();
    s.changedIn = choice.changedIn();
    return s;
}

DriverSetting DriverSetting::parse(int index, const char* value) {
    DriverSetting s;
    s.changedIn = "PELMORA_CAPTURE" + std::to_string(index);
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
