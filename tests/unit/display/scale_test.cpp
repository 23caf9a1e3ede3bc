// The scale the program draws at, chosen from its settings: the variables
// in order, the X resource, rounding, and settings that make no sense.
#include <gtest/gtest.h>

#include <string>

#include "platform/display/ScreenScale.h"

namespace {

using plat::ScreenScale;

// Checks three pure steps that settle the drawing scale: picking a setting, finding a line in
// resource text, and reducing a wanted scale until a window fits. Each test walks a table of its
// own, and a trace names the row that failed, so a new case is usually one more row. The settings
// go in as plain arguments, so no row depends on the environment or the screen of the machine
// running it. One row of the first table gives the three inputs and the scale, source and
// complaint they must lead to.
struct ScaleCase {
    const char* what;
    const char* pelmora;  // null: unset
    const char* gdk;
    // Text of `name: value` lines, as the X resource database is written out; empty means there
    // are no resources at all.
    std::string resources;
    int scale;
    // The setting that decided, named even when its value was refused; empty when none was set.
    const char* from;
    // A part of the complaint, not the whole text, so wording past it may change without touching
    // the row.
    const char* complaintHas;  // null: no complaint
};

// Puts the value between two unrelated resources, so a row passes only if the right line is picked
// out and the value ends at its line break.
std::string Dpi(const std::string& v) { return "Xcursor.size:\t24\nXft.dpi:\t" + v + "\nXft.antialias:\t1\n"; }

// The rounding rows sit on both sides of the half: 143.9 / 96 is just under 1.5 and gives 1, 144 /
// 96 is exactly 1.5 and gives 2. At 40 dpi the quotient rounds to 0 and is raised to 1. Too large
// a value is refused rather than cut to 8: 9600 / 96 is 100, and the result is scale 1 with a
// complaint.
const ScaleCase kCases[] = {
    {"nothing set", nullptr, nullptr, "", 1, "", nullptr},
    {"resources without Xft.dpi", nullptr, nullptr, "Xft.hinting:\t1\n", 1, "", nullptr},
    {"PELMORA_SCALE 2", "2", nullptr, "", 2, "PELMORA_SCALE", nullptr},
    {"PELMORA_SCALE 1", "1", nullptr, "", 1, "PELMORA_SCALE", nullptr},
    {"PELMORA_SCALE 8, the largest", "8", nullptr, "", 8, "PELMORA_SCALE", nullptr},
    {"PELMORA_SCALE with blanks around", " 3 ", nullptr, "", 3, "PELMORA_SCALE", nullptr},
    {"GDK_SCALE where PELMORA_SCALE is unset", nullptr, "2", Dpi("96"), 2, "GDK_SCALE", nullptr},
    {"Xft.dpi where both are unset", nullptr, nullptr, Dpi("192"), 2, "Xft.dpi", nullptr},
    // Precedence: the first one set wins, even where a later one says more.
    {"PELMORA_SCALE over GDK_SCALE", "1", "2", Dpi("288"), 1, "PELMORA_SCALE", nullptr},
    {"PELMORA_SCALE over Xft.dpi", "3", nullptr, Dpi("96"), 3, "PELMORA_SCALE", nullptr},
    {"GDK_SCALE over Xft.dpi", nullptr, "1", Dpi("192"), 1, "GDK_SCALE", nullptr},
    {"an empty PELMORA_SCALE counts as unset", "", "3", "", 3, "GDK_SCALE", nullptr},
    {"an empty GDK_SCALE counts as unset", nullptr, "", Dpi("192"), 2, "Xft.dpi", nullptr},
    // Xft.dpi divided by 96 and rounded, at least 1.
    {"96 dpi", nullptr, nullptr, Dpi("96"), 1, "Xft.dpi", nullptr},
    {"120 dpi rounds down", nullptr, nullptr, Dpi("120"), 1, "Xft.dpi", nullptr},
    {"143.9 dpi rounds down", nullptr, nullptr, Dpi("143.9"), 1, "Xft.dpi", nullptr},
    {"144 dpi rounds up", nullptr, nullptr, Dpi("144"), 2, "Xft.dpi", nullptr},
    {"192.0 dpi", nullptr, nullptr, Dpi("192.0"), 2, "Xft.dpi", nullptr},
    {"288 dpi", nullptr, nullptr, Dpi("288"), 3, "Xft.dpi", nullptr},
    {"40 dpi is still scale 1", nullptr, nullptr, Dpi("40"), 1, "Xft.dpi", nullptr},
    {"the last Xft.dpi line counts", nullptr, nullptr, Dpi("96") + "Xft.dpi: 192\n", 2, "Xft.dpi", nullptr},
    {"a look-alike name is another resource", nullptr, nullptr, "Xft.dpix:\t192\n*Xft.dpi:\t192\n", 1, "", nullptr},
    // Settings that make no sense: one line, scale 1, nothing else tried.
    {"PELMORA_SCALE 0", "0", "2", "", 1, "PELMORA_SCALE", "PELMORA_SCALE=\"0\" is not a whole number from 1 to 8"},
    {"PELMORA_SCALE -1", "-1", nullptr, "", 1, "PELMORA_SCALE", "PELMORA_SCALE=\"-1\" is not a whole number"},
    {"PELMORA_SCALE 2.5", "2.5", nullptr, Dpi("192"), 1, "PELMORA_SCALE", "PELMORA_SCALE=\"2.5\" is not"},
    {"PELMORA_SCALE 99", "99", nullptr, "", 1, "PELMORA_SCALE", "PELMORA_SCALE=\"99\" is not"},
    {"PELMORA_SCALE 9", "9", nullptr, "", 1, "PELMORA_SCALE", "PELMORA_SCALE=\"9\" is not"},
    {"PELMORA_SCALE text", "big", nullptr, "", 1, "PELMORA_SCALE", "PELMORA_SCALE=\"big\" is not"},
    {"PELMORA_SCALE 2x", "2x", nullptr, "", 1, "PELMORA_SCALE", "PELMORA_SCALE=\"2x\" is not"},
    {"PELMORA_SCALE with a line break", "2\n", nullptr, "", 1, "PELMORA_SCALE", "PELMORA_SCALE=\"2\\x0A\" is not"},
    {"GDK_SCALE text", nullptr, "two", "", 1, "GDK_SCALE", "GDK_SCALE=\"two\" is not"},
    {"Xft.dpi text", nullptr, nullptr, Dpi("lots"), 1, "Xft.dpi", "Xft.dpi is \"lots\", not a screen's dots per inch"},
    {"Xft.dpi empty", nullptr, nullptr, Dpi(""), 1, "Xft.dpi", "Xft.dpi is \"\", not"},
    {"Xft.dpi negative", nullptr, nullptr, Dpi("-192"), 1, "Xft.dpi", "Xft.dpi is \"-192\""},
    {"Xft.dpi zero", nullptr, nullptr, Dpi("0"), 1, "Xft.dpi", "Xft.dpi is \"0\""},
    {"Xft.dpi with an exponent", nullptr, nullptr, Dpi("1.92e2"), 1, "Xft.dpi", "Xft.dpi is \"1.92e2\""},
    {"Xft.dpi with a decimal comma", nullptr, nullptr, Dpi("192,5"), 1, "Xft.dpi", "Xft.dpi is \"192,5\""},
    {"Xft.dpi past scale 8", nullptr, nullptr, Dpi("9600"), 1, "Xft.dpi", "Xft.dpi is \"9600\""},
    {"Xft.dpi of many digits", nullptr, nullptr, Dpi("99999999999999999999"), 1, "Xft.dpi", "Xft.dpi is"},
};

// A refused setting still ends the search: PELMORA_SCALE "0" beside GDK_SCALE "2" gives 1, not 2.
TEST(ScreenScale, ChoosesFromTheFirstSettingSetAndTellsNonsenseOnceAsScaleOne) {
    for (const ScaleCase& c : kCases) {
        SCOPED_TRACE(c.what);
        const ScreenScale::Choice got = ScreenScale::choose(c.pelmora, c.gdk, c.resources);
        EXPECT_EQ(got.scale, c.scale);
        EXPECT_EQ(got.from, c.from);
        if (c.complaintHas) {
            EXPECT_NE(got.complaint.find(c.complaintHas), std::string::npos) << got.complaint;
            // One plain line that says what happens and what to do.
            EXPECT_EQ(got.complaint.find('\n'), std::string::npos) << got.complaint;
            EXPECT_NE(got.complaint.find("scale 1"), std::string::npos) << got.complaint;
            EXPECT_NE(got.complaint.find("set"), std::string::npos) << got.complaint;
        } else {
            // A usable setting, or none at all, must stay silent.
            EXPECT_EQ(got.complaint, "");
        }
    }
}

// Blanks around the name and the value are dropped, and of two lines with the same name the later
// one gives the value.
TEST(ScreenScale, ResourceLinesAreFoundByTheirWholeName) {
    struct Case {
        std::string text;
        bool found;
        std::string value;
    } cases[] = {
        {"Xft.dpi:\t192\n", true, "192"},      {"Xft.dpi:192", true, "192"},  // no final newline
        {"  Xft.dpi :  144  \n", true, "144"}, {"Xft.dpi:\t96\nXft.dpi:\t192\n", true, "192"},
        {"Xft.dpi\t192\n", false, ""},  // no colon
        {"Xft.dpiX:\t192\n", false, ""},       {"", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Fresh for each row, so a value left by an earlier row cannot make this one pass.
        std::string value;
        EXPECT_EQ(ScreenScale::resource(c.text, "Xft.dpi", &value), c.found);
        // Where nothing is found only the return value is checked; the empty value in those rows
        // is a filler.
        if (c.found) {
            EXPECT_EQ(value, c.value);
        }
    }
}

// Both sides of the window, multiplied by the scale, must be within the area, and touching its
// edge counts as fitting: 653x612 at 2 is 1306x1224, so an area one column narrower drops to 1.
// For 8 on 7680x4320 the height decides, as 8 * 612 is 4896 but 7 * 612 is 4284.
TEST(ScreenScale, TheLargestScaleAtWhichTheWindowFits) {
    struct Case {
        // Also the upper limit: 2 stays 2 on 3840x2160 although 3 would fit.
        int wanted;
        // `outer` is the window's size at scale 1.
        SIZE outer, area;
        int fits;
    } cases[] = {
        {2, {653, 612}, {3840, 2160}, 2},                                    // the main window on a 4K screen
        {3, {653, 612}, {3840, 2160}, 3}, {4, {653, 612}, {3840, 2160}, 3},  // 2448 rows would not fit 2160
        {2, {653, 612}, {1920, 1080}, 1}, {2, {653, 612}, {1306, 1224}, 2},  // exactly
        {2, {653, 612}, {1305, 1224}, 1}, {8, {653, 612}, {7680, 4320}, 7},
        {1, {653, 612}, {640, 480}, 1},  // never below 1
        {2, {653, 612}, {0, 0}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.wanted) + " on " + std::to_string(c.area.cx) + "x" + std::to_string(c.area.cy));
        EXPECT_EQ(ScreenScale::largestFitting(c.wanted, c.outer, c.area), c.fits);
    }
}

}  // namespace
