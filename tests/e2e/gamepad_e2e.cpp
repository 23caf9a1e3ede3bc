// Steering with a game controller, end to end in this process: SDL's
// virtual controller, the real SdlBackend on the X server, the real window
// system and main dialog, and a pseudo-terminal as serial port 1 whose
// bytes the test reads with the time each arrived.
//
// The controller's moves are made on a thread of the test; a posted
// message then wakes the loop, as a real controller's device node does.
#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dialog/PelmoraDlg.h"
#include "framework/CString.h"
#include "platform/PlatformTesting.h"
#include "platform/controls/StatusStrip.h"
#include "platform/display/sdl/SdlBackend.h"
#include "platform/hosting/HostedControl.h"
#include "platform/resource/ResourceStringTable.h"
#include "platform/serial/CommControl.h"
#include "platform/status/DeviceStatus.h"
#include "platform/tell/Tell.h"
#include "res/Resources.h"
#include "tests/e2e/X11Fixture.h"
#include "tests/support/PtySupport.h"
#include "tests/support/TextLines.h"
#include "tests/support/x11/VirtualPad.h"
#include "tests/unit/support/StderrCapture.h"
#include "tests/support/TempDir.h"

using namespace std::chrono_literals;
using testsupport::VirtualPad;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kLeftX = SDL_CONTROLLER_AXIS_LEFTX;
constexpr int kLeftY = SDL_CONTROLLER_AXIS_LEFTY;

struct Arrival {
    char byte;
    Clock::time_point at;
};

// Every byte the far end of the line receives, with its time.
class LineReader {
public:
    explicit LineReader(int master) : m_master(master), m_thread([this] { loop(); }) {}
    ~LineReader() {
        m_stop = true;
        m_thread.join();
    }
    std::vector<Arrival> since(Clock::time_point t) const {
        std::lock_guard<std::mutex> g(m_lock);
        std::vector<Arrival> out;
        for (const Arrival& a : m_seen)
            if (a.at >= t) out.push_back(a);
        return out;
    }

private:
    void loop() {
        while (!m_stop) {
            pollfd p{m_master, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            char buf[256];
            const ssize_t n = ::read(m_master, buf, sizeof buf);
            const auto now = Clock::now();
            std::lock_guard<std::mutex> g(m_lock);
            for (ssize_t i = 0; i < n; ++i) m_seen.push_back({buf[i], now});
        }
    }
    int m_master;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_lock;
    std::vector<Arrival> m_seen;
    std::thread m_thread;
};

std::string Letters(const std::vector<Arrival>& a) {
    std::string s;
    for (const Arrival& x : a) s += x.byte;
    return s;
}

// Pushes a second: the letters between the first and the last arrival.
double RateOf(const std::vector<Arrival>& a) {
    if (a.size() < 2) return 0;
    return (a.size() - 1) / std::chrono::duration<double>(a.back().at - a.front().at).count();
}

double Curve(double deflection, double deadZone = 0.25, double exponent = 2.0) {
    const double s = (deflection - deadZone) / (1 - deadZone);
    return 2 + 38 * std::pow(s, exponent);
}

// The main dialog, running what the test's thread hands it on its own
// thread (the UI thread).
class CGamepadDlg : public CPelmoraDlg {
public:
    static constexpr UINT kRun = WM_USER + 0x7A;
    std::function<void()> onArmed;

    BOOL steering() const { return m_bSteering; }
    CMSComm& comm() { return m_comm; }
    void runHere(std::function<void()>* body) { ::PostMessageA(m_hWnd, kRun, 0, reinterpret_cast<LPARAM>(body)); }

protected:
    LRESULT WindowProc(UINT message, WPARAM wp, LPARAM lp) override {
        if (message == kRun) {
            (*reinterpret_cast<std::function<void()>*>(lp))();
            return 0;
        }
        const LRESULT r = CPelmoraDlg::WindowProc(message, wp, lp);
        if (message == WM_PAINT && m_bSteering && onArmed) {
            auto armed = std::move(onArmed);
            onArmed = nullptr;
            armed();
        }
        return r;
    }
};

class GamepadE2E : public e2e::X11Fixture {
protected:
    void SetUp() override {
        X11Fixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ::setenv("PELMORA_COMM1", pty.slave().c_str(), 1);
        ::setenv("PELMORA_CAPTURE0", "none", 1);
        ::unsetenv("PELMORA_GAMEPAD");
        plat::SetUiLanguage(LANG_ENGLISH_US);
    }
    void TearDown() override {
        ::unsetenv("PELMORA_GAMEPAD");
        plat::SetUiLanguage(0);
        X11Fixture::TearDown();
    }

