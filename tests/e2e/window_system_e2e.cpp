// The window system and the dialog framework on a real X server through
// SdlBackend: a picture drawn with StretchDIBits, the real pointer moved and
// confined by the window system's calls, and a dialog ended from the
// keyboard with xdotool.
#include <atomic>
#include <thread>

#include "framework/Afx.h"
#include "platform/PlatformTesting.h"
#include "platform/display/sdl/SdlBackend.h"
#include "platform/window/DialogManager.h"
#include "platform/resource/DialogTemplateWriter.h"
#include "platform/controls/PopupMenu.h"
#include "platform/resource/ResourceRegistry.h"
#include "platform/controls/Controls.h"
#include "platform/window/WindowSystem.h"
#include "tests/e2e/X11Fixture.h"
#include "tests/support/Dib24Header.h"

using namespace std::chrono_literals;

namespace {

// Packed as 0xRRGGBB. A 24-bit DIB stores blue first, so the bytes D0 40 20 in the stretch test
// are kBlue, 0x2040D0.
constexpr std::uint32_t kRed = 0xC03020, kGreen = 0x20B040, kBlue = 0x2040D0, kYellow = 0xE0D030;
constexpr std::uint32_t kFace = 0xD4D0C8;
constexpr WORD kProbeDialog = 9101;

// Starts the window system afresh on the fixture's X server for each test and registers one plain
// window class. The tests share their thread with the message queue, so messages are handled only
// while pump() or a modal loop runs.
class WindowSystemE2E : public e2e::X11Fixture {
protected:
    void SetUp() override {
        X11Fixture::SetUp();
        // A skip or a fatal failure in the base SetUp() returns from that function only, so it has
        // to be checked for here before going on.
        if (IsSkipped() || HasFatalFailure()) return;
        std::string error;
        auto backend = plat::SdlBackend::open(&error);
        ASSERT_NE(backend, nullptr) << error;
        ASSERT_TRUE(plat::StartOn(std::move(backend), &error)) << error;
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "E2EPlain";
        // A class background given as a system colour is its index plus one, which keeps index 0
        // apart from a null brush.
        wc.hbrBackground = COLOR_3DFACE + 1;
        RegisterClassA(&wc);
    }
    void TearDown() override {
        // The reverse of SetUp(): the window system runs on the fixture's display, so it stops
        // before the fixture is taken down.
        plat::Stop();
        X11Fixture::TearDown();
    }
    // Runs the queue for a while: paints, presents, input.
    void pump(std::chrono::milliseconds d) {
        auto end = std::chrono::steady_clock::now() + d;
        MSG m;
        // The time is looked at only between drains of the queue, so a call lasts at least d, and
        // longer if handlers are slow. A WM_QUIT met here is taken off the queue and does not end
        // the loop.
        while (std::chrono::steady_clock::now() < end) {
            while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
            std::this_thread::sleep_for(2ms);
        }
    }
};

TEST_F(WindowSystemE2E, AStretchedDibShowsOnTheScreen) {
    HWND w = CreateWindowExA(0, "E2EPlain", "stretch", WS_POPUP | WS_VISIBLE, 100, 80, 400, 300, nullptr, nullptr,
                             nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    // Lets the window show and paint its background first, so that a late erase does not cover the
    // picture drawn below.
    pump(100ms);
    // 2 x 2 pixels, bottom-up, rows padded to 8 bytes: red green / blue yellow.
    const std::uint8_t bits[] = {
        0xD0, 0x40, 0x20, 0x30, 0xD0, 0xE0, 0, 0,  // bottom row: blue, yellow
        0x20, 0x30, 0xC0, 0x40, 0xB0, 0x20, 0, 0,  // top row: red, green
    };
    BITMAPINFO bmi{};
    // The positive height makes the first row of bits the bottom one; with -2 the colours would
    // come out upside down.
    bmi.bmiHeader = testsupport::Dib24Header(2, 2);
    HDC dc = GetDC(w);
    // The answer counts source rows, hence 2 and not the 300 rows drawn.
    EXPECT_EQ(StretchDIBits(dc, 0, 0, 400, 300, 0, 0, 2, 2, bits, &bmi, DIB_RGB_COLORS, SRCCOPY), 2);
    ReleaseDC(w, dc);
    pump(50ms);
    std::string diff;
    // Each source pixel covers 200 x 150 of the 400 x 300 window at (100, 80). The top left one,
    // red, therefore fills x 100 to 300 and y 80 to 230, and the others follow from the same
    // split.
    EXPECT_TRUE(waitForColour(RECT{100, 80, 300, 230}, kRed, 5s, &diff)) << diff;
    EXPECT_TRUE(waitForColour(RECT{300, 80, 500, 230}, kGreen, 5s, &diff)) << diff;
    EXPECT_TRUE(waitForColour(RECT{100, 230, 300, 380}, kBlue, 5s, &diff)) << diff;
    EXPECT_TRUE(waitForColour(RECT{300, 230, 500, 380}, kYellow, 5s, &diff)) << diff;
    e2e::SaveScreenshot("window-system-stretch");
}

TEST_F(WindowSystemE2E, SetCursorPosMovesTheXPointer) {
    for (POINT p : {POINT{383, 200}, POINT{10, 700}, POINT{1000, 20}}) {
        // Nothing pumps the queue before the pointer is asked for, so the move has to reach the X
        // server without help from the message loop.
        SetCursorPos(p.x, p.y);
        auto at = e2e::PointerLocation();
        ASSERT_TRUE(at);
        EXPECT_EQ(at->x, p.x);
        EXPECT_EQ(at->y, p.y);
    }
}

TEST_F(WindowSystemE2E, ClipCursorHoldsXdotoolMovesInsideTheRectangle) {
    HWND w = CreateWindowExA(0, "E2EPlain", "clip", WS_POPUP | WS_VISIBLE, 200, 150, 400, 300, nullptr, nullptr,
                             nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    pump(50ms);
    RECT r;
    // Gives {200, 150, 600, 450}. Right and bottom lie outside the rectangle, so the last points
    // the pointer may reach are x 599 and y 449.
    GetWindowRect(w, &r);
    ASSERT_TRUE(ClipCursor(&r));
    pump(50ms);
    struct Case {
        POINT target;
        POINT expected;
    };
    // One target past each side, one past a corner and one inside, which must stay as it is. Only
    // the coordinate that is out of range is pulled back: (900, 300) becomes (599, 300).
    const Case cases[] = {{{50, 300}, {200, 300}},  {{900, 300}, {599, 300}}, {{400, 10}, {400, 150}},
                          {{400, 760}, {400, 449}}, {{0, 0}, {200, 150}},     {{300, 200}, {300, 200}}};
    for (const auto& k : cases) {
        e2e::Xdotool("mousemove " + std::to_string(k.target.x) + " " + std::to_string(k.target.y));
        // The move comes from another X client, so the window system gets time to handle it before
        // the pointer is read.
        pump(20ms);
        auto at = e2e::PointerLocation();
        ASSERT_TRUE(at);
        EXPECT_EQ(at->x, k.expected.x) << "to " << k.target.x << "," << k.target.y;
        EXPECT_EQ(at->y, k.expected.y) << "to " << k.target.x << "," << k.target.y;
    }
    // A null rectangle lifts the confinement; the move to (900, 700), outside the window on both
    // axes, shows that it is gone.
    ClipCursor(nullptr);
    pump(20ms);
    e2e::Xdotool("mousemove 900 700");
    auto at = e2e::PointerLocation();
    ASSERT_TRUE(at);
    EXPECT_EQ(at->x, 900);
    EXPECT_EQ(at->y, 700);
}

// ---- a small dialog, ended from the keyboard ---------------------------------------

class DialogE2E : public WindowSystemE2E {
protected:
    void SetUp() override {
        WindowSystemE2E::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // SetUp() runs for each test, while the static flag keeps the template from being
        // registered twice in one process.
        static bool registered = false;
        if (!registered) {
            registered = true;
            plat::DialogTemplate t;
            t.form = plat::DialogTemplateForm::Classic;
            t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | WS_VISIBLE;
            // Template sizes are dialog units, scaled by the font, so the pixel position of the
            // button is asked of the live window and not worked out from these numbers.
            t.cx = 200;
            t.cy = 80;
            t.caption = "probe";
            t.font.pointSize = 9;
            t.font.face = "宋体";
            plat::DialogItemTemplate text;
            // Predefined class ordinals of dialog templates: 0x0082 is a static text, 0x0080 a
            // button.
            text.windowClass = plat::NameOrOrdinal::fromOrdinal(0x0082);
            text.id = -1;
            text.x = 10;
            text.y = 10;
            text.cx = 150;
            text.cy = 8;
            text.style = WS_CHILD | WS_VISIBLE | SS_LEFT;
            text.title = plat::NameOrOrdinal::fromString("对话框");
            plat::DialogItemTemplate ok = text;
            ok.windowClass = plat::NameOrOrdinal::fromOrdinal(0x0080);
            ok.id = IDOK;
            ok.x = 70;
            ok.y = 50;
            ok.cx = 60;
            ok.cy = 14;
            // BS_DEFPUSHBUTTON makes this the button that Enter presses, which is how the Return
            // key comes to yield IDOK.
            ok.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON;
            ok.title = plat::NameOrOrdinal::fromString("确定");
            t.items = {text, ok};
            std::string error;
            auto bytes = plat::DialogTemplateWriter::write(t, &error);
            ASSERT_TRUE(bytes) << error;
            // 5 is the resource type of dialogs, RT_DIALOG; the id is the one that Probe hands to
            // CDialog.
            plat::RegisterResource(5, kProbeDialog, std::move(*bytes));
        }
    }

    // Runs the dialog; once its button is on the screen, types `key`.
    INT_PTR runTyping(const char* key, const char* shot) {
        struct Probe : CDialog {
            RECT button{};
            std::atomic<bool> known{false};
            Probe() : CDialog(kProbeDialog) {}
            BOOL OnInitDialog() override {
                CDialog::OnInitDialog();
                ::GetWindowRect(::GetDlgItem(m_hWnd, IDOK), &button);
                // Set after button is filled in. The typist thread reads the rectangle only once
                // it sees this flag, so it never gets a half-written one.
                known = true;
                return TRUE;
            }
        } probe;
        std::atomic<bool> ended{false};
        // DoModal() holds the calling thread until the dialog ends, so the watching and typing
        // need a thread of their own.
        std::thread typist([&] {
            bool seen = e2e::WaitUntil(
                [&] {
                    if (!probe.known) return false;
                    const RECT& b = probe.button;
                    // The face inside the bevel and the dark frame around it.
                    auto face = rootPixel(b.left + 4, b.top + 3);
                    auto dark = rootPixel(b.right - 1, b.bottom - 1);
                    return face && *face == kFace && dark && *dark != kFace;
                },
                5s);
            // A failed expectation does not stop the thread: the key is still typed, so the dialog
            // can end and DoModal() return.
            EXPECT_TRUE(seen) << "the dialog's button did not appear";
            e2e::SaveScreenshot(shot);
            e2e::Xdotool(std::string("key ") + key);
            // A key that never ends the dialog must not hang the test.
            if (!e2e::WaitUntil([&] { return ended.load(); }, 5s)) PostQuitMessage(1);
        });
        INT_PTR r = probe.DoModal();
        // Must come before the join, or the typist would wait out its five seconds and post a quit
        // message. The join in turn must come before probe and ended go out of scope, as the
        // thread uses both.
        ended = true;
        typist.join();
        return r;
    }
};

// Escape must give IDCANCEL although the template has no cancel button. Each call runs a new
// dialog from the same template.
TEST_F(DialogE2E, EnterAndEscapeTypedWithXdotoolEndTheDialog) {
    EXPECT_EQ(runTyping("Return", "dialog-before-enter"), IDOK);
    EXPECT_EQ(runTyping("Escape", "dialog-before-escape"), IDCANCEL);
}

}  // namespace
