/*
 * Turns the argument list into a SimOptions record, or into a one-line reason why it cannot be
 * used. The small parsers at the top accept a text only if all of it is a number, and the argument
 * loop relies on them for its numeric values. Each argument is sorted in turn as a device path, a
 * flag or an option with a value. Rules that involve several options wait until the loop has
 * ended, so the order of the arguments does not matter to them.
 */
#include "tools/mount-sim/SimOptions.h"

#include <charconv>
#include <cmath>

namespace mountsim {

namespace {

// std::from_chars takes no leading '+', so one is skipped here. It does read "inf" and "nan",
// which isfinite turns away, and it stops quietly at the 'x' of "2.5x", which the comparison with
// `end` catches. `*out` may have been written even when the result is false.
bool parseDouble(const std::string& text, double* out) {
    if (text.empty()) return false;
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (*begin == '+') ++begin;
    auto res = std::from_chars(begin, end, *out);
    return res.ec == std::errc() && res.ptr == end && std::isfinite(*out);
}

// "-170:170" splits at index 4 into -170 and 170. A second colon stays in the right-hand part and
// fails there. Whether MIN is below MAX is not checked here.
bool parseRange(const std::string& text, double* lo, double* hi) {
    // The minimum may be negative, so the separator is the first ':' after
    // the first character.
    std::size_t colon = text.find(':', 1);
    if (colon == std::string::npos) return false;
    return parseDouble(text.substr(0, colon), lo) && parseDouble(text.substr(colon + 1), hi);
}

// from_chars reads no sign into an unsigned type, so "-1" fails instead of wrapping round, and a
// number too large for it is an error too.
bool parseUnsigned(const std::string& text, unsigned* out) {
    const char* end = text.data() + text.size();
    auto res = std::from_chars(text.data(), end, *out, 10);
    return !text.empty() && res.ec == std::errc() && res.ptr == end;
}

}  // namespace

// termios names its speeds by separate constants, so a number in between cannot be passed on. 0 is
// refused as well: there it means hang up, not a speed.
bool supportedBaud(unsigned baud) {
    switch (baud) {
        case 50:
        case 75:
        case 110:
        case 134:
        case 150:
        case 200:
        case 300:
        case 600:
        case 1200:
        case 1800:
        case 2400:
        case 4800:
        case 9600:
        case 19200:
        case 38400:
        case 57600:
        case 115200:
        case 230400: return true;
        default: return false;
    }
}

// Works on a local copy, so `*options` is untouched on failure. --help does not end the loop: a
// bad argument after it still makes the call fail.
bool parseSimOptions(const std::vector<std::string>& args, SimOptions* options, std::string* error) {
    SimOptions o;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
            continue;
        }
        // An empty argument comes here to get its own message. After "--" even "-x" is a device
        // path.
        if (optionsEnded || arg.empty() || arg[0] != '-') {
            if (!o.device.empty()) {
                *error = "only one device may be given";
                return false;
            }
            if (arg.empty()) {
                *error = "the device path is empty";
                return false;
            }
            o.device = arg;
            continue;
        }
        if (arg == "-h" || arg == "--help") {
            o.help = true;
            continue;
        }
        if (arg == "--version") {
            o.version = true;
            continue;
        }
        if (arg.rfind("--", 0) != 0) {
            *error = "unknown option " + arg;
            return false;
        }
        std::string name = arg, value;
        bool hasValue = false;
        // Only the first '=' splits, so "--link=a=b" gives the path "a=b". "--step=" counts as
        // having a value, an empty one, and does not take the next argument.
        std::size_t eq = arg.find('=');
        if (eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            hasValue = true;
        }
        // A new option needs an entry here and a branch below; with the entry alone its value
        // would be read and silently dropped.
        static const char* const kValued[] = {"--device",     "--link",        "--state", "--log",      "--step",
                                              "--pan-limits", "--tilt-limits", "--baud",  "--on-hangup"};
        bool known = false;
        for (const char* k : kValued) known = known || name == k;
        if (!known) {
            *error = "unknown option " + name;
            return false;
        }
        if (!hasValue) {
            if (i + 1 >= args.size()) {
                *error = name + " needs a value";
                return false;
            }
            // The next argument is taken whatever it looks like, which lets "--pan-limits -90:90"
            // work.
            value = args[++i];
        }
        if (name == "--device") {
            if (!o.device.empty() || value.empty()) {
                *error = value.empty() ? "--device needs a path" : "only one device may be given";
                return false;
            }
            o.device = value;
        } else if (name == "--link" || name == "--state" || name == "--log") {
            // An empty path would read as "not given" in SimOptions. Repeating one of these
            // options replaces the earlier path, unlike a second device.
            if (value.empty()) {
                *error = name + " needs a path";
                return false;
            }
            (name == "--link" ? o.link : name == "--state" ? o.statePath : o.logPath) = value;
        } else if (name == "--step") {
            if (!parseDouble(value, &o.limits.step) || o.limits.step <= 0.0) {
                *error = "--step wants a positive number of degrees, not '" + value + "'";
                return false;
            }
        } else if (name == "--pan-limits" || name == "--tilt-limits") {
            double lo = 0, hi = 0;
            if (!parseRange(value, &lo, &hi)) {
                *error = name + " wants MIN:MAX in degrees, not '" + value + "'";
                return false;
            }
            if (name == "--pan-limits") {
                o.limits.panMin = lo;
                o.limits.panMax = hi;
            } else {
                o.limits.tiltMin = lo;
                o.limits.tiltMax = hi;
            }
        } else if (name == "--baud") {
            if (!parseUnsigned(value, &o.baud) || !supportedBaud(o.baud)) {
                *error = "--baud wants a standard line speed (e.g. 2400), not '" + value + "'";
                return false;
            }
        } else if (name == "--on-hangup") {
            if (value == "wait") {
                o.onHangup = HangupPolicy::Wait;
            } else if (value == "exit") {
                o.onHangup = HangupPolicy::Exit;
            } else {
                *error = "--on-hangup wants wait or exit, not '" + value + "'";
                return false;
            }
        }
    }
    // Only the final limits are judged, whether they were given or are defaults.
    if (!MountHead::validLimits(o.limits)) {
        *error = "limits must satisfy MIN < MAX within -360..360 degrees";
        return false;
    }
    if (!o.device.empty() && !o.link.empty()) {
        *error = "--link names a pseudo-terminal's slave; a device already has its own path";
        return false;
    }
    *options = o;
    return true;
}