    // What the test's thread may do while the dialog runs.
    struct Driver {
        CGamepadDlg* dlg;
        LineReader* line;
        std::unique_ptr<VirtualPad> pad;  // the one plugged in at the start
        bool ended = false;               // the scenario ended the dialog itself
        void end() {
            ended = true;
            ::PostMessageA(dlg->GetSafeHwnd(), WM_COMMAND, IDCANCEL, 0);
        }
        // Runs body on the UI thread and waits for it.
        void ui(std::function<void()> body) {
            std::promise<void> done;
            std::function<void()> run = [&] {
                body();
                done.set_value();
            };
            dlg->runHere(&run);
            ASSERT_EQ(done.get_future().wait_for(5s), std::future_status::ready);
        }
        std::unique_ptr<VirtualPad> plug(const std::string& name = "Pelmora Test Pad") {
            std::unique_ptr<VirtualPad> pad;
            ui([&] { pad = std::make_unique<VirtualPad>(name); });
            EXPECT_TRUE(pad && pad->attached()) << (pad ? pad->error() : "");
            std::this_thread::sleep_for(100ms);  // told at the next pump
            return pad;
        }
        void unplug(std::unique_ptr<VirtualPad>& pad) {
            ui([&] { pad.reset(); });
        }
        // Wakes the loop, as the device node of a real controller does.
        void wake() { ::PostMessageA(dlg->GetSafeHwnd(), WM_NULL, 0, 0); }
        Clock::time_point stick(VirtualPad& pad, double x, double y) {
            const auto t = Clock::now();
            pad.axis(kLeftX, VirtualPad::Raw(x));
            pad.axis(kLeftY, VirtualPad::Raw(y));
            wake();
            return t;
        }
        void press(VirtualPad& pad, int button, bool down) {
            pad.button(button, down);
            wake();
        }
        // What arrives within `window` after t.
        std::vector<Arrival> during(Clock::time_point t, std::chrono::milliseconds window) {
            std::this_thread::sleep_until(t + window);
            std::vector<Arrival> out;
            for (const Arrival& a : line->since(t))
                if (a.at < t + window) out.push_back(a);
            return out;
        }
    };

    // Starts the platform on the screen and runs the dialog until the
    // scenario, run on a thread of its own once steering is armed, is done.
    void run(const std::function<void(Driver&)>& scenario, bool padAtStart = true,
             const std::function<void(LineReader&)>& afterwards = nullptr) {
        std::string error;
        auto backend = plat::SdlBackend::open(&error);
        ASSERT_NE(backend, nullptr) << error;
        // There before the window: SDL tells it through the backend's filter.
        std::unique_ptr<VirtualPad> early;
        if (padAtStart) {
            early = std::make_unique<VirtualPad>();
            ASSERT_TRUE(early->attached()) << early->error();
        }
        ASSERT_TRUE(plat::StartOn(std::move(backend), &error)) << error;
        RegisterProgramResources();
        plat::EnableControlHosting(true);
        CString::SetStringLoader(&plat::LoadStringUtf8);
        plat::ForgetTold();
        {
            LineReader line(pty.master());
            CGamepadDlg dlg;
            Driver driver{&dlg, &line, nullptr};
            std::thread script;
            dlg.onArmed = [&] {
                script = std::thread([&] {
                    driver.pad = std::move(early);
                    scenario(driver);
                    if (driver.ended) return;
                    driver.ui([&] { driver.pad.reset(); });
                    ::PostMessageA(dlg.GetSafeHwnd(), WM_COMMAND, IDCANCEL, 0);
                });
            };
            dlg.DoModal();
            if (script.joinable()) script.join();
            driver.pad.reset();  // on the UI thread, the platform still up
            EXPECT_FALSE(dlg.onArmed) << "steering never took hold";
            if (afterwards) afterwards(line);
        }
        plat::Stop();
    }

    testsupport::Pty pty;
};

}  // namespace


