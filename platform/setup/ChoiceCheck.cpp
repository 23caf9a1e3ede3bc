/*
 * Judges the form of a text before it is used as a choice: an empty answer means yes, anything
 * else is the reason for no. Emptiness is settled first, then control characters, and only then
 * does the text reach the parser or folder check that knows its form. Nothing is kept between
 * calls, so planning and applying can ask again and again.
 */
#include "platform/setup/ChoiceCheck.h"

#include "platform/capture/CameraUrl.h"
#include "platform/capture/DriverSetting.h"
#include "platform/serial/Serial.h"
#include "platform/settings/Settings.h"

namespace plat {

namespace {

// A device or a folder is never named with a line break or a terminal's
// escape: such a text is a paste gone wrong, and could not be kept in the
// settings file.
std::string Controls(const std::string& text) {
    // Read as unsigned, since where char is signed a UTF-8 byte such as 0xC3 would be negative,
    // pass for less than 0x20 and refuse a folder with an accent.
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F)
            return "it holds a control character (a line break, a tab or a terminal's escape), which no device's "
                   "or folder's name has";
    return {};
}

}  // namespace

std::string CheckMountText(const std::string& text) {
    if (text.empty()) return "nothing is named: name the mount's serial device, or choose None";
    if (std::string why = Controls(text); !why.empty()) return why;
    if (text == "none") return {};
    std::string why;
    const std::optional<LineName> name = ParseLineName(text, &why, "Devices…");
    if (!name) return why;
    // A name can parse and still be no path: "ttyUSB0" is refused here, "/dev/ttyUSB0" passes, and
    // a network name needs no leading slash. The text is not empty by now, so front() is valid.
    if (!name->network() && text.front() != '/')
        return "it is no device path: name the serial device from / (/dev/ttyUSB0, /dev/serial/by-id/...), "
               "rfc2217://host:port or socket://host:port, or choose None";
    return {};
}

std::string CheckCameraText(const std::string& text) {
    if (text.empty()) return "nothing is named: name the camera, or choose none";
    if (std::string why = Controls(text); !why.empty()) return why;
    const DriverSetting s = DriverSetting::parse(0, text.c_str());
    switch (s.kind) {
        case DriverSetting::Kind::None: return {};
        case DriverSetting::Kind::Device:
            if (s.source.front() != '/')
                return "it is no camera the program knows: name a video device from / (/dev/video0, "
                       "/dev/v4l/by-id/...), lavfi:<graph>, sim:<state file> or none";
            return {};
        case DriverSetting::Kind::Synthetic:
            if (s.source.empty()) return "lavfi: names no filter graph (lavfi:testsrc2=size=640x480:rate=30)";
            return {};
        case DriverSetting::Kind::Simulated:
            if (s.source.empty()) return "sim: names no state file (sim:<the file of mount-sim --state>)";
            return {};
        case DriverSetting::Kind::Network: {
            CameraUrl url;
            std::string why;
            if (!CameraUrl::parse(s.source, &url, &why)) return why;
            return {};
        }
    }
    return {};
}

std::string CheckFolderText(const std::string& text) {
    if (text.empty()) return {};
    if (std::string why = Controls(text); !why.empty()) return why;
    std::string why;
    // The empty result is the refusal; its reason then stands in why.
    if (Settings::checkFolder(text, &why).empty()) return why;
    return {};
}

}  // namespace plat
