// Pointer steering and the key relay of the main dialog on a 1920 x 1080
// in-memory screen, its serial line a pseudo-terminal read by the test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "tests/unit/support/DialogTestSupport.h"
#include "tests/support/PtySupport.h"
#include "dialog/PelmoraDlg.h"
#include "platform/PlatformTesting.h"
#include "platform/capture/Capture.h"
#include "platform/hosting/HostedControl.h"
#include "platform/serial/CommControl.h"
#include "platform/window/KeyboardMove.h"
#include "platform/window/WindowSystem.h"
#include "res/Resources.h"
#include "tests/unit/support/StderrCapture.h"

using namespace std::chrono_literals;
using testsupport::CommLink;
using testsupport::Pty;

namespace {

// The screen, with a log of what the window system asks of the pointer.
class SteerScreen : public plat::MemoryBackend {
public:
    using MemoryBackend::MemoryBackend;
    // Not owned. Null means nothing is recorded. A test points it at its own vector just around
    // the step it watches and sets it back to null, so entries from set-up and closing stay out.
    std::vector<std::string>* log = nullptr;
    // Called at the moment of each entry, its answer appended to the entry's text. Left empty,
    // entries are the bare word.
    std::function<std::string()> note;  // state to write beside each entry

    // Each override writes its entry first and then hands on to the in-memory screen, so the log
    // holds the order of the requests and the pointer's state still changes as it would without
    // the log.
    void capturePointer(HWND h) override {
        record("capture");
        MemoryBackend::capturePointer(h);
    }
    // A null rectangle releases the confinement but gives the same entry as setting one; a test
    // that needs to tell them apart looks at the state afterwards.
    void confinePointer(const RECT* r) override {
        record("confine");
        MemoryBackend::confinePointer(r);
    }
    void setCursorVisible(bool v) override {
        record(v ? "show" : "hide");
        MemoryBackend::setCursorVisible(v);
    }
    void warpPointer(POINT p) override {
        record("warp");
        MemoryBackend::warpPointer(p);
    }
    // Without a log the note is not asked for either, so its captures matter just while logging is
    // on.
    void record(const std::string& what) {
        if (log) log->push_back(what + (note ? note() : ""));
    }
};

// The real control, counting the port openings it is asked for and noting,
// for every command written, whether it came marked as steering.
class CountingComm : public plat::CommControl {
public:
    // Held in a function-local static because the control is created by the registered factory,
    // out of the test's reach. It outlives a test, so SetUp puts it back to 0.
    static int& opens() {
        static int n = 0;
        return n;
    }
    // Shared by every instance and not cleared by SetUp: a test that compares the list has to
    // clear it first.
    static std::vector<std::pair<std::string, bool>>& outputs() {
        static std::vector<std::pair<std::string, bool>> o;
        return o;
    }
    // Counts and notes before handing the call on, so an opening that the real control then
    // refuses is still counted. The test with the refused command depends on that.
    bool invoke(long dispid, UINT kind, const VARIANT* args, UINT argCount, VARIANT* result,
                plat::DispatchError* error) override {
        if (dispid == 20 && kind == plat::DISPATCH_PROPERTYPUT) ++opens();
        // The mark is a property that stays set until it is put again, so each output below is
        // noted with the value in force when it was written.
        if (dispid == plat::kDropLateOutputId && kind == plat::DISPATCH_PROPERTYPUT) m_marked = args[0].boolVal != 0;
        if (dispid == 25 && kind == plat::DISPATCH_PROPERTYPUT) {
            // The argument may be a reference to another VARIANT; one level is unwrapped to reach
            // the text. Anything that is not a string is noted as "?" so it shows up in a
            // comparison instead of vanishing.
            const VARIANT& v = args[0].vt == (VT_BYREF | VT_VARIANT) ? *args[0].pvarVal : args[0];
            outputs().emplace_back(v.vt == VT_BSTR ? BstrToUtf8(v.bstrVal) : std::string("?"), m_marked);
        }
        return CommControl::invoke(dispid, kind, args, argCount, result, error);
    }

private:
    bool m_marked = false;
};

using Handed = std::tuple<UINT, WPARAM, LPARAM>;

// The main dialog with a way in for tests. DoModal does not return until the dialog ends, so test
// code has to run from messages handled inside its loop: once through `later`, and as often as
// needed through post().
class CSteerDlg : public CPelmoraDlg {
public:
    static constexpr UINT kLater = WM_USER + 0x78;
    static constexpr UINT kRun = WM_USER + 0x79;
    std::function<void(CSteerDlg&)> later;
    // When false, the test must bring about the end of the dialog itself, for example with an
    // Escape key; otherwise DoModal would not return.
    bool endAfterLater = true;
    // Cleared by the tests just before the message they look at. An entry means the dialog's own
    // handler passed the message on; an empty list means it stopped short of that.
    std::vector<Handed> defaults;  // default processing of moves and timers, as it was handed on