// Out of the dead zone a letter goes at once, and repeats at the curve's
// rate: measured over 2 s, within 10 %. Inside it (its edge included)
// nothing goes.
TEST_F(GamepadE2E, TheDeadZoneToFullTravelGiveTheCurvesLettersAndRates) {
    struct Row {
        double x, y;
        const char* letters;  // the one letter expected, or "" for none
        double rate;
    };
    const Row rows[] = {
        {0.0, 0.0, "", 0},
        {0.24, 0.0, "", 0},
        {0.0, -0.2499, "", 0},
        {0.30, 0.0, "R", Curve(0.30)},
        {0.625, 0.0, "R", Curve(0.625)},
        {1.0, 0.0, "R", 40},
        {-1.0, 0.0, "F", 40},
        {0.0, -0.625, "H", Curve(0.625)},
        {0.0, 0.8, "L", Curve(0.8)},
    };
    run([&](Driver& d) {
        for (const Row& row : rows) {
            const auto t = d.stick(*d.pad, row.x, row.y);
            const auto got = d.during(t, row.letters[0] ? 2000ms : 600ms);
            d.stick(*d.pad, 0, 0);
            std::this_thread::sleep_for(150ms);
            SCOPED_TRACE("deflection " + std::to_string(row.x) + ", " + std::to_string(row.y));
            if (!row.letters[0]) {
                EXPECT_EQ(Letters(got), "");
                continue;
            }
            ASSERT_FALSE(got.empty());
            EXPECT_EQ(Letters(got), std::string(got.size(), row.letters[0]));
            EXPECT_LT(got.front().at - t, 50ms) << "the first letter goes at once";
            EXPECT_NEAR(RateOf(got), row.rate, row.rate * 0.10);
        }
    });
}

TEST_F(GamepadE2E, ThePrecisionButtonHeldDividesTheRateByFive) {
    run([&](Driver& d) {
        d.press(*d.pad, SDL_CONTROLLER_BUTTON_LEFTSHOULDER, true);
        const auto t = d.stick(*d.pad, 1.0, 0);
        const auto slow = d.during(t, 2000ms);
        d.press(*d.pad, SDL_CONTROLLER_BUTTON_LEFTSHOULDER, false);
        const auto t2 = Clock::now();
        const auto fast = d.during(t2, 1000ms);
        d.stick(*d.pad, 0, 0);
        EXPECT_NEAR(RateOf(slow), 8.0, 0.8);
        EXPECT_NEAR(RateOf(fast), 40.0, 4.0);
    });
}

// Both letters, the horizontal one first, each at its axis's rate.
TEST_F(GamepadE2E, ADiagonalSendsBothLettersHorizontalFirst) {
    run([&](Driver& d) {
        const auto t = d.stick(*d.pad, 0.9, -0.9);
        const auto got = d.during(t, 1000ms);
        d.stick(*d.pad, 0, 0);
        const std::string s = Letters(got);
        ASSERT_GE(s.size(), 2u);
        EXPECT_EQ(s.substr(0, 2), "RH");
        std::vector<Arrival> r, h;
        for (const Arrival& a : got) (a.byte == 'R' ? r : h).push_back(a);
        EXPECT_EQ(s.find_first_not_of("RH"), std::string::npos) << s;
        EXPECT_NEAR(RateOf(r), Curve(0.9), Curve(0.9) * 0.1);
        EXPECT_NEAR(RateOf(h), Curve(0.9), Curve(0.9) * 0.1);
    });
}

// Let go, the stick stops the head: the last byte within 0.6 s, none after.
// On a line too slow for the pushes (300 bit/s: 30 bytes a second against
// 40 pushes) steering waits in the transmit buffer; what waits when the
// stick is let go is dropped and counted, not sent.
TEST_F(GamepadE2E, ReleaseSendsNothingFurtherAndDropsWhatWaits) {
    for (const char* speed : {"2400,n,8,1", "300,n,8,1"}) {
        SCOPED_TRACE(speed);
        std::size_t droppedBefore = 0, droppedAfter = 0;
        run([&](Driver& d) {
            d.ui([&] { d.dlg->comm().SetSettings(speed); });
            const auto t = d.stick(*d.pad, 1.0, -1.0);
            std::this_thread::sleep_until(t + 1000ms);
            d.ui([&] {
                auto* comm =
                    dynamic_cast<plat::CommControl*>(plat::HostedControlFromWindow(d.dlg->comm().GetSafeHwnd()));
                if (comm && comm->port()) droppedBefore = comm->port()->writesDropped();
            });
            const auto released = d.stick(*d.pad, 0, 0);
            std::this_thread::sleep_for(1500ms);
            d.ui([&] {
                auto* comm =
                    dynamic_cast<plat::CommControl*>(plat::HostedControlFromWindow(d.dlg->comm().GetSafeHwnd()));
                if (comm && comm->port()) droppedAfter = comm->port()->writesDropped();
            });
            const auto after = d.line->since(released);
            ASSERT_FALSE(d.line->since(t).empty());
            if (!after.empty()) {
                EXPECT_LT(after.back().at - released, 600ms);
            }
            // What the driver held, and the character on the wire.
            EXPECT_LE(after.size(), 3u) << Letters(after);
            EXPECT_EQ(d.line->since(released + 600ms).size(), 0u);
        });
        if (std::string(speed) == "300,n,8,1") {
            EXPECT_GT(droppedAfter, droppedBefore) << "what waited was dropped";
        }
    }
}

