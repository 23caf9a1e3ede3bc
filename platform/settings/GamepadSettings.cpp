/*
 * Reads the controller's settings from key and value pairs, with set() as the one place that
 * judges them. read() applies the file's entries first and then the variable's, so the later one
 * wins for the same key; check() runs the file's entries through set() on a scratch object to
 * gather messages alone. A refused pair leaves the fields as they were, so one bad value does not
 * spoil the rest.
 */
#include "platform/settings/GamepadSettings.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "platform/settings/Settings.h"

namespace plat {

namespace {

std::string Lower(std::string s) {
    // tolower() is undefined for most negative values, hence the cast.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string Trim(const std::string& s) {
    const std::size_t a = s.find_first_not_of(" \t");
    // Blank text has to return here, as substr() throws for a start at npos.
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

// A whole decimal number, nothing before or after it.
std::optional<double> Number(const std::string& s) {
    // strtod() reads nothing from an empty string and leaves end at its end, so it would pass
    // below as 0.
    if (s.empty()) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(s.c_str(), &end);
    // The end test refuses 0.3x, errno a number out of range, and isfinite() the words inf and
    // nan, which strtod() accepts.
    if (errno != 0 || end != s.c_str() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::optional<bool> Truth(const std::string& s) {
    const std::string v = Lower(s);
    if (v == "true" || v == "yes" || v == "on" || v == "1") return true;
    if (v == "false" || v == "no" || v == "off" || v == "0") return false;
    return std::nullopt;
}

// 0 to 255 as decimal or 0x hex; none for a value that is neither.
std::optional<long> Integer(const std::string& s) {
    const std::string v = Lower(s);
    const bool hex = v.size() > 2 && v.compare(0, 2, "0x") == 0;
    const std::string digits = hex ? v.substr(2) : v;
    // Eight digits reach at most 0xffffffff; a narrower long gives LONG_MAX instead, and both stay
    // above the caller's limit of 255. Signs fail the digit test, so no negative number comes out.
    if (digits.empty() || digits.size() > 8) return std::nullopt;
    for (char c : digits)
        if (!(hex ? std::isxdigit(static_cast<unsigned char>(c)) : std::isdigit(static_cast<unsigned char>(c))))
            return std::nullopt;
    // The base is given, so 010 is ten, not octal, and 0x41 arrives as 41 and gives 65.
    return std::strtol(digits.c_str(), nullptr, hex ? 16 : 10);
}

std::string ButtonNames() {
    std::string out;
    for (std::size_t i = 0; i < kPadButtons; ++i) {
        const auto b = static_cast<PadButton>(i);
        // set() refuses the D-pad for both precision and button keys, so the cures do not offer
        // it.
        if (IsDpad(b)) continue;
        if (!out.empty()) out += ", ";
        out += PadButtonName(b);
    }
    return out;
}

std::string Fixed(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

}  // namespace

bool GamepadSettings::set(const std::string& rawKey, const std::string& rawValue, const std::string& where, int line,
                          std::vector<SettingsDiagnostic>* told) {
    const std::string key = Lower(rawKey);
    const std::string value = Trim(rawValue);
    const std::string named = line > 0 ? "[gamepad] " + rawKey + " = " + rawValue
                                       : where + ": " + rawKey + "=" + rawValue;
    // Returns false so that a branch can report and leave in one statement; without told the
    // refusal is silent.
    auto refuse = [&](const std::string& why, const std::string& cure) {
        if (told) told->push_back({where, line, named + " is not used: " + why, cure});
        return false;
    };
    if (key == "deadzone") {
        const auto v = Number(value);
        // Both ends of the range are accepted; the empty test must come first, before *v is read.
        if (!v || *v < kMinDeadZone || *v > kMaxDeadZone)
            return refuse("the dead zone is a share of the stick's full travel from " + Fixed(kMinDeadZone) + " to " +
                              Fixed(kMaxDeadZone),
                          "write a value from " + Fixed(kMinDeadZone) + " to " + Fixed(kMaxDeadZone) +
                              "; until then the default " + Fixed(kDefaultDeadZone) + " is used");
        deadZone = *v;
        return true;
    }
    if (key == "curve") {
        const auto v = Number(value);
        if (!v || *v < kMinCurve || *v > kMaxCurve)
            return refuse("the curve is the exponent of the rate curve, from " + Fixed(kMinCurve) + " to " +
                              Fixed(kMaxCurve) + " (1 is a straight line)",
                          "write a value from " + Fixed(kMinCurve) + " to " + Fixed(kMaxCurve) +
                              "; until then the default " + Fixed(kDefaultCurve) + " is used");
        curve = *v;
        return true;
    }
    if (key == "invert.x" || key == "invert.y") {
        const auto v = Truth(value);
        if (!v) return refuse("it is true or false", "write true or false; until then the axis is not inverted");
        (key == "invert.x" ? invertX : invertY) = *v;
        return true;
    }
    if (key == "precision") {
        if (Lower(value) == "none") {
            precision.reset();
            return true;
        }
        const PadButton b = PadButtonFromName(Lower(value).c_str());
        if (b == PadButton::Count || IsDpad(b))
            return refuse("no button of that name" + std::string(IsDpad(b) ? " that does not steer" : ""),
                          "name one of " + ButtonNames() + ", or none; until then the left shoulder is used");
        precision = b;
        return true;
    }
    if (key.compare(0, 7, "button.") == 0) {
        const PadButton b = PadButtonFromName(key.substr(7).c_str());
        if (b == PadButton::Count)
            return refuse("\"" + rawKey.substr(7) + "\" is no button of a game controller",
                          "the buttons are " + ButtonNames());
        if (IsDpad(b))
            return refuse("the D-pad steers as the stick does, and sends no byte of its own", "remove the line");
        // Count and the D-pad have returned by now, so this index belongs to a button that may
        // send.
        const std::size_t i = static_cast<std::size_t>(b);
        if (Lower(value) == "none") {
            // Lets the variable take away a byte the file gave.
            bytes[i].reset();
            return true;
        }
        const auto v = Integer(value);
        if (!v || *v > 255)
            return refuse("a button sends one byte, 0 to 255 (65 or 0x41 for A)",
                          "write a byte from 0 to 255, or none; until then the button sends nothing");
        bytes[i] = static_cast<unsigned char>(*v);
        return true;
    }
    return refuse("no setting of the game controller has that name",
                  "the keys of [gamepad] are deadzone, curve, invert.x, invert.y, precision and button.<name>");
}

void GamepadSettings::check(const SettingsText& text, std::vector<SettingsDiagnostic>* told) {
    GamepadSettings scratch;
    for (const SettingsEntry& e : text.entries())
        if (e.section == kSection) scratch.set(e.key, e.value, text.file(), e.line, told);
}

GamepadSettings GamepadSettings::read(const Settings& settings, const char* variable,
                                      std::vector<SettingsDiagnostic>* told) {
    GamepadSettings out;
    // No messages are asked for here: check() is what gives them for the file's entries.
    for (const SettingsEntry& e : settings.text().entries())
        if (e.section == kSection) out.set(e.key, e.value, settings.path(), e.line, nullptr);
    if (!variable) return out;
    const std::string all = variable;
    std::size_t at = 0;
    while (at <= all.size()) {
        // The last item has no comma, so min() turns npos into the length; at then passes it and
        // ends the loop. For deadzone=0.3,button.a=0x41 the items start at 0 and 13, and at ends
        // as 27.
        const std::size_t comma = std::min(all.find(',', at), all.size());
        const std::string item = Trim(all.substr(at, comma - at));
        at = comma + 1;
        if (item.empty()) continue;
        const std::size_t eq = item.find('=');
        if (eq == std::string::npos) {
            if (told)
                told->push_back({kVariable, 0, std::string(kVariable) + ": \"" + item + "\" is not used: it has no =",
                                 "write key=value pairs separated by commas, as deadzone=0.3,button.a=0x41"});
            continue;
        }
        out.set(Trim(item.substr(0, eq)), item.substr(eq + 1), kVariable, 0, told);
    }
    return out;
}

}  // namespace plat
