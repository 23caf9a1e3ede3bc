// The capture-driver setting PELMORA_CAPTURE<n>. The first byte picks the
// driver index; the rest, up to its first NUL as an environment value ends
// there, is the value. The kind and source must follow from the text as
// written: "none", "lavfi:<graph>", "sim:<state file>" or a device path, an
// empty value meaning the default device.
#include <cstring>

#include "fuzz/FuzzCheck.h"
#include "platform/capture/DriverSetting.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const int index = data[0] % 10;
    const std::string value(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto setting = plat::DriverSetting::parse(index, value.c_str());
    const std::string written = value.c_str();
    const std::string expectedText = written.empty() ? "/dev/video" + std::to_string(index) : written;
    FUZZ_CHECK(setting.text == expectedText);
    switch (setting.kind) {
    case plat::DriverSetting::Kind::None:
        FUZZ_CHECK(setting.text == "none");
        break;
    case plat::DriverSetting::Kind::Synthetic:
        FUZZ_CHECK(setting.text.rfind("lavfi:", 0) == 0 && setting.source == setting.text.substr(6));
        break;
    case plat::DriverSetting::Kind::Simulated:
        FUZZ_CHECK(setting.text.rfind("sim:", 0) == 0 && setting.source == setting.text.substr(4));
        break;
    case plat::DriverSetting::Kind::Device:
        FUZZ_CHECK(setting.source == setting.text && setting.text != "none" && setting.text.rfind("lavfi:", 0) != 0 &&
                   setting.text.rfind("sim:", 0) != 0);
        break;
    }
    return 0;
}