// Steering let go holds the stick's pushes back as it holds the mouse's:
// paused from the menu, and with the keyboard focus gone to nobody of ours.
TEST_F(GamepadE2E, SteeringLetGoPausedOrInactiveSendsNothingFurther) {
    run([&](Driver& d) {
        auto t = d.stick(*d.pad, 1.0, 0);
        std::this_thread::sleep_until(t + 300ms);
        const auto paused = Clock::now();
        d.ui([&] { d.dlg->SendMessage(WM_SYSCOMMAND, PAUSE_STEERING_COMMAND_ID, 0); });
        std::this_thread::sleep_for(700ms);
        EXPECT_FALSE(d.line->since(t).empty());
        EXPECT_LE(d.line->since(paused).size(), 2u) << Letters(d.line->since(paused));
        EXPECT_EQ(d.line->since(paused + 200ms).size(), 0u);
        const auto resumed = Clock::now();
        d.ui([&] { d.dlg->SendMessage(WM_SYSCOMMAND, PAUSE_STEERING_COMMAND_ID, 0); });
        EXPECT_GE(d.during(resumed, 300ms).size(), 8u) << "the stick still held steers again";

        const auto away = Clock::now();
        focusPointerRoot();
        BOOL steering = TRUE;
        for (int i = 0; i < 100 && steering; ++i) {
            std::this_thread::sleep_for(20ms);
            d.ui([&] { steering = d.dlg->steering(); });
        }
        ASSERT_FALSE(steering) << "the focus went and steering held";
        const auto letGo = Clock::now();
        std::this_thread::sleep_for(700ms);
        const auto after = d.line->since(letGo);
        EXPECT_LE(after.size(), 2u) << Letters(after);
        EXPECT_EQ(d.line->since(letGo + 200ms).size(), 0u);
        EXPECT_LT(letGo - away, 1s);
        d.stick(*d.pad, 0, 0);
    });
}

// Ended while pushing on a saturated line: what waits is dropped, not sent
// as the port closes.
TEST_F(GamepadE2E, AtExitSteeringStillQueuedIsDropped) {
    Clock::time_point ended;
    run(
        [&](Driver& d) {
            d.ui([&] { d.dlg->comm().SetSettings("300,n,8,1"); });
            const auto t = d.stick(*d.pad, 1.0, -1.0);
            std::this_thread::sleep_until(t + 1000ms);
            ended = Clock::now();
            d.end();
        },
        true,
        [&](LineReader& line) {
            std::this_thread::sleep_for(700ms);
            const auto after = line.since(ended);
            EXPECT_LE(after.size(), 3u) << Letters(after);
        });
}

// The mouse steers as ever beside a controller, each with its own letters.
TEST_F(GamepadE2E, TheMouseKeepsSteeringBesideTheController) {
    run([&](Driver& d) {
        auto t = Clock::now();
        e2e::Xdotool("mousemove_relative -- 250 0");
        const auto mouse = d.during(t, 300ms);
        ASSERT_FALSE(mouse.empty());
        EXPECT_EQ(Letters(mouse), std::string(mouse.size(), 'R'));
        t = d.stick(*d.pad, -1.0, 0);
        const auto stick = d.during(t, 300ms);
        d.stick(*d.pad, 0, 0);
        ASSERT_FALSE(stick.empty());
        EXPECT_EQ(Letters(stick), std::string(stick.size(), 'F'));
        std::this_thread::sleep_for(100ms);
        t = Clock::now();
        e2e::Xdotool("mousemove_relative -- 0 -150");
        const auto up = d.during(t, 300ms);
        ASSERT_FALSE(up.empty());
        EXPECT_EQ(Letters(up), std::string(up.size(), 'H'));
    });
}

