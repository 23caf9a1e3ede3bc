// The Devices dialog on the real binary, opened from the system menu and
// worked from the keyboard: a path typed in takes the commands at once and
// is kept for the next start, the environment's device is shown read-only
// naming its variable, a replaced adapter is taken by choosing it again,
// Cancel and Escape change nothing, a device plugged in while the dialog is
// open is listed within a second, and a text with a terminal's escape in it
// is shown escaped.
//
// What the dialog shows is read off the screen: a text is compared with the
// same text typed by the test into another field of the dialog, as the
// black pixels of its glyphs (the dialog's font draws without grey).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/SettingsFixture.h"
#include "tests/support/PtySupport.h"
#include "tests/support/x11/Windows.h"

// After the platform's names: Xlib's macros would collide with them.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace std::chrono_literals;

namespace {

constexpr std::uint32_t kFace = 0xD4D0C8;
constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint32_t kHighlight = 0x0A246A;
constexpr std::uint32_t kInk = 0x000000;

const char* const kTitleZh = "\xE8\xAE\xBE\xE5\xA4\x87";  // 设备
const char* const kTitleEn = "Devices";
const std::string kEnglish = "LC_ALL=en_US.UTF-8";

// Dialog units of the dialog's font (9-point, 6 x 12 pixels at scale 1) to
// pixels, rounded as the dialog manager rounds them.
int Horizontal(int units) { return (units * 6 + 2) / 4; }
int Vertical(int units) { return (units * 12 + 4) / 8; }

struct Units {
    int x, y, cx, cy;
};
// The template's fields.
constexpr Units kMountList{68, 18, 338, 13};
constexpr Units kMountPath{68, 35, 338, 13};
constexpr Units kMountOrigin{68, 51, 338, 16};
constexpr Units kMountState{68, 66, 338, 44};
constexpr Units kCameraSource{68, 150, 338, 13};
constexpr Units kPictures{68, 248, 338, 13};
constexpr Units kFoldersState{68, 280, 338, 28};
constexpr Units kOk{309, 320, 50, 14};
constexpr Units kCancel{363, 320, 50, 14};
constexpr int kDialogUnitsW = 420, kDialogUnitsH = 341;

// The black pixels of a text, cut to the box around them: rows of '#' and '.'.
struct Ink {
    std::vector<std::string> rows;
    bool operator==(const Ink& o) const { return rows == o.rows; }
    bool empty() const { return rows.empty(); }
    int width() const { return rows.empty() ? 0 : static_cast<int>(rows[0].size()); }
};

std::ostream& operator<<(std::ostream& out, const Ink& ink) {
    out << "\n";
    for (const std::string& r : ink.rows) out << r << "\n";
    return out;
}

// The ink of w x h pixels, only the columns from `fromColumn` on counted.
Ink InkOf(const std::vector<std::uint32_t>& px, int w, int h, int fromColumn = 0) {
    int left = w, right = -1, top = h, bottom = -1;
    for (int y = 0; y < h; ++y)
        for (int x = std::max(0, fromColumn); x < w; ++x)
            if (px[static_cast<std::size_t>(y * w + x)] == kInk) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    Ink ink;
    for (int y = top; y <= bottom; ++y) {
        std::string row;
        for (int x = left; x <= right; ++x) row += px[static_cast<std::size_t>(y * w + x)] == kInk ? '#' : '.';
        ink.rows.push_back(row);
    }
    return ink;
}

// The rightmost `width` columns of the ink in w x h pixels: the end of a
// text whose start (a device's mark) the test does not know.
Ink InkEnding(const std::vector<std::uint32_t>& px, int w, int h, int width) {
    int right = -1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (px[static_cast<std::size_t>(y * w + x)] == kInk) right = std::max(right, x);
    return right < 0 ? Ink{} : InkOf(px, w, h, right + 1 - width);
}

// Links under /dev/serial/by-id to pseudo-terminals, as udev makes them for
// USB adapters, and the folders made for them; all removed again.
class ByIdLinks {
public:
    ~ByIdLinks() {
        for (const std::string& l : m_links) ::unlink(l.c_str());
        for (auto it = m_made.rbegin(); it != m_made.rend(); ++it) ::rmdir(it->c_str());
    }
    // Whether the folder is there (made when it was not); why not, else.
    // Links left by a run that was killed go: one leading to a number a
    // new pseudo-terminal of this run takes would stand for it in the list.
    std::string ready() {
        for (const std::string& d : {std::string("/dev/serial"), std::string(kFolder)}) {
            if (::mkdir(d.c_str(), 0755) == 0)
                m_made.push_back(d);
            else if (errno != EEXIST)
                return d + ": " + std::strerror(errno);
        }
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(kFolder, ec)) {
            const std::string name = e.path().filename().string();
            if (name.rfind(kPrefix, 0) != 0) continue;
            const std::string pid =
                name.substr(std::strlen(kPrefix), name.find('-', std::strlen(kPrefix)) - std::strlen(kPrefix));
            if (!std::filesystem::exists("/proc/" + pid, ec)) ::unlink(e.path().c_str());
        }
        return {};
    }
    // A name of this run's own.
    static std::string name(const std::string& what) { return kPrefix + std::to_string(::getpid()) + "-" + what; }
    std::string plug(const std::string& name, const std::string& target) {
        const std::string link = std::string(kFolder) + "/" + name;
        if (::symlink(target.c_str(), link.c_str()) != 0) return {};
        m_links.push_back(link);
        return link;
    }
    void unplug(const std::string& link) {
        ::unlink(link.c_str());
        m_links.erase(std::remove(m_links.begin(), m_links.end(), link), m_links.end());
    }

private:
    static constexpr const char* kFolder = "/dev/serial/by-id";
    static constexpr const char* kPrefix = "pelmora-e2e-";
    std::vector<std::string> m_links, m_made;
};

