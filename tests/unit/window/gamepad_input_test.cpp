// The game controllers in the window system, on the in-memory screen: what
// their events become for the active window, when nothing is due, and what
// the operator is told.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "tests/unit/support/ScopedEnv.h"
#include "tests/unit/support/StderrCapture.h"
#include "tests/unit/support/WindowTestSupport.h"
#include "platform/tell/Tell.h"
#include "platform/window/GamepadInput.h"

using namespace std::chrono_literals;
using plat::InputEvent;
using plat::InputType;
using plat::PadAxis;
using plat::PadButton;
using testsupport::ScopedEnv;

namespace {

class GamepadInputTest : public testsupport::MemoryScreenTest {
protected:
    plat::GamepadInput& pads() { return plat::WindowSystem::instance().gamepads(); }

    void send(InputType type, int a = 0, int value = 0, const std::string& name = "Pad One") {
        InputEvent ev;
        ev.type = type;
        ev.pad = 7;
        ev.axis = a;
        ev.button = a;
        ev.value = value;
        ev.text = name;
        pads().accept(ev, now);
    }
    void plug() { send(InputType::PadAdded); }
    void stick(double x) { send(InputType::PadAxis, static_cast<int>(PadAxis::LeftX), static_cast<int>(x * 32767)); }
    void button(PadButton b, bool down) {
        send(down ? InputType::PadButtonDown : InputType::PadButtonUp, static_cast<int>(b));
    }
    // The messages taken at `now`, as "letter" / "byte n" / "stop", in order.
    std::string taken() {
        std::string out;
        MSG m;
        while (pads().take(&m, plat::MessageFilter{}, true, now)) {
            if (!out.empty()) out += " ";
            if (m.message == WM_GAMEPADSTEER)
                out += static_cast<char>(m.wParam);
            else if (m.message == WM_GAMEPADBUTTON)
                out += "byte " + std::to_string(m.wParam);
            else if (m.message == WM_GAMEPADSTOP)
                out += "stop";
            EXPECT_EQ(m.hwnd, window);
        }
        return out;
    }

    void SetUp() override {
        MemoryScreenTest::SetUp();
        window = makeTopLevel(10, 10, 200, 100);
        SetActiveWindow(window);
    }

    HWND window = nullptr;
    plat::Clock::time_point now = plat::Clock::now();
};

}  // namespace

TEST_F(GamepadInputTest, LettersGoToTheActiveWindowWhenDueAndAStopWhenTheStickRests) {
    plug();
    EXPECT_EQ(pads().nextDue(), plat::Clock::time_point::max()) << "at rest nothing is ever due";
    stick(1.0);
    EXPECT_EQ(taken(), "R");
    EXPECT_EQ(pads().nextDue(), now + 25ms);
    now += 25ms;
    EXPECT_EQ(taken(), "R");
    stick(0.1);
    EXPECT_EQ(taken(), "stop");
    EXPECT_EQ(pads().nextDue(), plat::Clock::time_point::max());
}

// No window of ours active (or the active one disabled under its modal
// box): nothing is due, so nothing wakes the loop; the held stick steers
// again once a window can take it, and its release is still a stop.
TEST_F(GamepadInputTest, WithNoWindowToTakeThemNoLetterIsDue) {
    plug();
    stick(1.0);
    EXPECT_EQ(taken(), "R");
    plat::WindowSystem::instance().tree().setActive(nullptr);
    now += 100ms;
    EXPECT_EQ(pads().nextDue(), plat::Clock::time_point::max());
    EXPECT_EQ(taken(), "");
    button(PadButton::A, true);
    EnableWindow(window, FALSE);
    plat::WindowSystem::instance().tree().setActive(window);
    EXPECT_EQ(taken(), "");
    EnableWindow(window, TRUE);
    EXPECT_EQ(taken(), "R");
    stick(0);
    EXPECT_EQ(taken(), "stop");
}

TEST_F(GamepadInputTest, MappedButtonsSendTheirBytesOncePerPress) {
    ScopedEnv env(std::map<std::string, std::optional<std::string>>{{"PELMORA_GAMEPAD", "button.a=0x41,button.x=0"}});
    plug();
    button(PadButton::A, true);
    button(PadButton::A, false);
    button(PadButton::B, true);  // not mapped
    button(PadButton::X, true);
    EXPECT_EQ(taken(), "byte 65 byte 0");
}

TEST_F(GamepadInputTest, UnpluggedDuringAPushItStopsAndIsToldOnce) {
    testsupport::CaptureStderr();
    plug();
    stick(1.0);
    EXPECT_EQ(taken(), "R");
    send(InputType::PadRemoved);
    now += 1s;
    EXPECT_EQ(taken(), "stop");
    EXPECT_EQ(pads().connected(), 0u);
    stick(1.0);  // a late event of the gone controller
    EXPECT_EQ(taken(), "");
    const std::string err = testsupport::CapturedStderr();
    EXPECT_NE(err.find("pelmora: game controller connected: Pad One"), std::string::npos) << err;
    const auto first = err.find("game controller unplugged: Pad One");
    ASSERT_NE(first, std::string::npos) << err;
    EXPECT_EQ(err.find("game controller unplugged", first + 1), std::string::npos) << err;
    EXPECT_EQ(plat::DeviceStatus::instance().snapshot().notice.text,
              std::string(plat::Say(plat::Word::GamepadUnplugged)) + "Pad One");
}

// The variable's mistakes are told once for each value it takes, not at
// every event that reads the settings again.
TEST_F(GamepadInputTest, TheVariablesMistakesAreToldOnceAndTheDefaultsKept) {
    ScopedEnv env(std::map<std::string, std::optional<std::string>>{
        {"PELMORA_GAMEPAD", "deadzone=2,curve=-1,button.q=1,button.a=300"}});
    testsupport::CaptureStderr();
    plug();
    stick(0.3);
    stick(0.0);
    plug();
    const std::string err = testsupport::CapturedStderr();
    for (const char* line : {"PELMORA_GAMEPAD: deadzone=2 is not used", "PELMORA_GAMEPAD: curve=-1 is not used",
                             "PELMORA_GAMEPAD: button.q=1 is not used", "PELMORA_GAMEPAD: button.a=300 is not used"}) {
        const auto at = err.find(line);
        EXPECT_NE(at, std::string::npos) << line << "\n" << err;
        EXPECT_EQ(err.find(line, at + 1), std::string::npos) << line << "\n" << err;
    }
    EXPECT_DOUBLE_EQ(pads().settings().deadZone, 0.25);
    EXPECT_DOUBLE_EQ(pads().settings().curve, 2.0);
    EXPECT_FALSE(pads().settings().byteOf(PadButton::A));
}