    CMSComm& comm() { return m_comm; }
    CVedioModule& video() { return m_video; }
    // Lets a test see that no new arming took place, which hold() cannot show: it reads the same
    // after one arming as after two.
    int arms() const { return m_nSteeringArms; }
    // Runs `body` from a message posted now: inside whatever loop takes the
    // dialog's messages next (a modal box's, a move's).
    void post(std::function<void(CSteerDlg&)> body) {
        // Stored before the message is posted, because the message carries no body of its own. One
        // kRun is posted per stored body, so they run in the order they were given.
        m_posted.push_back(std::move(body));
        ::PostMessageA(m_hWnd, kRun, 0, 0);
    }
    BOOL OnInitDialog() override {
        // The base class sets the dialog up first. The message is posted, not sent, so `later`
        // runs after initialisation, from the message loop.
        BOOL r = CPelmoraDlg::OnInitDialog();
        ::PostMessageA(m_hWnd, kLater, 0, 0);
        return r;
    }
    LRESULT WindowProc(UINT message, WPARAM wp, LPARAM lp) override {
        if (message == kLater) {
            if (later) later(*this);
            // Posted, so the cancel is handled after `later` has returned and takes the dialog's
            // ordinary command path; run() then gives IDCANCEL as the result.
            if (endAfterLater) ::PostMessageA(m_hWnd, WM_COMMAND, IDCANCEL, 0);
            return 0;
        }
        if (message == kRun && !m_posted.empty()) {
            // Taken out of the list before it runs. The body may post another one or enter a
            // nested message loop; left at the front it would run a second time, and a growing
            // vector would move the function object while it executes.
            auto body = std::move(m_posted.front());
            m_posted.erase(m_posted.begin());
            body(*this);
            return 0;
        }
        return CPelmoraDlg::WindowProc(message, wp, lp);
    }
    LRESULT DefWindowProc(UINT message, WPARAM wp, LPARAM lp) override {
        // Noted before the base class acts, with the parameters untouched, so a test can compare
        // them with those it sent.
        if (message == WM_MOUSEMOVE || message == WM_TIMER) defaults.emplace_back(message, wp, lp);
        return CPelmoraDlg::DefWindowProc(message, wp, lp);
    }

private:
    std::vector<std::function<void(CSteerDlg&)>> m_posted;
};


// What steering holds of the pointer: the capture, the confinement, the
// hidden cursor, timer 2.
struct Hold {
    // Compared as a whole, so a partial release, such as a shown cursor with the capture still
    // held, equals neither kHeld nor kLetGo.
    bool captured, confined, hidden, timer;
    bool operator==(const Hold& o) const {
        return captured == o.captured && confined == o.confined && hidden == o.hidden && timer == o.timer;
    }
};

// GoogleTest finds this by argument-dependent lookup, so a failed comparison prints the four named
// states instead of raw bytes.
void PrintTo(const Hold& h, std::ostream* os) {
    *os << "{captured " << h.captured << ", confined " << h.confined << ", hidden " << h.hidden << ", timer 2 "
        << h.timer << "}";
}

// Replaces the base fixture's screen with a SteerScreen and its serial control with a
// CountingComm. A test calls run() with a body; inside it the helpers move the pointer in client
// coordinates and read back from the pseudo-terminal what the dialog sent.
class Steering : public testsupport::DialogScreenTest {
protected:
    // The order matters: the base fixture starts first, its platform is stopped, and the new
    // screen is started in its place before hosting, resources and the control class are set up
    // and any input is injected.
    void SetUp() override {
        DialogScreenTest::SetUp();
        // The screen of the end-to-end runs: wide enough that a fixed screen
        // centre would fall outside the dead zone of a centred dialog.
        plat::Stop();
        auto b = std::make_unique<SteerScreen>(SIZE{1920, 1080});
        b->setWorkArea(RECT{0, 0, 1920, 1080});
        // Both raw pointers are taken before the move below, which leaves `b` empty. `screen` is
        // set too, so code that uses the base fixture's pointer sees this screen and not the
        // stopped one.
        steer = b.get();
        screen = b.get();
        std::string error;
        ASSERT_TRUE(plat::StartOn(std::move(b), &error)) << error;
        plat::EnableControlHosting(true);
        RegisterProgramResources();
        // Controls created under this class id from here on are CountingComm objects. TearDown
        // registers the ordinary control again so that later fixtures do not get the counting one.
        plat::RegisterControlClass(plat::kCommControlClassId, [] { return std::make_unique<CountingComm>(); });
        CountingComm::opens() = 0;
        // The dialog opens its port through this link, so a test can unplug or replug the adapter
        // by pointing the link elsewhere, even while the dialog runs.
        link.pointAt(pty.slave());
        // The hand starts inside the dialog, where a centred one will stand.
        steer->injectMouseMove(POINT{960, 540});
        // Empties the queue so that the dialog does not find this first move waiting when it
        // starts.
        dispatchQueued();
    }
    void TearDown() override {
        plat::RegisterCommControl();
        DialogScreenTest::TearDown();
    }

    // Runs the main dialog; `body` runs from a message handled once the
    // dialog is up (shown, not yet painted). Answers what went to stderr.
    std::string run(std::function<void(CSteerDlg&)> body, bool endAfter = true, INT_PTR* result = nullptr) {
        CSteerDlg dlg;
        app.m_pMainWnd = &dlg;
        // Both settings must be in place before DoModal, since OnInitDialog posts the message that
        // uses them.
        dlg.later = std::move(body);
        dlg.endAfterLater = endAfter;
        // Capture begins just before DoModal and ends after it, so reports made while the dialog
        // starts or closes are in the answer too.
        testsupport::CaptureStderr();
        INT_PTR r = dlg.DoModal();
        if (result) *result = r;
        return testsupport::CapturedStderr();
    }

    // What the line carried up to the marker byte, which the test itself
    // sends after the case; "<timeout>" if the marker never came.
    std::string lineUpTo(char marker) {
        std::string got;
        for (;;) {
            // One byte at a time, so whatever follows the marker stays unread for the next call.
            // The 5 seconds apply to each byte, not to the whole text. On a timeout the bytes that
            // did arrive are kept, which makes the failed comparison readable.
            auto b = pty.read(1, 5s);
            if (b.empty()) return got + "<timeout>";
            if (static_cast<char>(b[0]) == marker) return got;
            got.push_back(static_cast<char>(b[0]));
        }
    }
    // Sends the marker through the dialog's own channel, then reads up to it.
    std::string linePassed(CSteerDlg& d) {
        // The marker follows the dialog's own commands down the same line, so once it arrives
        // everything sent earlier has been read. This is how "nothing was sent" is proved without
        // waiting out a delay. Text under test must not contain the marker itself.
        d.comm().SendCommand("|");
        return lineUpTo('|');
    }

    // Client coordinates make the answer comparable with the STEER_ constants wherever the window
    // stands.
    static POINT clientCursor(HWND dlg) {
        POINT p{};
        ::GetCursorPos(&p);
        ::ScreenToClient(dlg, &p);
        return p;
    }
    // Dispatches whatever is queued (input, paints, due timers) without
    // waiting for more.
    static void dispatchQueued() {
        MSG m;
        while (::PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) CWnd::PumpMessage(&m);
    }

    // The hand puts the pointer on a client point (whatever holds it then);
    // answers what the line carried for it.
    std::string handTo(CSteerDlg& d, POINT client) {
        ::ClientToScreen(d.m_hWnd, &client);
        // Injected at the screen and not sent to the window, so capture, confinement and a
        // disabled window all have their say in whether the dialog sees the move.
        steer->injectMouseMove(client);
        dispatchQueued();
        return linePassed(d);
    }
    // Pushes past every threshold from the rest point; what the line carried.
    std::string pushEveryWay(CSteerDlg& d) {
        std::string sent;
        // Right, left, up, down, each 20 pixels past its threshold. With steering on, the whole
        // round gives "RFHL"; with steering off, an empty string.
        for (POINT p : {POINT{STEER_RIGHT_X + 20, STEER_CENTRE_Y}, POINT{STEER_LEFT_X - 20, STEER_CENTRE_Y},
                        POINT{STEER_CENTRE_X, STEER_UP_Y - 20}, POINT{STEER_CENTRE_X, STEER_DOWN_Y + 20}}) {
            // Back to the rest point first, which lies in the dead zone, so each letter comes from
            // the push that follows and not from where the previous push ended.
            sent += handTo(d, POINT{STEER_CENTRE_X, STEER_CENTRE_Y});
            sent += handTo(d, p);
        }
        return sent;
    }
    // Stands for the window system reporting a change of focus, handled completely before the call
    // returns.
    void focusEvent(plat::InputType type, HWND hwnd) {
        plat::InputEvent ev;
        ev.type = type;
        ev.window = hwnd;
        steer->injectEvent(ev);
        dispatchQueued();
    }

    // What steering holds of the pointer now.
    Hold hold(CSteerDlg& d) const {
        // The timer flag asks for exactly one timer on the dialog's window, so a second one left
        // running would fail the comparison as surely as none.
        return Hold{steer->pointerCapture() != nullptr, steer->confinement().has_value(), !steer->cursorVisible(),
                    plat::WindowSystem::instance().timers().countOf(d.m_hWnd) == 1};
    }
    static constexpr Hold kHeld{true, true, true, true};
    static constexpr Hold kLetGo{false, false, false, false};

