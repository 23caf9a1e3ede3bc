// Which source capture driver n reads: the device setting
// PELMORA_CAPTURE<n>, one of
//   a device path (default /dev/video<n>), read through FFmpeg's V4L2 input;
//   "lavfi:<graph>", an FFmpeg filter graph as a synthetic source;
//   "sim:<path>", the simulated camera, steered by the mount simulator's
//   state file at <path>;
//   "none", no driver at all;
//   a camera's URL, rtsp://, rtsps://, http:// or https:// (CameraUrl.h),
//   read through FFmpeg's network inputs.
// Thread: any (reads the environment and the settings in use).
#pragma once

#include <string>

namespace plat {

struct DriverSetting {
    // Network: any value written scheme://..., a scheme not known included
    // (FrameSource::check refuses those with the reason).
    enum class Kind { None, Device, Synthetic, Simulated, Network };
    Kind kind = Kind::None;
    std::string source;  // the device path, the filter graph, the state file or the URL
    std::string text;    // shown(the setting as written), for every display and message
    // False when no camera is chosen (an empty variable or setting): no
    // driver, and not the default device either.
    bool chosen = true;
    std::string origin;  // where the choice came from (DeviceChoice::originText); empty from parse
    // Where the operator changes it, for a cure (DeviceChoice::changedIn);
    // the variable from parse.
    std::string changedIn;

    // The setting of driver index (0..9), as DeviceChoice::camera decides
    // (PELMORA_CAPTURE<n>, the settings file, the default); Kind::None for
    // an index out of range and for a camera not chosen (an empty variable
    // or setting).
    static DriverSetting forDriver(int index);
    // The setting a value of PELMORA_CAPTURE<n> describes; null means unset.
    static DriverSetting parse(int index, const char* value);
    // A setting's value as it may be shown anywhere (the start line, the
    // strip, standard error, a list of devices): the password of a URL as
    // *** (rtsp://user:***@host/...), then escaped as every message shows
    // outside bytes (Escaped).
    static std::string shown(const std::string& value);
};

}  // namespace plat