class DevicesE2E : public e2e::SettingsFixture {
protected:
    // Opens Devices… from the system menu (Alt+Space, then its access key)
    // and waits until the dialog, titled `title`, is drawn.
    void openDevices(const char* title = kTitleZh) {
        dialog = 0;
        e2e::Xdotool("key alt+space");
        ASSERT_TRUE(e2e::WaitUntil([&] { return anyPixel(clientRect(0, 0, 220, 30), kHighlight); }, 5s))
            << "the system menu did not open";
        e2e::Xdotool("key d");
        ASSERT_TRUE(e2e::WaitUntil([&] { return (dialog = testsupport::FindWindowByTitle(display(), title)) != 0; },
                                   5s))
            << "no dialog titled " << title;
        std::string diff;
        const RECT ok = at(kOk);
        ASSERT_TRUE(waitForColour(RECT{ok.left - 6, ok.top, ok.left - 2, ok.bottom}, kFace, 5s, &diff)) << diff;
        ASSERT_TRUE(e2e::WaitUntil([&] { return darkPixels(at(kOk)) > 10; }, 5s)) << "OK is not drawn";
    }
    bool dialogOpen() { return testsupport::FindWindowByTitle(display(), dialogTitle) != 0; }
    void expectClosed(const char* why) {
        EXPECT_TRUE(e2e::WaitUntil([&] { return !dialogOpen(); }, 5s)) << why;
        // Steering takes hold again, as after the About box.
        EXPECT_TRUE(e2e::WaitUntil([&] { return pointerOnCentre(); }, 5s)) << "steering did not take the pointer back";
    }
    // A field of the dialog on the screen.
    RECT at(const Units& u) const {
        const RECT d = windowRect(dialog);
        const int x = d.left + scale * Horizontal(u.x), y = d.top + scale * Vertical(u.y);
        return RECT{x, y, x + scale * Horizontal(u.cx), y + scale * Vertical(u.cy)};
    }
    // The box around the ink in r, or an empty one.
    RECT inkBox(const RECT& r) const {
        const std::vector<std::uint32_t> px = rootPixels(r);
        const int w = r.right - r.left;
        RECT box{r.right, r.bottom, r.left, r.top};
        for (std::size_t i = 0; i < px.size(); ++i)
            if (px[i] == kInk) {
                const int x = r.left + static_cast<int>(i) % w, y = r.top + static_cast<int>(i) / w;
                box = RECT{std::min<LONG>(box.left, x), std::min<LONG>(box.top, y), std::max<LONG>(box.right, x + 1),
                           std::max<LONG>(box.bottom, y + 1)};
            }
        return box;
    }
    // Inside a field's edge.
    static RECT inside(RECT r) { return RECT{r.left + 3, r.top + 3, r.right - 3, r.bottom - 3}; }
    Ink inkIn(const RECT& r) const { return InkOf(rootPixels(r), r.right - r.left, r.bottom - r.top); }
    Ink fieldInk(const Units& u) const { return inkIn(inside(at(u))); }
    bool anyPixel(const RECT& r, std::uint32_t colour) const {
        const std::vector<std::uint32_t> px = rootPixels(r);
        return std::find(px.begin(), px.end(), colour) != px.end();
    }
    int darkPixels(const RECT& r) const {
        const std::vector<std::uint32_t> px = rootPixels(r);
        return static_cast<int>(std::count(px.begin(), px.end(), kInk));
    }
    // The field's ink once its text stopped changing (a key typed in is
    // drawn a moment later).
    Ink settledInk(const Units& u, const Ink& want) {
        Ink ink;
        e2e::WaitUntil([&] { return (ink = fieldInk(u)) == want; }, 3s);
        return ink;
    }
    // Types a text into the field the access key leads to, in place of
    // what it held, and moves the focus on (so that neither the caret nor
    // the selection is drawn in it).
    void typeInto(const char* accessKey, const std::string& text) {
        e2e::Xdotool(std::string("key alt+") + accessKey);
        e2e::Xdotool("type --delay 10 -- '" + text + "'");
        e2e::Xdotool("key Tab");
    }
    // The ink of `text` as the dialog draws it: typed into the pictures
    // field, read, and the field emptied again.
    Ink inkOfText(const std::string& text) {
        typeInto("i", text);
        Ink ink;
        EXPECT_TRUE(e2e::WaitUntil(
            [&] {
                const Ink now = fieldInk(kPictures);
                const bool same = !now.empty() && now == ink;
                ink = now;
                return same;
            },
            3s));
        e2e::Xdotool("key alt+i ctrl+a BackSpace Tab");
        EXPECT_TRUE(e2e::WaitUntil([&] { return fieldInk(kPictures).empty(); }, 3s)) << "the pictures field kept text";
        return ink;
    }