    CWinApp app;
    Pty pty;
    CommLink link;
    SteerScreen* steer = nullptr;
};


// A pointer position in client coordinates and the letters one move to it must send.
struct MoveCase {
    int x;
    int y;
    const char* sent;
};

// Moves are sent straight to the window, which makes positions possible that a confined pointer
// could not reach, negative ones included.
TEST_F(Steering, EachPointerMoveSendsTheLettersOfTheThresholdsItPassesHorizontalFirst) {
    // Each threshold is tried on both sides: x from 83 to 483 and y from 100 to 300 are silent,
    // one pixel further sends. The negative cases check that coordinates are read as signed 16-bit
    // values: read unsigned, x = -2 would be 65534 and send R instead of F, and y = -12 would be
    // 65524 and send L instead of H.
    const MoveCase cases[] = {
        {483, 200, ""},
        {484, 200, "R"},
        {83, 200, ""},
        {82, 200, "F"},
        {283, 100, ""},
        {283, 99, "H"},
        {283, 300, ""},
        {283, 301, "L"},
        {500, 50, "RH"},
        {10, 400, "FL"},
        {10, 50, "FH"},
        {484, 301, "RL"},
        {283, -12, "H"},
        {-2, 200, "F"},
        {283, 200, ""},
        {83, 100, ""},
        {483, 300, ""},
        {-3, -22, "FH"},
        // Pushes from the rest point: the same length sends either way.
        {STEER_CENTRE_X + 201, STEER_CENTRE_Y, "R"},
        {STEER_CENTRE_X - 201, STEER_CENTRE_Y, "F"},
        {STEER_CENTRE_X + 199, STEER_CENTRE_Y, ""},
        {STEER_CENTRE_X - 199, STEER_CENTRE_Y, ""},
        {STEER_CENTRE_X, STEER_CENTRE_Y - 101, "H"},
        {STEER_CENTRE_X, STEER_CENTRE_Y + 101, "L"},
        {STEER_CENTRE_X, STEER_CENTRE_Y - 99, ""},
        {STEER_CENTRE_X, STEER_CENTRE_Y + 99, ""},
    };
    // Mouse buttons and modifier keys held during the move must make no difference to the letters,
    // and must reach default processing unchanged.
    const UINT flagSets[] = {0, MK_LBUTTON, MK_RBUTTON | MK_SHIFT | MK_CONTROL};
    struct Outcome {
        std::string sent;
        bool recaptured;
        std::vector<Handed> defaults;
    };
    // Filled inside the dialog and checked after it has closed, in the same order: flag sets
    // outside, cases inside.
    std::vector<Outcome> got;
    run([&](CSteerDlg& d) {
        for (UINT flags : flagSets)
            for (const MoveCase& k : cases) {
                ::ReleaseCapture();
                d.defaults.clear();
                ::SendMessageA(d.m_hWnd, WM_MOUSEMOVE, flags, MAKELPARAM(k.x, k.y));
                // The capture was released just before the move, so finding it here shows that
                // handling the move took it.
                bool recaptured = ::GetCapture() == d.m_hWnd;
                // Copied before the marker goes out, so the entry holds what this one move caused.
                std::vector<Handed> defaults = d.defaults;
                got.push_back({linePassed(d), recaptured, defaults});
            }
    });
    // 3 flag sets times 26 cases, 78 outcomes. Checked first because the loop below indexes `got`
    // without looking at its size.
    ASSERT_EQ(got.size(), std::size(flagSets) * std::size(cases));
    std::size_t i = 0;
    for (UINT flags : flagSets)
        for (const MoveCase& k : cases) {
            const Outcome& o = got[i++];
            SCOPED_TRACE("(" + std::to_string(k.x) + ", " + std::to_string(k.y) + ") flags " + std::to_string(flags));
            EXPECT_EQ(o.sent, k.sent);
            EXPECT_TRUE(o.recaptured) << "every move takes the capture again";
            EXPECT_EQ(o.defaults, (std::vector<Handed>{{WM_MOUSEMOVE, flags, MAKELPARAM(k.x, k.y)}}))
                << "default processing, once, with the values as received";
        }
}

TEST_F(Steering, PushesGoToTheControlMarkedAsSteeringAndKeysUnmarked) {
    // The list is static and may still hold the commands of an earlier test.
    CountingComm::outputs().clear();
    // Starts as TRUE, so the check at the end also fails if the body never ran.
    BOOL markedAfter = TRUE;
    run([&](CSteerDlg& d) {
        ::SendMessageA(d.m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(500, 50));
        ::SendMessageA(d.m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(STEER_CENTRE_X, STEER_CENTRE_Y));
        // Read after a move that passes no threshold, so the mark must be gone after a silent move
        // as well.
        markedAfter = d.comm().GetDropLateOutput();
        steer->injectKey('A', true);
        steer->injectKey('A', false);
        dispatchQueued();
        linePassed(d);
    });
    using Outputs = std::vector<std::pair<std::string, bool>>;
    // The complete list is compared, so it also shows that the move to the rest point and the
    // release of the key wrote nothing. (500, 50) passes the right and the upper threshold, hence
    // two marked commands.
    EXPECT_EQ(CountingComm::outputs(), (Outputs{{"R", true}, {"H", true}, {"A", false}, {"|", false}}))
        << "a key marked as steering could be dropped on a busy line";
    EXPECT_FALSE(markedAfter) << "the mark outlived the pointer move";
}

TEST_F(Steering, APaintArmsCaptureConfinementPreviewHiddenPointerCentreAndTimerInThatOrder) {
    ::setenv("PELMORA_CAPTURE0", "lavfi:testsrc2=size=640x480:rate=40", 1);
    std::vector<std::string> log;
    // Static because a window procedure is a plain function pointer and its lambda can capture
    // nothing. The pointer is set to this run's log before the dialog starts.
    static std::vector<std::string>* previewLog;
    static WNDPROC captureProc;
    previewLog = &log;
    std::size_t timersBefore = 0, timersAfter = 0;
    RECT window{}, confined{};
    HWND captured = nullptr;
    bool visible = true;
    POINT centre{};
    run([&](CSteerDlg& d) {
        auto& ws = plat::WindowSystem::instance();
        // Puts a procedure in front of the capture window's own one and keeps the old one for
        // forwarding. The unary plus turns the lambda into the function pointer that the cast
        // needs.
        captureProc = reinterpret_cast<WNDPROC>(
            ::SetWindowLongPtrA(d.video().m_hWndCapture, GWLP_WNDPROC,
                                reinterpret_cast<LONG_PTR>(+[](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
                                    // A zero parameter would switch the preview off, so just the
                                    // switching on is logged. Every message is still forwarded
                                    // below, leaving the preview to work as usual.
                                    if (m == WM_CAP_SET_PREVIEW && wp) previewLog->push_back("preview");
                                    return ::CallWindowProcA(captureProc, h, m, wp, lp);
                                })));
        // A baseline taken before the paint: timers that run already do not matter, just the
        // difference does.
        timersBefore = ws.timers().count();
        // Any entry written after the timer count has changed gets " +timer" added. The expected
        // entries have no such suffix, so a timer started before the warp would fail the
        // comparison.
        steer->note = [&] { return ws.timers().count() == timersBefore ? "" : " +timer"; };
        steer->log = &log;
        ::UpdateWindow(d.m_hWnd);
        steer->log = nullptr;
        timersAfter = ws.timers().count();
        ::GetWindowRect(d.m_hWnd, &window);
        // Without a confinement this is an empty rectangle, which cannot equal the window's and so
        // fails the check instead of stopping the test.
        confined = steer->confinement().value_or(RECT{});
        captured = steer->pointerCapture();
        visible = steer->cursorVisible();
        centre = clientCursor(d.m_hWnd);
    });
    ::unsetenv("PELMORA_CAPTURE0");
    EXPECT_EQ(log, (std::vector<std::string>{"capture", "confine", "preview", "hide", "warp"}))
        << "the timer starts last";
    EXPECT_EQ(timersAfter, timersBefore + 1);
    // RECT has no comparison operator, so the four edges are compared as tuples.
    EXPECT_EQ(std::make_tuple(confined.left, confined.top, confined.right, confined.bottom),
              std::make_tuple(window.left, window.top, window.right, window.bottom))
        << "confined to the window rectangle, frame included";
    EXPECT_NE(captured, nullptr);
    EXPECT_FALSE(visible);
    EXPECT_EQ(centre.x, STEER_CENTRE_X);
    EXPECT_EQ(centre.y, STEER_CENTRE_Y);
}

// The cursor's show counter and timers behave differently when a paint repeats: every hide lowers
// the counter by one more, while setting a timer with the same window and id replaces the running
// one.
TEST_F(Steering, ThreePaintsLowerTheCounterByThreeAndLeaveOneTimer) {
    int before = 0, after = 0;
    std::size_t timersBefore = 0, timersAfter = 0;
    bool visible = true;
    run([&](CSteerDlg& d) {
        auto& ws = plat::WindowSystem::instance();
        before = ws.pointer().showCount();
        timersBefore = ws.timers().count();
        // UpdateWindow paints at once, without going through the queue. The dialog has not been
        // painted yet when the body starts, so its pending first paint merges into the first round
        // and the total is exactly three.
        for (int i = 0; i < 3; ++i) {
            ::InvalidateRect(d.m_hWnd, nullptr, TRUE);
            ::UpdateWindow(d.m_hWnd);
        }
        after = ws.pointer().showCount();
        timersAfter = ws.timers().count();
        visible = steer->cursorVisible();
    });
    EXPECT_EQ(after, before - 3);
    EXPECT_FALSE(visible);
    EXPECT_EQ(timersAfter, timersBefore + 1) << "each start of timer 2 replaces the running one";
}

struct TimerCase {
    UINT id;
    bool acts;
};

// Each id is sent by hand after the real timer has been killed, so a restart can be told from a
// timer that was running all along.
TEST_F(Steering, OnlyTimerTwoRestartsRecentresAndReachesDefaultProcessing) {
    const TimerCase cases[] = {{1, false}, {3, false}, {STEER_TIMER_ID, true}};
    struct Outcome {
        POINT cursor;
        std::size_t timers;
        std::vector<Handed> defaults;
    };
    std::vector<Outcome> got;
    POINT moved{};
    run([&](CSteerDlg& d) {
        auto& ws = plat::WindowSystem::instance();
        for (const TimerCase& k : cases) {
            POINT off{300, 250};  // in the dead zone, away from the centre
            // Kept in client coordinates, because `off` is turned into screen coordinates in place
            // on the next line.
            moved = off;
            ::ClientToScreen(d.m_hWnd, &off);
            ::SetCursorPos(off.x, off.y);
            ::KillTimer(d.m_hWnd, STEER_TIMER_ID);
            d.defaults.clear();
            // Counted after the timer was killed: a restart shows as a difference of 1, an ignored
            // id as 0.
            std::size_t timers = ws.timers().count();
            ::SendMessageA(d.m_hWnd, WM_TIMER, k.id, 0);
            got.push_back({clientCursor(d.m_hWnd), ws.timers().count() - timers, d.defaults});
        }
    });
    ASSERT_EQ(got.size(), std::size(cases));
    for (std::size_t i = 0; i < got.size(); ++i) {
        const TimerCase& k = cases[i];
        SCOPED_TRACE("timer " + std::to_string(k.id));
        if (k.acts) {
            EXPECT_EQ(got[i].cursor.x, STEER_CENTRE_X);
            EXPECT_EQ(got[i].cursor.y, STEER_CENTRE_Y);
            EXPECT_EQ(got[i].timers, 1u);
            EXPECT_EQ(got[i].defaults, (std::vector<Handed>{{WM_TIMER, k.id, 0}}));
        } else {
            EXPECT_EQ(got[i].cursor.x, moved.x);
            EXPECT_EQ(got[i].cursor.y, moved.y);
            EXPECT_EQ(got[i].timers, 0u);
            // Other ids go no further than the dialog's handler: no re-centring, no new timer and
            // no default processing.
            EXPECT_TRUE(got[i].defaults.empty());
        }
    }
}

// Compares in client coordinates at every place, so a rest point computed from the screen instead
// of the window could be right for one place at most.
TEST_F(Steering, TheCentreIsTheClientPointWhereverTheWindowStandsAndRestsInTheDeadZone) {
    // Window top-left corners: the screen's, the centred one, and one far
    // from the screen's (bottom right, still fully on the screen).
    const POINT places[] = {{0, 0}, {-1, -1}, {1260, 460}, {37, 400}};
    struct Outcome {
        POINT armed, ticked;
        std::string sent;
    };
    std::vector<Outcome> got;
    run([&](CSteerDlg& d) {
        RECT wr{};
        // The same dialog visits all places in turn, so from the second place on it is armed again
        // while steering already holds the pointer.
        for (POINT at : places) {
            ::GetWindowRect(d.m_hWnd, &wr);
            // The negative entry means leave the window where it is. The width and height come
            // from the current rectangle, so the size stays the same.
            if (at.x >= 0) ::MoveWindow(d.m_hWnd, at.x, at.y, wr.right - wr.left, wr.bottom - wr.top, TRUE);
            ::InvalidateRect(d.m_hWnd, nullptr, TRUE);
            ::UpdateWindow(d.m_hWnd);
            // The pointer is read right after the paint, before any message is dispatched, so this
            // position is the work of the arming and not of a tick.
            Outcome o{clientCursor(d.m_hWnd), {}, {}};
            // The hand moves within the dead zone; the next tick puts the
            // pointer back.
            POINT hand{300, 150};
            ::ClientToScreen(d.m_hWnd, &hand);
            steer->injectMouseMove(hand);
            const auto end = std::chrono::steady_clock::now() + 5s;
            // dispatchQueued() does not wait for a timer that is not yet due, so the loop asks
            // again until the pointer is back. The deadline makes a missing tick a failed check
            // and not an endless test.
            do {
                dispatchQueued();
                o.ticked = clientCursor(d.m_hWnd);
            } while ((o.ticked.x != STEER_CENTRE_X || o.ticked.y != STEER_CENTRE_Y) &&
                     std::chrono::steady_clock::now() < end);
            // The warp may itself have queued a move. It is dispatched before the line is read, so
            // a letter caused by re-centring would be seen.
            dispatchQueued();
            o.sent = linePassed(d);
            got.push_back(o);
        }
    });
    ASSERT_EQ(got.size(), std::size(places));
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE("window at (" + std::to_string(places[i].x) + ", " + std::to_string(places[i].y) + ")");
        EXPECT_EQ(got[i].armed.x, STEER_CENTRE_X);
        EXPECT_EQ(got[i].armed.y, STEER_CENTRE_Y);
        EXPECT_EQ(got[i].ticked.x, STEER_CENTRE_X);
        EXPECT_EQ(got[i].ticked.y, STEER_CENTRE_Y);
        EXPECT_EQ(got[i].sent, "") << "neither the arming, the hand in the dead zone nor the re-centring sends";
    }
}