// The strip's Sent row says where the last command came from: the stick's
// letter as the controller's, the mouse's push as the mouse's, a button's
// byte as the controller's button, and a key as a key.
TEST_F(GamepadE2E, TheStripsSentRowNamesTheSourceOfTheCommand) {
    ::setenv("PELMORA_GAMEPAD", "button.a=0x41", 1);
    auto sentRow = [] {
        return plat::StatusStrip::lines(plat::DeviceStatus::instance().snapshot(), Clock::now())[4].text;
    };
    run([&](Driver& d) {
        auto t = d.stick(*d.pad, 1.0, 0);
        ASSERT_FALSE(d.during(t, 200ms).empty());
        EXPECT_EQ(sentRow(), "→ R (gamepad)");
        d.stick(*d.pad, 0, 0);
        std::this_thread::sleep_for(100ms);
        t = Clock::now();
        e2e::Xdotool("mousemove_relative -- -250 0");
        ASSERT_FALSE(d.during(t, 200ms).empty());
        EXPECT_EQ(sentRow(), "← F (mouse)");
        t = Clock::now();
        d.press(*d.pad, SDL_CONTROLLER_BUTTON_A, true);
        std::this_thread::sleep_for(60ms);
        d.press(*d.pad, SDL_CONTROLLER_BUTTON_A, false);
        EXPECT_EQ(Letters(d.during(t, 200ms)), "A");
        EXPECT_EQ(sentRow(), "'A' (gamepad button)");
        t = Clock::now();
        e2e::Xdotool("key b");
        EXPECT_EQ(Letters(d.during(t, 300ms)), "B");
        EXPECT_EQ(sentRow(), "'B' (key)");
    });
}

// Unplugged in the middle of a push: nothing further, and told once.
TEST_F(GamepadE2E, UnplugDuringAPushStopsTheHeadAndIsToldOnce) {
    run([&](Driver& d) {
        const auto t = d.stick(*d.pad, 1.0, 0);
        std::this_thread::sleep_until(t + 500ms);
        const auto gone = Clock::now();
        d.unplug(d.pad);
        std::this_thread::sleep_for(1000ms);
        EXPECT_FALSE(d.line->since(t).empty());
        const auto after = d.line->since(gone);
        if (!after.empty()) {
            EXPECT_LT(after.back().at - gone, 600ms);
        }
        EXPECT_LE(after.size(), 2u) << Letters(after);
        const auto told = plat::LastMessageOf(plat::Part::gamepad());
        ASSERT_TRUE(told.has_value());
        EXPECT_NE(told->text.find("unplugged: Pelmora Test Pad"), std::string::npos) << told->text;
        EXPECT_EQ(told->repeats, 0u);
    });
}

// Plugged in while the program runs, it steers at once; the strip names it,
// its name from the device escaped.
TEST_F(GamepadE2E, AControllerPluggedInLaterSteersAtOnceAndTheStripNamesIt) {
    run(
        [&](Driver& d) {
            std::this_thread::sleep_for(300ms);
            auto pad = d.plug("Late\x1B[31mPad");
            ASSERT_TRUE(pad);
            const auto notice = plat::DeviceStatus::instance().snapshot().notice.text;
            EXPECT_EQ(notice, "gamepad: Late\\x1B[31mPad");
            const auto t = d.stick(*pad, 1.0, 0);
            const auto got = d.during(t, 500ms);
            d.stick(*pad, 0, 0);
            ASSERT_FALSE(got.empty());
            EXPECT_LT(got.front().at - t, 50ms);
            EXPECT_EQ(got.front().byte, 'R');
            d.unplug(pad);
        },
        /*padAtStart=*/false);
}

// A mapped button sends its byte as a key does; an unmapped one nothing.
TEST_F(GamepadE2E, ButtonsSendTheBytesTheSettingsMap) {
    ::setenv("PELMORA_GAMEPAD", "button.a=0x41,button.start=13", 1);
    run([&](Driver& d) {
        const auto t = Clock::now();
        for (int b : {SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_B, SDL_CONTROLLER_BUTTON_START}) {
            d.press(*d.pad, b, true);
            std::this_thread::sleep_for(60ms);
            d.press(*d.pad, b, false);
            std::this_thread::sleep_for(60ms);
        }
        EXPECT_EQ(Letters(d.during(t, 500ms)), "A\r");
    });
}