    // The mount's open list: a popup of the program's own right under its
    // field, found among the root's children.
    std::optional<testsupport::WindowGeometry> openList() {
        Window root = 0, parent = 0, *kids = nullptr;
        unsigned n = 0;
        std::optional<testsupport::WindowGeometry> found;
        if (!XQueryTree(display(), DefaultRootWindow(display()), &root, &parent, &kids, &n)) return found;
        const RECT field = at(kMountList);
        for (unsigned i = 0; i < n && !found; ++i) {
            XWindowAttributes a{};
            if (!XGetWindowAttributes(display(), kids[i], &a) || a.map_state != IsViewable || !a.override_redirect)
                continue;
            if (a.x == field.left && a.y > field.top && a.y <= field.bottom + 10)
                found = testsupport::WindowGeometry{a.x, a.y, a.width, a.height};
        }
        if (kids) XFree(kids);
        return found;
    }
    // The rows of the mount's list as it opens now (from the mount's field,
    // Alt+M), each row's pixels; the list closed again with Escape.
    std::vector<std::vector<std::uint32_t>> listRows(int* rowWidth, int* rowHeight) {
        std::vector<std::vector<std::uint32_t>> rows;
        e2e::Xdotool("key alt+m alt+Down");
        std::optional<testsupport::WindowGeometry> list;
        if (!e2e::WaitUntil([&] { return (list = openList()).has_value(); }, 3s)) return rows;
        // Rows of the font's height and 2 pixels, inside a 1-pixel border;
        // the column of scroll marks, where there is one, is no text.
        const int h = 14, w = list->width - 2 - 9;
        const int count = (list->height - 2) / h;
        const RECT whole{list->x, list->y, list->x + list->width, list->y + list->height};
        e2e::WaitUntil([&] { return darkPixels(whole) > 0; }, 2s);
        for (int i = 0; i < count; ++i) {
            const int top = list->y + 1 + i * h;
            rows.push_back(rootPixels(RECT{list->x + 1, top, list->x + 1 + w, top + h}));
        }
        *rowWidth = w;
        *rowHeight = h;
        e2e::Xdotool("key Escape");
        e2e::WaitUntil([&] { return !openList().has_value(); }, 3s);
        return rows;
    }
    // The row of the mount's list whose text ends as `entry` does, or -1.
    int rowEnding(const Ink& entry) {
        int w = 0, h = 0;
        const std::vector<std::vector<std::uint32_t>> rows = listRows(&w, &h);
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (InkEnding(rows[i], w, h, entry.width()) == entry) return static_cast<int>(i);
        return -1;
    }