TEST_F(Steering, TheFirstArmingSendsNothingWhereverThePointerStartedOnTheScreen) {
    steer->injectMouseMove(POINT{5, 5});  // outside the window: the confinement moves it in first
    dispatchQueued();
    std::string sent;
    run([&](CSteerDlg& d) {
        ::UpdateWindow(d.m_hWnd);
        // Delivers the moves that the confinement and the warp caused; without this the empty line
        // would prove nothing about them.
        dispatchQueued();
        sent = linePassed(d);
    });
    EXPECT_EQ(sent, "") << "only the pointer's resting place is reported, not the edge it passed";
}

TEST_F(Steering, ARefusedCommandEndsTheMoveAtOnceAndTheNextMoveIsHandledAfresh) {
    link.pointAt(link.folder() + "/unplugged");
    // A value no count can have, so a body that never ran is not mistaken for a result.
    int opensRefused = -1;
    std::vector<Handed> defaultsRefused, defaultsLater;
    std::string later;
    std::string err = run([&](CSteerDlg& d) {
        ::SendMessageA(d.m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(500, 50));
        // (500, 50) calls for R and then H. Each command tried on a closed port asks for an
        // opening, so a count of 1 means the second was never attempted.
        opensRefused = CountingComm::opens();
        defaultsRefused = d.defaults;
        // Plugged in again while the same dialog runs: the next move has to open the port by
        // itself and send both letters.
        link.pointAt(pty.slave());
        d.defaults.clear();
        ::SendMessageA(d.m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(500, 50));
        defaultsLater = d.defaults;
        later = linePassed(d);
    });
    EXPECT_EQ(opensRefused, 1) << "\"H\" was not tried after \"R\" was refused";
    EXPECT_TRUE(defaultsRefused.empty()) << "nor the default processing";
    EXPECT_NE(err.find("WM_MOUSEMOVE"), std::string::npos) << err;
    EXPECT_NE(err.find("serial port 1 (" + link.path() + "): cannot open: "), std::string::npos) << err;
    EXPECT_EQ(later, "RH");
    EXPECT_EQ(defaultsLater.size(), 1u);
}