TEST_F(GamepadE2E, InvertedAxesTurnTheLettersRound) {
    ::setenv("PELMORA_GAMEPAD", "invert.x=true, invert.y=true", 1);
    run([&](Driver& d) {
        auto t = d.stick(*d.pad, 1.0, 0);
        const std::string x = Letters(d.during(t, 300ms));
        d.stick(*d.pad, 0, 0);
        std::this_thread::sleep_for(100ms);
        t = d.stick(*d.pad, 0, -1.0);
        const std::string y = Letters(d.during(t, 300ms));
        d.stick(*d.pad, 0, 0);
        EXPECT_EQ(x, std::string(x.size(), 'F'));
        EXPECT_EQ(y, std::string(y.size(), 'L'));
        EXPECT_FALSE(x.empty());
        EXPECT_FALSE(y.empty());
    });
}

// Malformed values keep the defaults: a push of 0.3 (out of the default
// dead zone of 0.25, inside the 2 asked for) goes at the default curve's rate.
TEST_F(GamepadE2E, MalformedSettingsLeaveTheDefaultsInUse) {
    ::setenv("PELMORA_GAMEPAD", "deadzone=2,curve=-1,button.q=1,button.a=300", 1);
    run([&](Driver& d) {
        d.press(*d.pad, SDL_CONTROLLER_BUTTON_A, true);
        const auto t = d.stick(*d.pad, 0.625, 0);
        const auto got = d.during(t, 2000ms);
        d.stick(*d.pad, 0, 0);
        d.press(*d.pad, SDL_CONTROLLER_BUTTON_A, false);
        EXPECT_EQ(Letters(got), std::string(got.size(), 'R'));
        EXPECT_NEAR(RateOf(got), Curve(0.625), Curve(0.625) * 0.1);
    });
}

// The settings file's [gamepad] is read at start and steers: a dead zone of
// 0.5 keeps a push of 0.45 silent and rescales one of 0.75 to half way; A
// sends its byte. A value that cannot be used is told with the file and its
// line, and its default (the curve of 2) is used.
TEST_F(GamepadE2E, TheSettingsFilesSectionTakesEffectAndAMalformedValueIsToldWithItsLine) {
    const testsupport::TempDir dir("pelmora-gamepad-e2e");
    const std::string home = dir.path();
    std::filesystem::create_directory(home + "/pelmora");
    const std::string file = home + "/pelmora/pelmora.conf";
    testsupport::WriteWholeFile(file, "[gamepad]\ndeadzone = 0.5\nbutton.a = 0x41\ncurve = -1\n");
    const char* was = std::getenv("XDG_CONFIG_HOME");
    const std::string before = was ? was : "";
    ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    testsupport::CaptureStderr();
    run([&](Driver& d) {
        auto t = d.stick(*d.pad, 0.45, 0);
        EXPECT_EQ(Letters(d.during(t, 400ms)), "") << "inside the file's dead zone";
        t = d.stick(*d.pad, 0.75, 0);
        const auto got = d.during(t, 2000ms);
        d.stick(*d.pad, 0, 0);
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(Letters(got), std::string(got.size(), 'R'));
        EXPECT_NEAR(RateOf(got), Curve(0.75, 0.5), Curve(0.75, 0.5) * 0.1);
        t = Clock::now();
        d.press(*d.pad, SDL_CONTROLLER_BUTTON_A, true);
        std::this_thread::sleep_for(60ms);
        d.press(*d.pad, SDL_CONTROLLER_BUTTON_A, false);
        EXPECT_EQ(Letters(d.during(t, 300ms)), "A");
    });
    const std::string told = testsupport::CapturedStderr();
    was ? ::setenv("XDG_CONFIG_HOME", before.c_str(), 1) : ::unsetenv("XDG_CONFIG_HOME");
    std::vector<std::string> about;
    for (const std::string& l : testsupport::LinesOf(told))
        if (l.find("[gamepad]") != std::string::npos) about.push_back(l);
    ASSERT_EQ(about.size(), 1u) << told;
    EXPECT_EQ(about[0], "pelmora: the settings file " + file +
                            ", line 4: [gamepad] curve = -1 is not used: the curve is the exponent of the rate curve, "
                            "from 0.2 to 5 (1 is a straight line) — write a value from 0.2 to 5; until then the "
                            "default 2 is used");
}
