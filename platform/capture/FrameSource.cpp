// Implements FrameSource::check, ::load and ::open: the quick checks of a
// setting, the libraries and the source kind it names.
#include "platform/capture/FrameSource.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/capture/CameraUrl.h"
#include "platform/capture/ffmpeg/DeviceSource.h"
#include "platform/capture/ffmpeg/GraphSource.h"
#include "platform/capture/ffmpeg/NetworkSource.h"
#include "platform/capture/sim/SimSceneSource.h"

namespace plat {

namespace {

// What stat() already tells about a device path: clearer reasons than the
// ioctl errors V4L2 gives for the wrong kind of file, and at once.
bool checkDevicePath(const std::string& path, std::string* error) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        *error = std::strerror(errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        *error = "is a directory, not a video device";
        return false;
    }
    if (!S_ISCHR(st.st_mode)) {
        *error = S_ISREG(st.st_mode) ? "is a regular file, not a video device" : "not a video device";
        return false;
    }
    return true;
}

}  // namespace

bool FrameSource::check(const DriverSetting& setting, std::string* error) {
    switch (setting.kind) {
        case DriverSetting::Kind::None: error->clear(); return false;
        case DriverSetting::Kind::Device: return checkDevicePath(setting.source, error);
        case DriverSetting::Kind::Synthetic:
            // FFmpeg refuses an empty graph only with "Invalid argument".
            if (!setting.source.empty()) return true;
            *error = "no filter graph named (lavfi:<graph>)";
            return false;
        case DriverSetting::Kind::Simulated:
            if (!setting.source.empty()) return true;
            *error = "no state file named (sim:<path of the simulator's --state file>)";
            return false;
        case DriverSetting::Kind::Network: {
            CameraUrl url;
            return CameraUrl::parse(setting.source, &url, error);
        }
    }
    return false;
}

bool FrameSource::load(const DriverSetting& setting, std::string* error) {
    switch (setting.kind) {
        case DriverSetting::Kind::Device: return DeviceSource::load(error);
        case DriverSetting::Kind::Synthetic: return GraphSource::load(error);
        case DriverSetting::Kind::Network: return NetworkSource::load(error);
        case DriverSetting::Kind::Simulated:
        case DriverSetting::Kind::None: break;
    }
    return true;
}

std::unique_ptr<FrameSource> FrameSource::open(const DriverSetting& setting, Stop stop, std::string* error) {
    if (!check(setting, error)) {
        if (error->empty()) *error = "no driver configured";
        return nullptr;
    }
    switch (setting.kind) {
        case DriverSetting::Kind::Device: return DeviceSource::open(setting.source, std::move(stop), error);
        case DriverSetting::Kind::Synthetic: return GraphSource::open(setting.source, std::move(stop), error);
        case DriverSetting::Kind::Simulated: return SimSceneSource::open(setting.source, error);
        case DriverSetting::Kind::Network: return NetworkSource::open(setting.source, std::move(stop), error);
        case DriverSetting::Kind::None: break;
    }
    return nullptr;
}

FrameSource::Size FrameSource::deliveredSize(Size own, Size ask, int wholeSteps) {
    for (int k = 2; k <= wholeSteps; ++k)
        if (own.width > 0 && own.height > 0 && static_cast<long long>(own.width) * k == ask.width &&
            static_cast<long long>(own.height) * k == ask.height)
            return own;
    return ask;
}

void FrameSource::convert(std::vector<std::uint8_t>& out) {
    out.resize(imageSize());
    if (std::unique_ptr<SourcePicture> picture = takePicture()) picture->toDib24(out.data());
}

}  // namespace plat