TEST_F(Steering, WithTheAdapterUnpluggedKeysAreReportedOnceAndStillDriveTheDialog) {
    link.pointAt(link.folder() + "/unplugged");
    // The keys are queued before the dialog exists, so its own message loop takes them, through
    // the same path as keys typed by hand.
    key('A');
    key('B');
    key(VK_TAB);
    key(VK_ESCAPE);
    INT_PTR result = 0;
    // The body does nothing and the dialog is not ended for the test, so Escape has to do it. If a
    // failed relay swallowed the key, the dialog would stay open.
    std::string err = run([](CSteerDlg&) {}, false, &result);
    EXPECT_EQ(result, IDCANCEL) << "Escape ended the dialog: " << err;
    std::size_t lines = 0;
    // Counts the places where the report's name occurs, starting each search one character after
    // the last find. Four keys fail to be relayed, yet one report is expected.
    for (std::size_t at = err.find("key relay"); at != std::string::npos; at = err.find("key relay", at + 1)) ++lines;
    EXPECT_EQ(lines, 1u) << "reported once, repeats counted: " << err;
    EXPECT_NE(err.find("serial port 1 (" + link.path() + "): cannot open: "), std::string::npos) << err;
}

// A key as the screen reports it: down (possibly a repeat) or up, Alt held or not.
struct Stroke {
    UINT vk;
    bool down;
    bool repeat;
    bool alt;
};
// An ordinary first press, without repeat or Alt; the table writes out the strokes that need
// either.
Stroke press(UINT vk) { return {vk, true, false, false}; }
Stroke release(UINT vk) { return {vk, false, false, false}; }

struct KeyCase {
    const char* what;
    std::vector<Stroke> strokes;
    // Raw bytes as they go down the line. In the table a literal such as "\x10" "A" is written in
    // two parts because a hex escape would otherwise take the A as another digit.
    std::string sent;
};