    unsigned long dialog = 0;
    std::string dialogTitle = kTitleZh;
    int scale = 1;
};

// At scale 2 on a screen large enough for the main window.
class DevicesLookE2E : public DevicesE2E {
protected:
    static void SetUpTestSuite() { StartServer(2600, 1700); }
};

// Opened from the menu and worked from the keyboard: Tab to the mount's
// field, a pseudo-terminal's name typed in, Enter. The keys go to it at
// once, the settings file keeps it, and the next start opens it.
TEST_F(DevicesE2E, APathTypedInTakesTheCommandsAtOnceAndTheNextStartUsesIt) {
    writeSettings("# the operator's note\n[devices]\nmount = none\ncamera = none\n");
    startWith(std::nullopt, std::nullopt, "e2e-devices-typed-stderr.txt");
    if (HasFatalFailure()) return;
    openDevices();
    if (HasFatalFailure()) return;
    e2e::SaveScreenshot("devices-open");
    e2e::Xdotool("key Tab");
    e2e::Xdotool("type --delay 10 -- '" + line.link() + "'");
    e2e::Xdotool("key Return");
    expectClosed("Enter did not close the dialog");
    EXPECT_EQ(line.readFor(200ms), "") << "the dialog's keys reached the line";
    e2e::Xdotool("key a b c");
    EXPECT_EQ(lineUpToMarker(), "ABC");
    EXPECT_TRUE(e2e::WaitUntil([&] { return e2e::FileText(file).find(line.link()) != std::string::npos; }, 5s));
    EXPECT_EQ(e2e::FileText(file), "# the operator's note\n[devices]\nmount = " + line.link() + "\ncamera = none\n");
    EXPECT_TRUE(e2e::Contains(stderrText(), "pelmora: the mount chosen in Devices…: " + line.link())) << stderrText();
    e2e::Xdotool("key Escape");
    EXPECT_EQ(waitExit(), 0);
    EXPECT_EQ(line.readFor(200ms), "\x1B") << "Escape, relayed as it ends the program";

    startWith(std::nullopt, std::nullopt, "e2e-devices-typed-next-stderr.txt");
    if (HasFatalFailure()) return;
    EXPECT_EQ(startLine(), startLineOfFileMount());
    e2e::Xdotool("key d e");
    EXPECT_EQ(lineUpToMarker(), "DE");
    e2e::Xdotool("key Escape");
    EXPECT_EQ(waitExit(), 0);
}

