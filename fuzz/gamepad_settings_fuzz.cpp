// The game controller's settings from outside: the bytes as PELMORA_GAMEPAD
// and, after a NUL, as a settings file's text. Whatever they hold, the
// settings read stay within their bounds (what cannot be used is the
// default), each diagnostic names the variable or a line the text has, and
// reading the same again gives the same.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "platform/settings/GamepadSettings.h"
#include "platform/settings/Settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string all(reinterpret_cast<const char*>(data), size);
    const std::size_t nul = all.find('\0');
    const std::string variable = all.substr(0, nul);
    const std::string text = nul == std::string::npos ? std::string() : all.substr(nul + 1);
    plat::SettingsRead r;
    r.text = plat::SettingsText(text, "/fuzz/pelmora.conf");
    r.found = true;
    const plat::Settings settings(std::move(r));
    std::vector<plat::SettingsDiagnostic> told;
    const plat::GamepadSettings g = plat::GamepadSettings::read(settings, variable.c_str(), &told);
    using G = plat::GamepadSettings;
    FUZZ_CHECK(g.deadZone >= G::kMinDeadZone && g.deadZone <= G::kMaxDeadZone);
    FUZZ_CHECK(g.curve >= G::kMinCurve && g.curve <= G::kMaxCurve);
    FUZZ_CHECK(!g.precision || !plat::IsDpad(*g.precision));
    for (std::size_t i = 0; i < plat::kPadButtons; ++i)
        FUZZ_CHECK(!plat::IsDpad(static_cast<plat::PadButton>(i)) || !g.bytes[i]);
    for (const plat::SettingsDiagnostic& d : told) {
        FUZZ_CHECK(d.file == G::kVariable && d.line == 0);
        FUZZ_CHECK(!d.text.empty() && !d.cure.empty());
    }
    const int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
    for (const plat::SettingsDiagnostic& d : settings.diagnostics()) FUZZ_CHECK(d.line >= 0 && d.line <= lines);
    std::vector<plat::SettingsDiagnostic> again;
    const plat::GamepadSettings h = plat::GamepadSettings::read(settings, variable.c_str(), &again);
    FUZZ_CHECK(again == told);
    FUZZ_CHECK(h.deadZone == g.deadZone && h.curve == g.curve && h.bytes == g.bytes && h.precision == g.precision);
    return 0;
}