TEST_F(Steering, EveryKeyDownIsRelayedAsTheCharacterOfItsCode) {
    auto tap = [](UINT vk) { return std::vector<Stroke>{press(vk), release(vk)}; };
    // Flattens several strokes lists into one, keeping their order.
    auto join = [](std::initializer_list<std::vector<Stroke>> parts) {
        std::vector<Stroke> out;
        for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    // What goes out is the key's code as one byte, not the typed character. Shift+A gives 0x10 for
    // Shift and then 0x41, which is "A" with or without Shift. The arrows are 0x25 to 0x28, hence
    // "%&'(", keypad 0 is 0x60, hence "`", and F1 is 0x70, hence "p". F10 would be "y", but it
    // arrives as a system key and is not relayed. F13 would be 0x7C, the marker byte of
    // linePassed(), so it cannot be listed here.
    std::vector<KeyCase> cases = {
        {"letters", join({tap('R'), tap('F'), tap('H'), tap('L'), tap('Z')}), "RFHLZ"},
        {"Shift+A",
         {press(VK_SHIFT), press('A'), release('A'), release(VK_SHIFT)},
         "\x10"
         "A"},
        {"Caps Lock then A", join({tap(VK_CAPITAL), tap('A'), tap(VK_CAPITAL)}),
         "\x14"
         "A"
         "\x14"},
        {"digits", join({tap('0'), tap('5'), tap('9')}), "059"},
        {"space, Backspace, Tab", join({tap(VK_SPACE), tap(VK_BACK), tap(VK_TAB)}), " \x08\x09"},
        {"Enter on the button", tap(VK_RETURN), "\x0D"},
        {"Ctrl", tap(VK_CONTROL), "\x11"},
        {"arrows", join({tap(VK_LEFT), tap(VK_UP), tap(VK_RIGHT), tap(VK_DOWN)}), "%&'("},
        {"Left then Enter still clicks the button", join({tap(VK_LEFT), tap(VK_RETURN)}), "%\x0D"},
        {"Up then Enter still clicks the button", join({tap(VK_UP), tap(VK_RETURN)}), "&\x0D"},
        {"keypad with Num Lock", join({tap(VK_NUMPAD0), tap(VK_NUMPAD0 + 1), tap(VK_NUMPAD0 + 8), tap(VK_NUMPAD9)}),
         "`ahi"},
        {"F1 to F9",
         join({tap(VK_F1), tap(VK_F1 + 1), tap(VK_F1 + 2), tap(VK_F1 + 3), tap(VK_F1 + 4), tap(VK_F1 + 5),
               tap(VK_F1 + 6), tap(VK_F1 + 7), tap(VK_F1 + 8)}),
         "pqrstuvwx"},
        {"F11, F12", join({tap(VK_F1 + 10), tap(VK_F12)}), "z{"},
        {"a held key repeats", {press('R'), {'R', true, true, false}, {'R', true, true, false}, release('R')}, "RRR"},
        {"F10 and Alt+key are system keys", join({tap(VK_F10), {{'X', true, false, true}, {'X', false, false, true}}}),
         ""},
        {"codes from 128 go as one byte", join({tap(0xC0), tap(0xBA), tap(0xDE)}), "\xC0\xBA\xDE"},
    };
    // Each case gets a dialog of its own, so the focus and any key state inside the dialog start
    // afresh.
    for (const KeyCase& k : cases) {
        std::string sent;
        bool focusOnButton = false;
        INT_PTR result = 0;
        std::string err = run(
            [&](CSteerDlg& d) {
                for (const Stroke& s : k.strokes) steer->injectKey(s.vk, s.down, s.repeat, s.alt);
                dispatchQueued();
                sent = linePassed(d);
                // Read while the dialog is still open; after run() its windows are gone.
                focusOnButton = ::GetFocus() == ::GetDlgItem(d.m_hWnd, IDC_STEER_BUTTON);
            },
            true, &result);
        // Enter clicked the focused button: only the test's Cancel ended the dialog.
        EXPECT_EQ(result, IDCANCEL) << k.what << ": " << err;
        EXPECT_EQ(sent, k.sent) << k.what << ": " << err;
        EXPECT_TRUE(focusOnButton) << k.what << ": the only control that takes the focus keeps it";
    }
}

TEST_F(Steering, TheEchoIsDrawnAtThirtyFortyOverThePreviousOneWithoutErasingIt) {
    // Belongs to the screen and is usable while the dialog's window exists, so all pictures are
    // taken inside the body and compared afterwards.
    plat::Surface* s = nullptr;
    std::vector<std::uint32_t> first, second, before, mine;
    SIZE wide{}, narrow{};
    std::string sent;
    // Large enough to hold the echo's cell and a margin around it, so that drawing outside the
    // cell is noticed.
    const RECT box{0, 0, 120, 100};
    auto grab = [&](std::vector<std::uint32_t>& out) {
        out.clear();
        // Copied row by row with the top byte masked off, leaving the colour alone to be compared.
        for (int y = box.top; y < box.bottom; ++y)
            for (int x = box.left; x < box.right; ++x) out.push_back(s->pixel(x, y) & 0xFFFFFF);
    };
    run([&](CSteerDlg& d) {
        s = screen->surface(d.m_hWnd);
        HDC dc = ::GetDC(d.m_hWnd);
        ::GetTextExtentPoint32A(dc, "W", 1, &wide);
        ::GetTextExtentPoint32A(dc, "I", 1, &narrow);
        ::ReleaseDC(d.m_hWnd, dc);
        ::UpdateWindow(d.m_hWnd);
        // Lets pending paints finish first; one that came later would draw over the prepared
        // background and spoil the comparison.
        dispatchQueued();
        // A known dark picture under the echo, as the preview would leave it.
        s->fillRect(box, 0x203040);
        grab(before);
        steer->injectKey('W', true);
        dispatchQueued();
        grab(first);
        steer->injectKey('W', false);
        steer->injectKey('I', true);
        dispatchQueued();
        grab(second);
        steer->injectKey('I', false);
        dispatchQueued();
        sent = lineUpTo('I');
        // The same character drawn by a fresh client context of our own.
        s->fillRect(box, 0x203040);
        HDC fresh = ::GetDC(d.m_hWnd);
        ::TextOutA(fresh, KEY_ECHO_X, KEY_ECHO_Y, "I", 1);
        ::ReleaseDC(d.m_hWnd, fresh);
        // The reference picture: the same letter on the same background, drawn with a context that
        // nothing has altered.
        grab(mine);
    });
    // Both checks stop the test before the pixels are indexed, since at() does no range check.
    ASSERT_EQ(first.size(), before.size());
    ASSERT_EQ(mine.size(), before.size());
    // Rows follow each other without gaps and the box starts at (0, 0), so the index is y times
    // the width plus x.
    auto at = [&](const std::vector<std::uint32_t>& v, int x, int y) { return v[y * (box.right - box.left) + x]; };
    // The right and bottom edges are outside the cell, as with a RECT, so a cell of width c.cx
    // covers exactly c.cx columns.
    auto inCell = [](SIZE c, int x, int y) {
        return x >= KEY_ECHO_X && x < KEY_ECHO_X + c.cx && y >= KEY_ECHO_Y && y < KEY_ECHO_Y + c.cy;
    };
    int ink = 0, white = 0, outsideChanged = 0, redrawn = 0, notAsFresh = 0, keptBeyond = 0, beyond = 0;
    for (int y = 0; y < box.bottom; ++y)
        for (int x = 0; x < box.right; ++x) {
            const bool inWide = inCell(wide, x, y), inNarrow = inCell(narrow, x, y);
            // Outside both cells neither echo may have changed the background. Inside, the
            // remaining counters separate text, background, redrawn pixels and leftovers.
            if (!inWide && !inNarrow && (at(first, x, y) != at(before, x, y) || at(second, x, y) != at(before, x, y)))
                ++outsideChanged;
            if (inWide && at(first, x, y) == 0x000000) ++ink;
            if (inWide && at(first, x, y) == 0xFFFFFF) ++white;
            if (inNarrow && at(second, x, y) != at(first, x, y)) ++redrawn;
            if (inNarrow && at(second, x, y) != at(mine, x, y)) ++notAsFresh;
            if (inWide && !inNarrow) {
                ++beyond;
                if (at(second, x, y) == at(first, x, y)) ++keptBeyond;
            }
        }
    EXPECT_EQ(sent, "W");
    EXPECT_EQ(outsideChanged, 0) << "nothing is erased; the echo draws only its own cell";
    EXPECT_GT(ink, 0) << "black text";
    // More white than black shows a filled background behind the letter and not just its strokes.
    EXPECT_GT(white, ink) << "on an opaque white background";
    EXPECT_GT(redrawn, 0) << "the second key is drawn over the first";
    EXPECT_EQ(notAsFresh, 0) << "at the same point, as a fresh client context draws it";
    EXPECT_EQ(keptBeyond, beyond) << "of a wider first character the part beyond the second's cell stays";
}

// ---- when steering lets go ---------------------------------------------------------

TEST_F(Steering, AnotherProgramTakingTheFocusLetsThePointerGoAndTheFocusBackArmsItAgain) {
    std::vector<std::string> log;
    Hold armed{}, letGo{}, again{};
    std::string sentLetGo, sentArming, sentAgain;
    POINT shownAt{}, leftAt{}, putAt{};
    bool buttonFocusedAgain = false;
    run([&](CSteerDlg& d) {
        ::UpdateWindow(d.m_hWnd);
        dispatchQueued();
        armed = hold(d);
        steer->log = &log;
        focusEvent(plat::InputType::FocusOut, d.m_hWnd);
        steer->log = nullptr;
        letGo = hold(d);
        shownAt = clientCursor(d.m_hWnd);
        // Read from the line while the pointer is free. It goes wherever the hand puts it, and the
        // dialog must stay silent about it.
        sentLetGo = pushEveryWay(d);
        // The place where the last push ended, below the lower threshold and away from the rest
        // point, so a re-centring could not go unnoticed.
        putAt = clientCursor(d.m_hWnd);
        // Ticks would have put it back by now.
        const auto end = std::chrono::steady_clock::now() + 50ms;
        while (std::chrono::steady_clock::now() < end) dispatchQueued();
        leftAt = clientCursor(d.m_hWnd);

        focusEvent(plat::InputType::FocusIn, d.m_hWnd);
        again = hold(d);
        // Read before the next pushes, so a letter sent by the arming itself would not hide among
        // theirs.
        sentArming = linePassed(d);
        sentAgain = pushEveryWay(d);
        buttonFocusedAgain = ::GetFocus() == ::GetDlgItem(d.m_hWnd, IDC_STEER_BUTTON);
    });
    EXPECT_EQ(armed, kHeld);
    EXPECT_EQ(letGo, kLetGo);
    // These are the releases: the log uses the same words for taking and giving up, and `letGo`
    // shows which it was. The confinement goes first, then the capture, and the cursor is shown
    // last.
    EXPECT_EQ(log, (std::vector<std::string>{"confine", "capture", "show"}))
        << "the pointer stood on the rest point already: no warp";
    EXPECT_EQ(shownAt.x, STEER_CENTRE_X);
    EXPECT_EQ(shownAt.y, STEER_CENTRE_Y);
    EXPECT_EQ(sentLetGo, "") << "no pointer move sends while another program has the focus";
    EXPECT_EQ(leftAt.x, putAt.x);
    EXPECT_EQ(leftAt.y, putAt.y) << "nothing puts the pointer back";
    EXPECT_EQ(again, kHeld);
    EXPECT_EQ(sentArming, "") << "arming sends nothing";
    EXPECT_EQ(sentAgain, "RFHL") << "each push from the rest point again";
    EXPECT_TRUE(buttonFocusedAgain);
}

TEST_F(Steering, WithTheAboutBoxOpenThePointerStaysHeldAndNoPushIsSent) {
    Hold inBox{};
    std::string sent, after;
    POINT rested{};
    bool boxUp = false;
    run([&](CSteerDlg& d) {
        ::UpdateWindow(d.m_hWnd);
        dispatchQueued();
        // Posted before the command below, which does not return until the box is closed. The body
        // therefore runs inside the box's own message loop.
        d.post([&](CSteerDlg& d) {
            // The active window is some other window than the dialog, which shows that the box is
            // open when the checks run.
            boxUp = ::GetActiveWindow() != d.m_hWnd && ::GetActiveWindow() != nullptr;
            // The dialog painted under its box: the paint arms steering.
            ::InvalidateRect(d.m_hWnd, nullptr, TRUE);
            ::UpdateWindow(d.m_hWnd);
            inBox = hold(d);
            // Five rounds of four pushes each. The rounds end at the lower threshold, so the
            // pointer has a way to go back to the rest point afterwards.
            for (int i = 0; i < 5; ++i) sent += pushEveryWay(d);
            const auto end = std::chrono::steady_clock::now() + 5s;
            do {
                dispatchQueued();
                rested = clientCursor(d.m_hWnd);
            } while ((rested.x != STEER_CENTRE_X || rested.y != STEER_CENTRE_Y) &&
                     std::chrono::steady_clock::now() < end);
            // Closes the box, which lets the command below return and the test go on in the
            // dialog.
            key(VK_ESCAPE);
        });
        ::SendMessageA(d.m_hWnd, WM_SYSCOMMAND, ABOUT_COMMAND_ID, 0);
        // The same pushes once the box is gone, showing that the silence came from the box and
        // that steering needs no help to go on.
        after = pushEveryWay(d);
    });
    EXPECT_TRUE(boxUp);
    EXPECT_EQ(inBox, kHeld);
    EXPECT_EQ(sent, "") << "a disabled dialog takes no pointer input";
    EXPECT_EQ(rested.x, STEER_CENTRE_X);
    EXPECT_EQ(rested.y, STEER_CENTRE_Y) << "and the pointer is put back on the rest point";
    EXPECT_EQ(after, "RFHL");
}

struct AwayCase {
    const char* what;
    // Both steps get the window's rectangle as it was before `away`, so `back` can restore the
    // original place without remembering anything.
    std::function<void(HWND, const RECT&)> away, back;
};

// A window that cannot be steered: minimised, or with its rest point off the
// screen (as a window manager brings a restored window up from below the
// screen's edge, where every re-centring would hold the pointer at the edge
// and send H).
TEST_F(Steering, ADialogThatCannotBeSteeredLetsGoAndArmsAgainWhenBack) {
    // Changes the top edge alone; left edge, width and height are taken from the rectangle passed
    // in.
    auto moveTo = [](HWND h, const RECT& wr, LONG top) {
        ::MoveWindow(h, wr.left, top, wr.right - wr.left, wr.bottom - wr.top, TRUE);
    };
    const AwayCase cases[] = {
        {"minimised", [](HWND h, const RECT&) { ::ShowWindow(h, SW_MINIMIZE); },
         [](HWND h, const RECT&) { ::ShowWindow(h, SW_RESTORE); }},
        {"rest point below the screen", [&](HWND h, const RECT& wr) { moveTo(h, wr, 1080 - 100); },
         [&](HWND h, const RECT& wr) { moveTo(h, wr, wr.top); }},
    };
    for (const AwayCase& k : cases) {
        SCOPED_TRACE(k.what);
        Hold away{}, back{};
        std::string sentAway, sentBack;
        run([&](CSteerDlg& d) {
            ::UpdateWindow(d.m_hWnd);
            dispatchQueued();
            RECT wr{};
            ::GetWindowRect(d.m_hWnd, &wr);
            // The rectangle was read just above, before the window leaves its place; a minimised
            // window would not give a usable one.
            k.away(d.m_hWnd, wr);
            ::UpdateWindow(d.m_hWnd);
            away = hold(d);
            const auto end = std::chrono::steady_clock::now() + 45ms;  // ticks would have come
            while (std::chrono::steady_clock::now() < end) dispatchQueued();
            // Pushed from outside the hold, so the empty answer covers moves over the window as
            // well as the ticks waited for above.
            sentAway = pushEveryWay(d);
            k.back(d.m_hWnd, wr);
            ::UpdateWindow(d.m_hWnd);
            back = hold(d);
            sentBack = pushEveryWay(d);
        });
        EXPECT_EQ(away, kLetGo) << "its paint arms nothing";
        EXPECT_EQ(sentAway, "");
        EXPECT_EQ(back, kHeld);
        EXPECT_EQ(sentBack, "RFHL");
    }
}

TEST_F(Steering, PauseLetsGoKeepsTheKeysAndEnterOrAClickOnTheButtonResumes) {
    Hold paused{}, resumedByEnter{}, afterEnterHeld{}, resumedByClick{}, resumedByMenu{};
    std::string sentPaused, keysPaused, enter, enterHeld, sentResumed;
    std::string entryPaused, entryResumed, stripPaused, stripResumed;
    int armsBefore = 0, armsAfter = 0;
    INT_PTR result = 0;
    // Looks the item up by its command id, since its text is what changes. The text is returned by
    // value and stays usable after the dialog has closed.
    auto entry = [](CSteerDlg& d) {
        const plat::Menu* m = plat::WindowSystem::instance().menus().find(::GetSystemMenu(d.m_hWnd, FALSE));
        for (const plat::MenuItem& item : m->items)
            if (item.id == PAUSE_STEERING_COMMAND_ID) return item.text;
        return std::string("<none>");
    };
    auto strip = [](CSteerDlg& d) {
        char text[512] = {};
        ::GetWindowTextA(::GetDlgItem(d.m_hWnd, IDC_STATUS_STRIP), text, sizeof text);
        return std::string(text);
    };
    // One command both pauses and resumes, depending on the state it finds, so calling this twice
    // gets back to steering.
    auto pause = [](CSteerDlg& d) { ::SendMessageA(d.m_hWnd, WM_SYSCOMMAND, PAUSE_STEERING_COMMAND_ID, 0); };
    run(
        [&](CSteerDlg& d) {
            ::UpdateWindow(d.m_hWnd);
            dispatchQueued();
            pause(d);
            paused = hold(d);
            entryPaused = entry(d);
            stripPaused = strip(d);
            sentPaused = pushEveryWay(d);
            key('A');
            dispatchQueued();
            keysPaused = linePassed(d);
            // Enter does two things here: it is relayed as a byte like any other key, and it
            // clicks the focused button, which resumes steering.
            key(VK_RETURN);
            dispatchQueued();
            enter = linePassed(d);
            resumedByEnter = hold(d);
            entryResumed = entry(d);
            stripResumed = strip(d);
            // Taken after the resuming Enter and compared after a second one. hold() would read
            // the same if the button had armed steering again, so the count of armings is what
            // tells.
            armsBefore = d.arms();
            key(VK_RETURN);
            dispatchQueued();
            enterHeld = linePassed(d);
            afterEnterHeld = hold(d);
            armsAfter = d.arms();
            pause(d);
            ::SendMessageA(d.m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_STEER_BUTTON, BN_CLICKED),
                           reinterpret_cast<LPARAM>(::GetDlgItem(d.m_hWnd, IDC_STEER_BUTTON)));
            resumedByClick = hold(d);
            // The first call pauses and the second resumes, so the state read next is the menu's
            // doing.
            pause(d);
            pause(d);
            resumedByMenu = hold(d);
            sentResumed = pushEveryWay(d);
            // Paused once more so that the Escape queued next is handled while steering is off. It
            // is dispatched after this body returns, and since run() is told not to end the
            // dialog, it has to do so.
            pause(d);
            key(VK_ESCAPE);
        },
        false, &result);
    EXPECT_EQ(paused, kLetGo);
    // The entry names what choosing it will do, so while paused it offers to resume, and after
    // resuming it offers the pause again.
    EXPECT_EQ(entryPaused, "恢复操纵(&T)");
    EXPECT_NE(stripPaused.find("操纵已暂停"), std::string::npos) << stripPaused;
    EXPECT_EQ(sentPaused, "");
    EXPECT_EQ(keysPaused, "A") << "keys are relayed while paused";
    EXPECT_EQ(enter, "\x0D");
    EXPECT_EQ(resumedByEnter, kHeld);
    EXPECT_EQ(entryResumed, "暂停操纵(&T)");
    EXPECT_EQ(stripResumed.find("操纵已暂停"), std::string::npos) << stripResumed;
    EXPECT_EQ(enterHeld, "\x0D");
    EXPECT_EQ(afterEnterHeld, kHeld);
    EXPECT_EQ(armsAfter, armsBefore) << "while steering holds, the button does nothing";
    EXPECT_EQ(resumedByClick, kHeld);
    EXPECT_EQ(resumedByMenu, kHeld);
    EXPECT_EQ(sentResumed, "RFHL");
    EXPECT_EQ(result, IDCANCEL) << "Escape ends the dialog while paused";
}