// PELMORA_COMM1 wins over the file: its field shows it, read-only (grey,
// and typing changes nothing), and says which variable set it; OK leaves
// it, and the file, as they were.
TEST_F(DevicesE2E, TheEnvironmentsDeviceIsShownReadOnlyNamingTheVariable) {
    e2e::SerialLine fileLine;
    ASSERT_TRUE(fileLine.ready());
    const std::string text = "[devices]\nmount = " + fileLine.link() + "\ncamera = none\n";
    writeSettings(text);
    startWith(line.link(), std::nullopt, "e2e-devices-env-stderr.txt", {}, {kEnglish});
    if (HasFatalFailure()) return;
    dialogTitle = kTitleEn;
    openDevices(kTitleEn);
    if (HasFatalFailure()) return;
    e2e::Xdotool("key alt+p");
    e2e::Xdotool("type --delay 10 -- /dev/null");
    e2e::Xdotool("key Tab");
    EXPECT_FALSE(anyPixel(inside(at(kMountPath)), kWhite)) << "the mount's field is not read-only";
    EXPECT_TRUE(anyPixel(inside(at(kCameraSource)), kWhite)) << "the camera's field is read-only";
    e2e::SaveScreenshot("devices-environment");

    const Ink link = inkOfText(line.link());
    EXPECT_EQ(settledInk(kMountPath, link), link) << "the mount's field does not show PELMORA_COMM1's device";
    const Ink variable = inkOfText("set by PELMORA_COMM1");
    EXPECT_EQ(inkIn(at(kMountOrigin)), variable) << "the origin does not name the variable";

    e2e::Xdotool("key Return");
    expectClosed("OK did not close the dialog");
    e2e::Xdotool("key a b");
    EXPECT_EQ(lineUpToMarker(), "AB");
    EXPECT_EQ(fileLine.readFor(200ms), "");
    EXPECT_EQ(e2e::FileText(file), text) << "the file was written";
    e2e::Xdotool("key Escape");
    EXPECT_EQ(waitExit(), 0);
    EXPECT_FALSE(e2e::Contains(stderrText(), "is not used")) << stderrText();
}

// The adapter behind the file's link is replaced (a new pseudo-terminal at
// the same path): refused, as a device that is not the one it was. Chosen
// again in the dialog (OK on the same name), it is opened afresh and takes
// the keys.
TEST_F(DevicesE2E, AReplacedDeviceIsAcceptedByChoosingItAgain) {
    writeSettings("[devices]\nmount = " + line.link() + "\ncamera = none\n");
    startWith(std::nullopt, std::nullopt, "e2e-devices-replaced-stderr.txt");
    if (HasFatalFailure()) return;
    e2e::Xdotool("key a");
    EXPECT_EQ(lineUpToMarker(), "A");
    ASSERT_TRUE(line.replug());
    e2e::Xdotool("key b");
    EXPECT_TRUE(e2e::WaitUntil([&] { return e2e::Contains(stderrText(), "it now leads to " + line.slave()); }, 5s))
        << stderrText();
    EXPECT_EQ(line.readFor(200ms), "") << "the new device got a key before it was chosen";

    openDevices();
    if (HasFatalFailure()) return;
    e2e::Xdotool("key Return");
    expectClosed("OK did not close the dialog");
    e2e::Xdotool("key c d");
    EXPECT_EQ(lineUpToMarker(), "CD");
    e2e::Xdotool("key Escape");
    EXPECT_EQ(waitExit(), 0);
}

// Another path typed in, then Escape; another, then Cancel (reached with
// Shift+Tab and pressed with Enter): the keys go to the line as before, the
// file is as it was, and steering sends again (never while the dialog is
// open).
TEST_F(DevicesE2E, CancelAndEscapeChangeNothing) {
    const std::string text = "[devices]\nmount = " + line.link() + "\ncamera = none\n";
    writeSettings(text);
    startWith(std::nullopt, std::nullopt, "e2e-devices-cancel-stderr.txt");
    if (HasFatalFailure()) return;
    const struct {
        const char* name;
        const char* keys;  // after the text typed into the mount's field
    } ways[] = {{"Escape", "Escape"}, {"Cancel", "shift+Tab shift+Tab Return"}};
    for (const auto& w : ways) {
        SCOPED_TRACE(w.name);
        openDevices();
        if (HasFatalFailure()) return;
        // A push while the dialog is open sends nothing (it would come
        // before the X below).
        pushTo(POINT{kCentre.x + 250, kCentre.y});
        e2e::Xdotool("key Tab");
        e2e::Xdotool("type --delay 10 -- /dev/null");
        e2e::Xdotool(std::string("key ") + w.keys);
        expectClosed("the dialog stayed");
        e2e::Xdotool("key x");
        EXPECT_EQ(lineUpToMarker(), "X");
        pushTo(POINT{kCentre.x + 250, kCentre.y});
        EXPECT_EQ(lineUpToMarker(), "R") << "steering does not send";
    }
    EXPECT_EQ(e2e::FileText(file), text);
    e2e::Xdotool("key Escape");
    EXPECT_EQ(waitExit(), 0);
    EXPECT_FALSE(e2e::Contains(stderrText(), "chosen in Devices")) << stderrText();
}

