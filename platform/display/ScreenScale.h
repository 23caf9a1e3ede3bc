// The integer scale the program draws at: how many screen pixels each way
// one logical pixel of the window system is. From PELMORA_SCALE; where that
// is unset, from GDK_SCALE; otherwise from the X resource Xft.dpi (as
// desktops set it) divided by 96 and rounded. A value that makes no sense
// is told in one line and gives scale 1.
//
// Pure: the caller reads the environment and the resources and prints the
// line. Thread: any.
#pragma once

#include <string>

#include "platform/base/WinTypes.h"

namespace plat {

class ScreenScale {
public:
    static constexpr int kMax = 8;

    struct Choice {
        int scale = 1;
        std::string from;       // what gave it: "PELMORA_SCALE", "GDK_SCALE", "Xft.dpi" or "" (nothing set)
        std::string complaint;  // one plain line (no "pelmora: " and no newline) when a setting made no sense
    };

    // The settings as found: null for an unset variable; resources as the
    // RESOURCE_MANAGER property of the root window holds them (empty when
    // it has none). An empty variable counts as unset.
    static Choice choose(const char* pelmoraScale, const char* gdkScale, const std::string& resources);

    // The largest scale from 1 to wanted at which a window of `outer`
    // logical pixels fits in `area` screen pixels; 1 when none does.
    static int largestFitting(int wanted, SIZE outer, SIZE area);

    // The value of one resource ("Xft.dpi") in resource-manager text: its
    // last line "name:\tvalue", surrounding blanks dropped; false without one.
    static bool resource(const std::string& resources, const std::string& name, std::string* value);
};

}  // namespace plat
