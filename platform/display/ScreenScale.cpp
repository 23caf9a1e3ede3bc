/*
 * Turns setting texts into an integer scale without reading the environment or printing. choose()
 * takes the first setting that is present, in the order PELMORA_SCALE, GDK_SCALE, Xft.dpi; a
 * present but senseless one ends the search with scale 1 and a complaint, and does not fall
 * through to the next. The two variables pass through wholeScale, the resource through resource()
 * and decimal(). largestFitting stands apart and lowers a scale until a window fits.
 */
#include "platform/display/ScreenScale.h"

#include <cmath>
#include <cstdio>

namespace plat {

namespace {

constexpr double kBaseDpi = 96.0;

// A setting quoted for a one-line message: control bytes as \xNN, at most
// 40 bytes of it.
std::string quoted(const std::string& v) {
    std::string out = "\"";
    for (std::size_t i = 0; i < v.size() && i < 40; ++i) {
        const unsigned char c = static_cast<unsigned char>(v[i]);
        if (c < 0x20 || c == 0x7F || c == '"' || c == '\\') {
            char hex[5];
            // Four characters and the terminating null fill hex exactly: byte 0x1B becomes \x1B.
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    if (v.size() > 40) out += "...";
    return out + "\"";
}

std::string trimmed(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// A whole number from 1 to kMax, digits only; 0 otherwise.
int wholeScale(const std::string& v) {
    // The length limit keeps n at 999 or less, so the sum cannot overflow; leading zeros pass, so
    // "002" gives 2.
    if (v.empty() || v.size() > 3) return 0;
    int n = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + (c - '0');
    }
    return n >= 1 && n <= ScreenScale::kMax ? n : 0;
}

ScreenScale::Choice fromVariable(const char* name, const std::string& value) {
    ScreenScale::Choice c;
    c.from = name;
    c.scale = wholeScale(trimmed(value));
    if (c.scale == 0) {
        c.scale = 1;
        c.complaint = std::string(name) + "=" + quoted(value) + " is not a whole number from 1 to " +
                      std::to_string(ScreenScale::kMax) + "; the window is drawn at scale 1 — set " + name +
                      " to 1, 2, 3 ... or unset it";
    }
    return c;
}

// A plain decimal number ("192", "144.5"), whatever the locale says of
// decimal points; false for anything else, signs and exponents included.
bool decimal(const std::string& v, double* out) {
    double n = 0, unit = 1;
    bool digits = false, point = false;
    for (char c : v) {
        if (c == '.' && !point) {
            point = true;
        } else if (c >= '0' && c <= '9' && v.size() <= 16) {
            digits = true;
            if (point) {
                // Each digit after the point weighs a tenth of the one before: "144.5" reaches
                // 144, then adds 5 * 0.1.
                unit /= 10;
                n += (c - '0') * unit;
            } else {
                n = n * 10 + (c - '0');
            }
        } else {
            return false;
        }
    }
    *out = n;
    // Without a digit, as in "" or ".", the text is no number although the loop refused nothing.
    return digits;
}

}  // namespace

bool ScreenScale::resource(const std::string& resources, const std::string& name, std::string* value) {
    bool found = false;
    std::size_t at = 0;
    while (at <= resources.size()) {
        std::size_t end = resources.find('\n', at);
        if (end == std::string::npos) end = resources.size();
        const std::string line = resources.substr(at, end - at);
        // For a last line without a newline, end is the text's size, so this steps past it and
        // ends the loop.
        at = end + 1;
        const auto colon = line.find(':');
        if (colon == std::string::npos || trimmed(line.substr(0, colon)) != name) continue;
        *value = trimmed(line.substr(colon + 1));
        found = true;  // the last one counts, as the resource manager merges
    }
    return found;
}

ScreenScale::Choice ScreenScale::choose(const char* pelmoraScale, const char* gdkScale, const std::string& resources) {
    if (pelmoraScale && *pelmoraScale) return fromVariable("PELMORA_SCALE", pelmoraScale);
    if (gdkScale && *gdkScale) return fromVariable("GDK_SCALE", gdkScale);
    Choice c;
    std::string dpiText;
    if (!resource(resources, "Xft.dpi", &dpiText)) return c;
    c.from = "Xft.dpi";
    double dpi = 0;
    const bool number = decimal(dpiText, &dpi);
    // Rounds halves up: 144 / 96 + 0.5 is 2.0 and gives 2, while 143 gives 1.
    const double rounded = number ? std::floor(dpi / kBaseDpi + 0.5) : 0;
    // The upper bound is tested on the double, before the cast to int below, which is undefined
    // for values an int cannot hold. 815 still rounds to 8 and passes; 816 gives 9 and is refused.
    if (!number || dpi <= 0 || rounded > kMax) {
        c.complaint = "the X resource Xft.dpi is " + quoted(dpiText) +
                      ", not a screen's dots per inch (96 for scale 1, 192 for scale 2, up to " +
                      std::to_string(static_cast<int>(kBaseDpi) * kMax) +
                      "); the window is drawn at scale 1 — set it right (xrdb) or set PELMORA_SCALE";
        return c;
    }
    // A positive value under 48 rounds to 0 and is raised to 1 without a complaint.
    c.scale = rounded < 1 ? 1 : static_cast<int>(rounded);
    return c;
}

int ScreenScale::largestFitting(int wanted, SIZE outer, SIZE area) {
    // Both sides must fit: 800x600 in 1920x1200 with wanted 3 fails at 2400 wide and passes at
    // 1600x1200, giving 2. Scale 1 is returned untested, also for a wanted below 1.
    for (int s = wanted; s > 1; --s)
        if (static_cast<long long>(outer.cx) * s <= area.cx && static_cast<long long>(outer.cy) * s <= area.cy)
            return s;
    return 1;
}

}  // namespace plat