// PELMORA_COMM1 with a terminal's escape and a line break in it: the field
// shows them as \x1B and \x0A (the same ink as that text typed), standard
// error never carries them raw, and OK takes the shown text for the
// variable's own, refusing nothing.
TEST_F(DevicesE2E, AMountTextWithAnEscapeIsShownEscaped) {
    writeSettings("[devices]\ncamera = none\n");
    startWith(std::string("/dev/tty\x1b[31mX\nY"), std::nullopt, "e2e-devices-escape-stderr.txt", {}, {kEnglish});
    if (HasFatalFailure()) return;
    dialogTitle = kTitleEn;
    openDevices(kTitleEn);
    if (HasFatalFailure()) return;
    e2e::SaveScreenshot("devices-escaped");
    const Ink escaped = inkOfText("/dev/tty\\x1B[31mX\\x0AY");
    EXPECT_EQ(settledInk(kMountPath, escaped), escaped);
    e2e::Xdotool("key Return");
    expectClosed("OK did not close the dialog");
    e2e::Xdotool("key Escape");
    EXPECT_EQ(waitExit(), 0);
    const std::string err = e2e::FileText(errPath);
    EXPECT_EQ(err.find('\x1b'), std::string::npos) << e2e::Shown(err);
    EXPECT_TRUE(e2e::Contains(err, "/dev/tty\\x1B[31mX\\x0AY")) << err;
    EXPECT_FALSE(e2e::Contains(err, "is not used")) << err;
}

// Started with no camera; a filter graph typed in as the camera and a
// folder for the videos, then OK: the preview shows it, and a recording
// from the menu gets its frames, into that folder.
TEST_F(DevicesE2E, ACameraChosenAfterAStartWithoutOneIsPreviewedAndRecorded) {
    writeSettings("[devices]\nmount = none\ncamera = none\n");
    const std::string videos = home + "/videos";
    startWith(std::nullopt, std::nullopt, "e2e-devices-camera-stderr.txt");
    if (HasFatalFailure()) return;
    const auto black = [&] {
        const std::vector<std::uint32_t> px = rootPixels(clientRect(100, 100, 110, 110));
        return px.empty() || std::all_of(px.begin(), px.end(), [](std::uint32_t p) { return p == 0; });
    };
    EXPECT_TRUE(black());
    openDevices();
    if (HasFatalFailure()) return;
    e2e::Xdotool("key alt+s");
    e2e::Xdotool("type --delay 10 -- lavfi:testsrc2=size=640x480:rate=25");
    e2e::Xdotool("key alt+v");
    e2e::Xdotool("type --delay 10 -- '" + videos + "'");
    e2e::Xdotool("key Return");
    expectClosed("OK did not close the dialog");
    ASSERT_TRUE(e2e::WaitUntil([&] { return !black(); }, 10s)) << "no preview; " << stderrText();

    const auto choose = [&](const char* key) {
        e2e::Xdotool("key alt+space");
        ASSERT_TRUE(e2e::WaitUntil([&] { return anyPixel(clientRect(0, 0, 220, 30), kHighlight); }, 5s));
        e2e::Xdotool(std::string("key ") + key);
        ASSERT_TRUE(e2e::WaitUntil([&] { return !anyPixel(clientRect(0, 0, 220, 30), kHighlight); }, 5s));
    };
    choose("r");
    if (HasFatalFailure()) return;
    std::this_thread::sleep_for(1500ms);  // what is recorded
    choose("r");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(e2e::WaitUntil(
        [&] {
            return e2e::Contains(stderrText(), "recording saved: ") || e2e::Contains(stderrText(), "nothing recorded");
        },
        10s))
        << stderrText();
    const std::string err = stderrText();
    const std::size_t at = err.find("recording saved: " + videos + "/");
    ASSERT_NE(at, std::string::npos) << err;
    const long frames = std::atol(err.c_str() + err.find(" (", at) + 2);
    EXPECT_GT(frames, 20) << err;
    e2e::Xdotool("key Escape");
    EXPECT_EQ(waitExit(), 0);
}

