// Implements FrameSource::open: picks the source kind the device setting
// names.
#include "platform/capture/FrameSource.h"

#include "platform/capture/FfmpegSource.h"
#include "platform/capture/SimSceneSource.h"

namespace plat {

std::unique_ptr<FrameSource> FrameSource::open(const DriverSetting& setting, std::string* error) {
    if (setting.kind == DriverSetting::Kind::Simulated) return SimSceneSource::open(setting.source, error);
    return FfmpegSource::open(setting, error);
}

}  // namespace plat
