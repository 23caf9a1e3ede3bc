// The capture-driver setting PELMORA_CAPTURE<n>. The first byte picks the
// driver index; the rest, up to its first NUL as an environment value ends
// there, is the value. The kind and source must follow from the value as
// written: "none", "lavfi:<graph>", "sim:<state file>", a URL
// (scheme://...) or a device path, an empty value meaning the default
// device. The text for messages is the value with its passwords masked,
// escaped as every message shows outside bytes: it holds no control byte,
// reading its \xNN back gives the masked value, and no password of a URL
// written alone is in it.
#include <cctype>
#include <cstring>

#include "fuzz/FuzzCheck.h"
#include "platform/capture/CameraUrl.h"
#include "platform/capture/DriverSetting.h"
#include "platform/text/Escape.h"

namespace {

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// The bytes a message text stands for: each \xNN read as the byte it names.
std::string readBack(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 3]))) {
            out.push_back(static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16)));
            i += 3;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const int index = data[0] % 10;
    const std::string value(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto setting = plat::DriverSetting::parse(index, value.c_str());
    const std::string written = value.c_str();
    const std::string raw = written.empty() ? "/dev/video" + std::to_string(index) : written;

    const std::string masked = plat::CameraUrl::masked(raw);
    for (unsigned char c : setting.text) FUZZ_CHECK(!isControl(c));
    // The text is the masked value as every message shows outside bytes.
    FUZZ_CHECK(setting.text == plat::Escaped(masked));
    const bool anyEscaped = plat::Escaped(masked) != masked;
    // A backslash of the value's own could read as the start of an escape.
    if (raw.find('\\') == std::string::npos) FUZZ_CHECK(readBack(setting.text) == masked);
    // A URL's password (from the first ':' of its credentials to their last
    // '@') is shown as *** and nothing else of it changes.
    const std::size_t scheme = raw.find("://");
    if (!anyEscaped && scheme != std::string::npos && raw.find("://", scheme + 3) == std::string::npos) {
        const std::size_t at = raw.rfind('@'), colon = raw.find(':', scheme + 3);
        if (at != std::string::npos && at > scheme && colon < at)
            FUZZ_CHECK(setting.text == raw.substr(0, colon + 1) + "***" + raw.substr(at));
    }

    switch (setting.kind) {
        case plat::DriverSetting::Kind::None: FUZZ_CHECK(raw == "none"); break;
        case plat::DriverSetting::Kind::Synthetic:
            FUZZ_CHECK(raw.rfind("lavfi:", 0) == 0 && setting.source == raw.substr(6));
            break;
        case plat::DriverSetting::Kind::Simulated:
            FUZZ_CHECK(raw.rfind("sim:", 0) == 0 && setting.source == raw.substr(4));
            break;
        case plat::DriverSetting::Kind::Device:
            FUZZ_CHECK(setting.source == raw && raw != "none" && raw.rfind("lavfi:", 0) != 0 &&
                       raw.rfind("sim:", 0) != 0 && !plat::CameraUrl::looksLikeUrl(raw));
            break;
        case plat::DriverSetting::Kind::Network:
            FUZZ_CHECK(setting.source == raw && plat::CameraUrl::looksLikeUrl(raw));
            break;
    }
    return 0;
}