TEST_F(Steering, AMoveFromTheKeyboardPausesSteeringWhileTheWindowMoves) {
    Hold moving{}, moved{};
    std::string sentMoving, sentMoved;
    RECT before{}, after{};
    POINT rest{};
    run([&](CSteerDlg& d) {
        ::UpdateWindow(d.m_hWnd);
        dispatchQueued();
        ::GetWindowRect(d.m_hWnd, &before);
        // Queued before the move begins, so the move's own loop finds it and shifts the window by
        // one step.
        key(VK_RIGHT);
        // Runs inside the move's loop, because the command below does not return until the move
        // has ended.
        d.post([&](CSteerDlg& d) {
            moving = hold(d);
            // The move's loop takes the pointer's input too.
            POINT p{STEER_RIGHT_X + 20, STEER_CENTRE_Y};
            ::ClientToScreen(d.m_hWnd, &p);
            steer->injectMouseMove(p);
            // The marker is sent directly and not through handTo(), which would dispatch queued
            // messages itself and take them away from the move's loop.
            d.comm().SendCommand("|");
            sentMoving = lineUpTo('|');
            // Ends the move where the window then stands and lets the command below return.
            key(VK_RETURN);
        });
        ::SendMessageA(d.m_hWnd, WM_SYSCOMMAND, SC_MOVE, 0);
        ::GetWindowRect(d.m_hWnd, &after);
        // Handles what the move left in the queue before the state is read.
        dispatchQueued();
        moved = hold(d);
        rest = clientCursor(d.m_hWnd);
        sentMoved = pushEveryWay(d);
    });
    EXPECT_EQ(moving, kLetGo);
    EXPECT_EQ(sentMoving, "");
    // One press of the arrow key moves the window by exactly one step. It also proves that the
    // move really took place, without which the silence would mean little.
    EXPECT_EQ(after.left, before.left + plat::KeyboardMove::kStep);
    EXPECT_EQ(moved, kHeld);
    // The rest point is measured in the window's new place, so the re-arming has to follow the
    // window and not return to the old spot.
    EXPECT_EQ(rest.x, STEER_CENTRE_X);
    EXPECT_EQ(rest.y, STEER_CENTRE_Y);
    EXPECT_EQ(sentMoved, "RFHL");
}

}  // namespace
