// What the status strip says for each state of the board, in both languages.
#include <gtest/gtest.h>

#include "platform/controls/StatusStrip.h"
#include "platform/resource/ResourceRegistry.h"
#include "platform/tell/Tell.h"

namespace {

using plat::CameraState;
using plat::LineState;
using plat::StatusStrip;
using Clock = plat::DeviceStatus::Clock;
using Mark = StatusStrip::Mark;

// Compares what the status strip shows, text and mark, with hand-made snapshots of the board. The
// strip gets the time as an argument, so expiry is checked to the millisecond without waiting. Its
// rows are the port's path, the port's state, the camera's source, the camera's state, the last
// command and the notice, numbered from 0. Other tests write to the one shared DeviceStatus and
// read its snapshots, and reset it before and after. The interface language is global too: tests
// that switch it end by setting Chinese.
plat::StatusSnapshot Board(LineState line, const std::string& reason = {}, std::uint64_t refused = 0) {
    plat::StatusSnapshot s;
    s.line.known = true;
    s.line.path = "/dev/serial/by-id/usb-FTDI";
    s.line.target = "/dev/ttyUSB0";
    s.line.settings = "2400,n,8,1";
    s.line.state = line;
    s.line.reason = reason;
    s.line.refusedPushes = refused;
    return s;
}

TEST(StatusStrip, SaysTheStateOfTheLineAndTheCameraInTheOperatorsLanguage) {
    // One moment serves both the snapshots and the strip, so the cases that sit exactly on a limit
    // do not depend on how long the test takes.
    const Clock::time_point now = Clock::now();
    struct Case {
        const char* what;
        WORD language;
        plat::StatusSnapshot board;
        int row;  // which line to check
        std::string text;
        Mark mark;
    };
    plat::StatusSnapshot camLive = Board(LineState::Open);
    camLive.camera = {true, "lavfi:testsrc2", CameraState::Live, "", 40};
    camLive.camera.lastPicture = now - std::chrono::milliseconds(30);
    // Its last picture drawn two seconds ago: the rate it had is no news.
    plat::StatusSnapshot camStill = camLive;
    // The state stays Live and the rate stays 40; only the age of the last picture differs. An age
    // of exactly kStillAfter already counts as stalled.
    camStill.camera.lastPicture = now - plat::CameraStatus::kStillAfter;
    plat::StatusSnapshot held = Board(LineState::Open);
    held.line.state = LineState::Held;
    held.line.bytesWaiting = 512;
    plat::StatusSnapshot camStalled = camLive;
    // The last picture is still only 30 ms old here, so "stalled" has to come from the state and
    // not from the picture's age.
    camStalled.camera.state = CameraState::Stalled;
    camStalled.camera.picturesPerSecond = 0;
    plat::StatusSnapshot camRefused = camLive;
    camRefused.camera.state = CameraState::Refused;
    camRefused.camera.reason = "Permission denied";
    plat::StatusSnapshot camNone = camLive;
    camNone.camera = {true, "none", CameraState::None, "", 0};
    plat::StatusSnapshot nothing;
    plat::StatusSnapshot sending = Board(LineState::Open);
    // The end of sending is exclusive: one millisecond before it the strip says "sending", and at
    // the very moment it says "open" again, as the next snapshot shows.
    sending.line.sendingUntil = now + std::chrono::milliseconds(1);
    plat::StatusSnapshot sent = Board(LineState::Open);
    sent.line.sendingUntil = now;

    // A lost or refused port shows its reason in place of the settings, while the other port
    // states keep "2400,n,8,1" after two spaces. Waiting marks what may still recover, such as a
    // saturated or held port; Failed marks lost and refused.
    const std::vector<Case> cases = {
        {"path and link", LANG_ENGLISH_US, Board(LineState::Open), 0, "/dev/serial/by-id/usb-FTDI → /dev/ttyUSB0",
         Mark::None},
        {"not yet opened", LANG_ENGLISH_US, Board(LineState::NotOpened), 1, "not yet opened  2400,n,8,1", Mark::Idle},
        {"open", LANG_ENGLISH_US, Board(LineState::Open), 1, "open  2400,n,8,1", Mark::Working},
        {"sending", LANG_ENGLISH_US, sending, 1, "sending  2400,n,8,1", Mark::Working},
        {"sent", LANG_ENGLISH_US, sent, 1, "open  2400,n,8,1", Mark::Working},
        {"saturated", LANG_ENGLISH_US, Board(LineState::Saturated, "", 37), 1,
         "saturated: 37 pushes refused  2400,n,8,1", Mark::Waiting},
        {"lost", LANG_ENGLISH_US, Board(LineState::Lost, "hangup"), 1, "lost: hangup", Mark::Failed},
        {"refused", LANG_ENGLISH_US, Board(LineState::Refused, "No such file or directory"), 1,
         "refused: No such file or directory", Mark::Failed},
        {"open again", LANG_ENGLISH_US, Board(LineState::OpenAgain), 1, "open again  2400,n,8,1", Mark::Working},
        {"held", LANG_ENGLISH_US, held, 1, "held: 512 bytes waiting  2400,n,8,1", Mark::Waiting},
        {"no port", LANG_ENGLISH_US, nothing, 0, "—", Mark::None},
        {"camera source", LANG_ENGLISH_US, camLive, 2, "lavfi:testsrc2", Mark::None},
        {"camera live", LANG_ENGLISH_US, camLive, 3, "live, 40 pictures/s", Mark::Working},
        {"camera stalled", LANG_ENGLISH_US, camStalled, 3, "stalled", Mark::Waiting},
        {"camera still", LANG_ENGLISH_US, camStill, 3, "stalled", Mark::Waiting},
        {"camera refused", LANG_ENGLISH_US, camRefused, 3, "refused: Permission denied", Mark::Failed},
        {"no camera", LANG_ENGLISH_US, camNone, 3, "none", Mark::Idle},
        {"中文: 饱和", LANG_CHINESE_PRC, Board(LineState::Saturated, "", 5), 1, "饱和：已拒绝 5 次推动  2400,n,8,1",
         Mark::Waiting},
        {"中文: 断开", LANG_CHINESE_PRC, Board(LineState::Lost, "hangup"), 1, "断开：hangup", Mark::Failed},
        {"中文: 实时", LANG_CHINESE_PRC, camLive, 3, "实时，40 帧/秒", Mark::Working},
        {"中文: 停滞", LANG_CHINESE_PRC, camStalled, 3, "停滞", Mark::Waiting},
        {"中文: 静止", LANG_CHINESE_PRC, camStill, 3, "停滞", Mark::Waiting},
        {"中文: 受阻", LANG_CHINESE_PRC, held, 1, "受阻：512 字节等待发送  2400,n,8,1", Mark::Waiting},
    };
    for (const Case& c : cases) {
        // Set for each case, because lines() takes no language and follows the global one.
        plat::SetUiLanguage(c.language);
        const auto lines = StatusStrip::lines(c.board, now);
        // Stops before the row is used as an index, should the strip have fewer lines than
        // expected.
        ASSERT_GT(lines.size(), static_cast<std::size_t>(c.row)) << c.what;
        EXPECT_EQ(lines[c.row].text, c.text) << c.what;
        EXPECT_EQ(lines[c.row].mark, c.mark) << c.what;
    }
    plat::SetUiLanguage(LANG_CHINESE_PRC);
}

// The last command stays a second, with its direction; a notice as long as
// it was given.
TEST(StatusStrip, TheLastCommandAndANoticeLastTheirTime) {
    plat::SetUiLanguage(LANG_ENGLISH_US);
    const Clock::time_point t = Clock::now();
    plat::StatusSnapshot s = Board(LineState::Open);
    using Src = plat::CommandSource;
    // The source decides the form, not the byte alone: 'R' from the mouse is an arrow with its
    // letter, from a key it is the quoted character. A gamepad direction gets an arrow too, a
    // gamepad button does not. Bytes 13 and 27 are shown by name and number, and 0xC0, which is
    // not ASCII, in hexadecimal.
    const struct {
        std::uint8_t byte;
        Src source;
        const char* shown;
    } kSent[] = {
        {'R', Src::Mouse, "→ R (mouse)"},
        {'F', Src::Mouse, "← F (mouse)"},
        {'H', Src::Mouse, "↑ H (mouse)"},
        {'L', Src::Mouse, "↓ L (mouse)"},
        {'R', Src::Key, "'R' (key)"},
        {13, Src::Key, "Enter (13) (key)"},
        {27, Src::Key, "Esc (27) (key)"},
        {0xC0, Src::Key, "0xC0 (key)"},
        {'F', Src::Gamepad, "← F (gamepad)"},
        {'L', Src::Gamepad, "↓ L (gamepad)"},
        {'A', Src::GamepadButton, "'A' (gamepad button)"},
        {13, Src::GamepadButton, "Enter (13) (gamepad button)"},
    };
    for (const auto& k : kSent) {
        s.last = {true, k.byte, k.source, t};
        const std::string want = k.shown;
        // The second is exclusive at its end: the command is still there after 999 ms and gone at
        // 1000.
        EXPECT_EQ(StatusStrip::lines(s, t + std::chrono::milliseconds(999))[4].text, want) << k.shown;
        EXPECT_EQ(StatusStrip::lines(s, t + std::chrono::milliseconds(1000))[4].text, "") << k.shown;
    }
    // The notice carries its own end, 4 seconds after t, so it is shown at 3 seconds and gone at
    // exactly 4.
    s.notice = {"Saved pelmora-20261221-101500.123.bmp", plat::Severity::Good, t + std::chrono::seconds(4)};
    auto shown = StatusStrip::lines(s, t + std::chrono::seconds(3))[5];
    EXPECT_EQ(shown.text, "Saved pelmora-20261221-101500.123.bmp");
    EXPECT_EQ(shown.mark, Mark::Working);
    EXPECT_EQ(StatusStrip::lines(s, t + std::chrono::seconds(4))[5].text, "");
    plat::SetUiLanguage(LANG_CHINESE_PRC);
}

// Held carries the bytes waiting; the next state leaves none behind.
TEST(DeviceStatus, AHeldLineCarriesItsBytesWaitingUntilItFlowsAgain) {
    auto& board = plat::DeviceStatus::instance();
    board.reset();
    board.setLine({true, "/dev/ttyUSB0", "", "2400,n,8,1", LineState::Open, "", 0});
    board.lineHeld(3);
    // The generation tells whether anything shown has changed, so reporting the same count again
    // must leave it as it is.
    const std::uint64_t g = board.snapshot().generation;
    board.lineHeld(3);
    EXPECT_EQ(board.snapshot().generation, g) << "the same count changes nothing shown";
    // A new count replaces the old one: 512 is expected below, not 3 + 512 = 515.
    board.lineHeld(512);
    EXPECT_EQ(board.snapshot().line.state, LineState::Held);
    EXPECT_EQ(board.snapshot().line.bytesWaiting, 512u);
    // Only the state is set here, so clearing the count is the board's own work.
    board.setLineState(LineState::Open);
    EXPECT_EQ(board.snapshot().line.state, LineState::Open);
    EXPECT_EQ(board.snapshot().line.bytesWaiting, 0u);
    board.reset();
}

// A notice's mark is the colour of its severity: a failure red, a warning
// amber ("nothing recorded" is no success), good news and plain news green.
TEST(StatusStrip, ANoticesMarkIsItsSeverity) {
    const Clock::time_point t = Clock::now();
    const struct {
        plat::Severity severity;
        Mark mark;
    } kCases[] = {
        {plat::Severity::Error, Mark::Failed},
        {plat::Severity::Warning, Mark::Waiting},
        {plat::Severity::Info, Mark::Working},
        {plat::Severity::Good, Mark::Working},
    };
    plat::StatusSnapshot s = Board(LineState::Open);
    for (const auto& c : kCases) {
        s.notice = {"Nothing recorded: no picture from the camera", c.severity, t + std::chrono::seconds(5)};
        EXPECT_EQ(StatusStrip::lines(s, t)[5].mark, c.mark) << static_cast<int>(c.severity);
    }
    // What the recorder tells when the camera gave nothing reaches the board amber.
    auto& board = plat::DeviceStatus::instance();
    board.reset();
    plat::Message m;
    m.part = plat::Part::recorder();
    m.severity = plat::Severity::Warning;
    m.text = "nothing recorded: no picture from the camera";
    // The strip's text starts with a capital and m.text does not, so the notice is not simply
    // m.text passed on.
    m.notice = plat::Word::NothingRecorded;
    m.detail = "no picture from the camera";
    // Set before Tell, so the wording is English whether it is chosen when the message is told or
    // when the lines are made.
    plat::SetUiLanguage(LANG_ENGLISH_US);
    plat::Tell(m);
    const auto shown = StatusStrip::lines(board.snapshot(), Clock::now())[5];
    EXPECT_EQ(shown.text, "Nothing recorded: no picture from the camera");
    EXPECT_EQ(shown.mark, Mark::Waiting);
    plat::SetUiLanguage(LANG_CHINESE_PRC);
    board.reset();
    plat::ForgetTold();
}

// Bytes from outside are shown escaped: a path with a line break and a
// terminal's escape sequence, a camera graph with an invalid byte.
TEST(StatusStrip, OutsideBytesAreShownEscaped) {
    // Control bytes and bytes that are not valid UTF-8 become \x and two hexadecimal digits: the
    // line break turns into \x0A, escape into \x1B, the bell into \x07. The printable rest of a
    // terminal sequence, such as "[2J", stays as it is, since without the escape byte it is plain
    // text.
    plat::StatusSnapshot s = Board(LineState::Refused, "cannot open \x1B[2J");
    s.line.path = "/tmp/a\nb\x1B]0;x\x07";
    s.line.target = "";
    s.camera = {true, "lavfi:\xFFtestsrc", CameraState::Live, "", 0};
    plat::SetUiLanguage(LANG_ENGLISH_US);
    const auto lines = StatusStrip::lines(s, Clock::now());
    EXPECT_EQ(lines[0].text, "/tmp/a\\x0Ab\\x1B]0;x\\x07");
    EXPECT_EQ(lines[1].text, "refused: cannot open \\x1B[2J");
    EXPECT_EQ(lines[2].text, "lavfi:\\xFFtestsrc");
    plat::SetUiLanguage(LANG_CHINESE_PRC);
}

// Where a line does not fit the strip, a reason is never cut: the state (or
// what the notice is about) stays whole with "details: Devices…", where the
// whole reason is to be read. A name or a path is shortened in its middle.
// Every character is 1 unit wide here, so a width is a count of characters.
TEST(StatusStrip, AReasonThatDoesNotFitPointsToTheDevicesDialogAndIsNeverCut) {
    // Counts the bytes that do not continue a UTF-8 character, those whose top two bits are not
    // 10. The "…" takes three bytes and counts as 1.
    const StatusStrip::Measure measure = [](const std::string& t) {
        int n = 0;
        for (unsigned char c : t) n += (c & 0xC0) != 0x80;
        return n;
    };
    // "Picture not saved: " is 19 wide and "details: Devices…" is 17, together 36. Width 36 is
    // therefore the narrowest that still has the pointer, and at 30 only the words remain, without
    // their colon and space.
    const std::string picture =
        "Picture not saved: cannot create a file in /home/ann/Pictures/Pelmora: Permission denied";
    // The head "refused" has no colon of its own, so fit() puts ": " between it and the pointer. A
    // head that already ends in a colon, like the one of the picture notice, gets no second one.
    const std::string refused = "refused: Permission denied — the user needs the dialout group";
    // At width 30 the three dots leave 27 characters: the first 14, "/dev/serial/by", and the last
    // 13, "C3-if00-port0".
    const std::string path = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0";
    const std::string told = "serial port 1 (/dev/ttyUSB0): cannot open: it is in use by minicom (process 42)";
    const std::string chinese = "图片未保存：无法在 /home/ann/图片 中创建文件：权限不够";
    struct Case {
        const char* what;
        WORD language;
        StatusStrip::Line line;
        int width;
        std::string shown;
    } cases[] = {
        {"a notice that fits is whole",
         LANG_ENGLISH_US,
         {"", picture, Mark::Failed, "Picture not saved: "},
         100,
         picture},
        {"a notice too long: its words and the pointer",
         LANG_ENGLISH_US,
         {"", picture, Mark::Failed, "Picture not saved: "},
         45,
         "Picture not saved: details: Devices…"},
        {"exactly as wide as the pointer",
         LANG_ENGLISH_US,
         {"", picture, Mark::Failed, "Picture not saved: "},
         36,
         "Picture not saved: details: Devices…"},
        {"narrower still: the words alone",
         LANG_ENGLISH_US,
         {"", picture, Mark::Failed, "Picture not saved: "},
         30,
         "Picture not saved"},
        {"a state with a reason",
         LANG_ENGLISH_US,
         {"", refused, Mark::Failed, "refused"},
         40,
         "refused: details: Devices…"},
        {"a notice of no word: what it is about",
         LANG_ENGLISH_US,
         {"", told, Mark::Failed, "serial port 1 (/dev/ttyUSB0)"},
         60,
         "serial port 1 (/dev/ttyUSB0): details: Devices…"},
        {"in Chinese", LANG_CHINESE_PRC, {"", chinese, Mark::Failed, "图片未保存："}, 20, "图片未保存：详情：设备…"},
        {"a path keeps its folder and its name",
         LANG_ENGLISH_US,
         {"", path, Mark::None, ""},
         30,
         "/dev/serial/by...C3-if00-port0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plat::SetUiLanguage(c.language);
        const std::string shown = StatusStrip::fit(c.line, c.width, measure);
        EXPECT_EQ(shown, c.shown);
        // Measured with the same function that fit() was given, so the limit holds in the units
        // the caller uses.
        EXPECT_LE(measure(shown), c.width);
        // Whatever of a reason is shown is whole words of it: the text up to
        // a word's end, and no "..." inside it.
        if (!c.line.head.empty()) {
            EXPECT_EQ(shown.find("..."), std::string::npos);
        }
    }
    // A notice told in no word of the table stands by what it is about.
    plat::StatusSnapshot s;
    // Only the text and the end are set, so the strip has to find the head itself: it is what
    // stands before the first ": " of the text.
    s.notice.text = told;
    s.notice.until = Clock::now() + std::chrono::seconds(5);
    const auto lines = StatusStrip::lines(s, Clock::now());
    EXPECT_EQ(lines[5].head, "serial port 1 (/dev/ttyUSB0)");
    plat::SetUiLanguage(LANG_CHINESE_PRC);
}

TEST(DeviceStatus, ThePictureRateIsTheCountOfTheLastWholeSecond) {
    auto& board = plat::DeviceStatus::instance();
    board.reset();
    board.setCamera({true, "lavfi:x", CameraState::Connecting, "", 0});
    const Clock::time_point t0 = Clock::now();
    // The pictures come at 0, 40 and so on up to 960 ms, all within the first second. They turn
    // Connecting into Live but do not yet give a rate. The times are passed in, so nothing has to
    // wait.
    for (int i = 0; i < 25; ++i) board.cameraPicture(t0 + std::chrono::milliseconds(40 * i));
    EXPECT_EQ(board.snapshot().camera.state, CameraState::Live);
    EXPECT_EQ(board.snapshot().camera.picturesPerSecond, 0) << "no whole second yet";
    // The picture at 1000 ms closes the second and is counted in it: 25 + 1 = 26.
    board.cameraPicture(t0 + std::chrono::milliseconds(1000));
    EXPECT_EQ(board.snapshot().camera.picturesPerSecond, 26);
    const std::uint64_t g = board.snapshot().generation;
    // These run from 1040 to 1960 ms, inside the second that began at 1000, so the rate shown
    // stays and the generation with it.
    for (int i = 1; i < 25; ++i) board.cameraPicture(t0 + std::chrono::milliseconds(1000 + 40 * i));
    EXPECT_EQ(board.snapshot().generation, g) << "pictures within a second change nothing shown";
    // A stall drops the rate at once, without waiting for the running second to end, and counts as
    // a change to show.
    board.setCameraState(CameraState::Stalled, "no picture for 5 s");
    EXPECT_EQ(board.snapshot().camera.picturesPerSecond, 0);
    EXPECT_GT(board.snapshot().generation, g);
    board.reset();
}

}  // namespace