// The defaults in brackets are plain text and must be kept in step with the initial values in
// SimOptions and its limits.
std::string simUsage() {
    return "usage: mount-sim [options] [DEVICE]\n"
           "A pan/tilt head on the far end of a serial line. Without DEVICE it opens a\n"
           "pseudo-terminal and prints the path of its slave.\n"
           "  --device PATH          serve this serial device instead of a pseudo-terminal\n"
           "  --link PATH            make PATH a symlink to the pseudo-terminal's slave\n"
           "  --state PATH           publish pan, tilt and the command count in PATH\n"
           "  --log FILE             log every byte with a time stamp to FILE\n"
           "  --step DEG             degrees per command (0.5)\n"
           "  --pan-limits MIN:MAX   pan range in degrees (-170:170)\n"
           "  --tilt-limits MIN:MAX  tilt range in degrees (-30:90)\n"
           "  --baud N               line speed in bit/s, 8N1 (2400)\n"
           "  --on-hangup=wait|exit  when the peer closes the line: wait for it or end (wait)\n"
           "  --help, --version      print this help or the version and exit\n"
           "Commands: R pan right, F pan left, H tilt up, L tilt down; other bytes are\n"
           "counted as unknown. Ctrl+C ends it.\n";
}

}  // namespace mountsim
