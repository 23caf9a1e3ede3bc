// The settings file on the real binary: the mount it names is the one the
// next start uses, the environment wins over it, and an empty variable
// opens nothing at all.
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/SettingsFixture.h"
#include "tests/support/TextLines.h"

using namespace std::chrono_literals;

namespace {

using testsupport::LinesOf;

class SettingsE2E : public e2e::SettingsFixture {
protected:
    e2e::CommandResult Run(const std::string& command) { return e2e::Run(command); }
};

// The mount and the camera the settings file names (as the Devices dialog
// writes it) are the ones the program starts with: the keys reach the
// file's line. The file is read, never written.
TEST_F(SettingsE2E, TheSettingsFileNamesTheDevicesTheNextStartUses) {
    const std::string text = "# written by Devices…\n[devices]\nmount = " + line.link() + "\ncamera = none\n";
    writeSettings(text);
    startWith(std::nullopt, std::nullopt, "e2e-settings-file-stderr.txt");
    if (HasFatalFailure()) return;
    EXPECT_EQ(startLine(), startLineOfFileMount());
    e2e::Xdotool("key a b c");
    EXPECT_EQ(lineUpToMarker(), "ABC");
    e2e::Xdotool("key Escape");
    EXPECT_EQ(waitExit(), 0);
    EXPECT_EQ(e2e::FileText(file), text) << "the file is never rewritten by a start";
    EXPECT_EQ(stderrText(), "") << "nothing was wrong";
}

// PELMORA_COMM1 wins over the file: the file's line gets nothing.
TEST_F(SettingsE2E, TheEnvironmentWinsOverTheFile) {
    e2e::SerialLine fileLine;
    ASSERT_TRUE(fileLine.ready());
    writeSettings("[devices]\nmount = " + fileLine.link() + "\ncamera = lavfi:testsrc2\n");
    startWith(line.link(), std::string("none"), "e2e-settings-env-stderr.txt");
    if (HasFatalFailure()) return;
    EXPECT_EQ(startLine(), "pelmora: mount on " + line.link() + " (set by PELMORA_COMM1; a link to " + line.slave() +
                               "; 2400,n,8,1; opens with the first command), no camera (none, set by "
                               "PELMORA_CAPTURE0)");
    e2e::Xdotool("key a b");
    EXPECT_EQ(lineUpToMarker(), "AB");
    EXPECT_EQ(fileLine.readFor(200ms), "");
    e2e::Xdotool("key Escape");
    EXPECT_EQ(waitExit(), 0);
}

// PELMORA_COMM1= is a mistake, told as one: no mount is chosen, and nothing
// is opened for it, neither the file's mount nor /dev/ttyS0. Traced where
// strace can run: no serial device is opened at all.
TEST_F(SettingsE2E, AnEmptyVariableIsToldAndOpensNothing) {
    writeSettings("[devices]\nmount = " + line.link() + "\n");
    const std::string trace = e2e::OutputPath("e2e-settings-empty-trace.txt");
    std::vector<std::string> wrapper;
    // LeakSanitizer cannot run under ptrace: a sanitizer build is not traced.
#if !defined(__SANITIZE_ADDRESS__)
    if (Run("strace -f -qq -o /dev/null true 2>&1").status == 0)
        wrapper = {"strace", "-f", "-qq", "-e", "trace=open,openat,openat2", "-o", trace};
#endif
    startWith(std::string(""), std::string("none"), "e2e-settings-empty-stderr.txt", wrapper);
    if (HasFatalFailure()) return;
    e2e::Xdotool("key a b c");
    EXPECT_EQ(line.readFor(300ms), "") << "the file's mount got the keys";
    e2e::Xdotool("key Escape");
    EXPECT_EQ(waitExit(), 0);
    const std::vector<std::string> lines = LinesOf(e2e::FileText(errPath));
    ASSERT_GE(lines.size(), 2u) << e2e::FileText(errPath);
    EXPECT_EQ(
        lines[0],
        "pelmora: PELMORA_COMM1 is set but empty: the mount is not chosen, and nothing is opened — name the mount "
        "in PELMORA_COMM1, or unset it to use the settings file or the default");
    EXPECT_EQ(lines[1], "pelmora: mount not chosen: PELMORA_COMM1 is empty, no camera (none, set by PELMORA_CAPTURE0)");
    if (wrapper.empty()) {
        std::printf("strace cannot run here: the start line and the line alone tell that nothing was opened\n");
        return;
    }
    const std::string traced = e2e::FileText(trace);
    ASSERT_NE(traced.find("pelmora.conf"), std::string::npos) << "the trace saw the settings file read";
    for (const std::string& l : LinesOf(traced)) {
        EXPECT_EQ(l.find("/dev/ttyS"), std::string::npos) << l;
        EXPECT_EQ(l.find(line.slave() + "\""), std::string::npos) << l;
        EXPECT_EQ(l.find(line.link() + "\""), std::string::npos) << l;
    }
}

}  // namespace