// A by-id link plugged in while the dialog is open is in the mount's list
// within a second, and one unplugged leaves it; chosen from the list with
// the arrow keys, the new device takes the keys. (Root only: the links go
// under /dev/serial/by-id, as udev makes them.)
TEST_F(DevicesE2E, ADevicePluggedInWhileTheDialogIsOpenIsListedWithinASecond) {
    if (::geteuid() != 0) GTEST_SKIP() << "making links under /dev/serial/by-id needs root";
    ByIdLinks links;
    const std::string why = links.ready();
    if (!why.empty()) GTEST_SKIP() << "no /dev/serial/by-id: " << why;
    testsupport::Pty first, plugged;
    const std::string firstLink = links.plug(ByIdLinks::name("first"), first.slave());
    ASSERT_FALSE(firstLink.empty());

    writeSettings("[devices]\nmount = none\ncamera = none\n");
    startWith(std::nullopt, std::nullopt, "e2e-devices-plugged-stderr.txt", {}, {kEnglish});
    if (HasFatalFailure()) return;
    dialogTitle = kTitleEn;
    openDevices(kTitleEn);
    if (HasFatalFailure()) return;

    const std::string pluggedName = "/dev/serial/by-id/" + ByIdLinks::name("plugged");
    const Ink firstEntry = inkOfText(firstLink + " (" + first.slave() + ")");
    const Ink pluggedEntry = inkOfText(pluggedName + " (" + plugged.slave() + ")");
    ASSERT_FALSE(firstEntry.empty());
    // The first lists, which the dialog has a moment after it opened.
    ASSERT_TRUE(e2e::WaitUntil([&] { return rowEnding(firstEntry) >= 0; }, 5s)) << "the link made before is not listed";
    EXPECT_LT(rowEnding(pluggedEntry), 0);

    const auto pluggedAt = std::chrono::steady_clock::now();
    ASSERT_EQ(links.plug(ByIdLinks::name("plugged"), plugged.slave()), pluggedName);
    int row = -1;
    if (!e2e::WaitUntil([&] { return (row = rowEnding(pluggedEntry)) >= 0; }, 5s)) {
        e2e::Xdotool("key alt+m alt+Down");
        e2e::WaitUntil([&] { return openList().has_value(); }, 3s);
        FAIL() << "not listed; the list as it is: " << e2e::SaveScreenshot("devices-plugged-not-listed");
    }
    const auto listedAfter =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - pluggedAt);
    std::printf("plugged in: listed after at most %lld ms\n", static_cast<long long>(listedAfter.count()));
    EXPECT_LE(listedAfter, 1000ms);

    const auto unpluggedAt = std::chrono::steady_clock::now();
    links.unplug(firstLink);
    ASSERT_TRUE(e2e::WaitUntil([&] { return rowEnding(firstEntry) < 0; }, 5s)) << "still listed";
    const auto goneAfter =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - unpluggedAt);
    std::printf("unplugged: gone after at most %lld ms\n", static_cast<long long>(goneAfter.count()));
    EXPECT_LE(goneAfter, 1000ms);

    // Chosen with the arrows: its name fills the field, which OK applies.
    row = rowEnding(pluggedEntry);
    ASSERT_GE(row, 0);
    std::string keys = "key alt+m Home";
    for (int i = 0; i < row; ++i) keys += " Down";
    e2e::Xdotool(keys);
    e2e::SaveScreenshot("devices-plugged");
    e2e::Xdotool("key Return");
    expectClosed("OK did not close the dialog");
    e2e::Xdotool("key a b m");
    EXPECT_EQ(plugged.readUpTo('M', 5s), "AB");
    e2e::Xdotool("key Escape");
    EXPECT_EQ(waitExit(), 0);
}

// The dialog in both languages at scales 1 and 2, saved for a human to look
// at: at scale 2 exactly twice as large, every label and button's text
// inside its control, the groups' captions and the state fields drawn.
TEST_F(DevicesLookE2E, TheDialogIsTidyInBothLanguagesAtScalesOneAndTwo) {
    e2e::SerialLine fileLine;
    ASSERT_TRUE(fileLine.ready());
    writeSettings("[devices]\nmount = " + fileLine.link() + "\ncamera = lavfi:testsrc2=size=640x480:rate=25\n");
    const struct {
        const char* name;
        const char* locale;
        const char* title;
    } languages[] = {{"zh", "LC_ALL=C", kTitleZh}, {"en", "LC_ALL=en_US.UTF-8", kTitleEn}};
    for (const auto& l : languages) {
        SIZE atOne{};
        for (int s : {1, 2}) {
            SCOPED_TRACE(std::string(l.name) + " at scale " + std::to_string(s));
            scale = programScale = s;
            dialogTitle = l.title;
            startWith(std::nullopt, std::nullopt, std::string("e2e-devices-look-") + l.name + ".txt", {},
                      {l.locale, "PELMORA_SCALE=" + std::to_string(s)});
            if (HasFatalFailure()) return;
            // The camera live, so that its state says so.
            EXPECT_TRUE(e2e::WaitUntil([&] { return !anyPixel(clientRect(300, 200, 340, 240), kInk); }, 10s));
            openDevices(l.title);
            if (HasFatalFailure()) return;
            EXPECT_TRUE(e2e::WaitUntil([&] { return darkPixels(at(kMountState)) > 20; }, 5s));
            const RECT d = windowRect(dialog);
            const SIZE size{d.right - d.left, d.bottom - d.top};
            if (s == 1) {
                atOne = size;
                EXPECT_EQ(size.cx, Horizontal(kDialogUnitsW));
                EXPECT_EQ(size.cy, Vertical(kDialogUnitsH));
            } else {
                EXPECT_EQ(size.cx, 2 * atOne.cx);
                EXPECT_EQ(size.cy, 2 * atOne.cy);
            }
            const std::string shot = std::string("devices-") + l.name + "-scale" + std::to_string(s);
            std::printf("%s\n", e2e::SaveScreenshot(shot).c_str());
            for (const Units& button : {kOk, kCancel}) {
                const RECT r = at(button), ink = inkBox(inside(r));
                EXPECT_GT(ink.right - ink.left, 4 * s) << "a button's label is missing";
                EXPECT_GT(ink.left - r.left, 4 * s) << "a button's label is cut on the left";
                EXPECT_GT(r.right - ink.right, 4 * s) << "a button's label is cut on the right";
            }
            // Labels end left of the fields, group captions stand above them.
            const RECT labels{d.left + s * Horizontal(14), d.top, d.left + s * Horizontal(kMountPath.x), d.bottom};
            const RECT labelInk = inkBox(labels);
            EXPECT_LT(labelInk.right, labels.right - s) << "a label runs into its field";
            EXPECT_GT(labelInk.right - labelInk.left, 20 * s) << "no labels";
            for (const int top : {5, 120, 235}) {
                const RECT caption{d.left + s * Horizontal(10), d.top + s * Vertical(top) - s,
                                   d.left + s * Horizontal(120), d.top + s * Vertical(top + 9)};
                EXPECT_GT(darkPixels(caption), 10 * s) << "a group's caption at " << top;
            }
            EXPECT_GT(darkPixels(inside(at(kFoldersState))), 20 * s) << "where files go";
            e2e::Xdotool("key Escape");
            expectClosed("Escape did not close the dialog");
            e2e::Xdotool("key Escape");
            EXPECT_EQ(waitExit(), 0);
        }
    }
}

}  // namespace
