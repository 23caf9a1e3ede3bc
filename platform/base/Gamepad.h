// A game controller's parts by name, as the settings and the window system
// speak of them: the buttons and axes of a controller laid out as the usual
// two-stick pad (the display backend maps each device onto it).
#pragma once

#include <cstddef>
#include <cstring>

namespace plat {

enum class PadButton {
    A,
    B,
    X,
    Y,
    Back,
    Guide,
    Start,
    LeftStick,
    RightStick,
    LeftShoulder,
    RightShoulder,
    DpadUp,
    DpadDown,
    DpadLeft,
    DpadRight,
    Misc1,
    Paddle1,
    Paddle2,
    Paddle3,
    Paddle4,
    Touchpad,
    Count
};
constexpr std::size_t kPadButtons = static_cast<std::size_t>(PadButton::Count);

enum class PadAxis { LeftX, LeftY, RightX, RightY, LeftTrigger, RightTrigger, Count };

// The names the settings use, in the order of PadButton.
inline const char* PadButtonName(PadButton b) {
    static const char* const kNames[kPadButtons] = {"a",
                                                    "b",
                                                    "x",
                                                    "y",
                                                    "back",
                                                    "guide",
                                                    "start",
                                                    "leftstick",
                                                    "rightstick",
                                                    "leftshoulder",
                                                    "rightshoulder",
                                                    "dpup",
                                                    "dpdown",
                                                    "dpleft",
                                                    "dpright",
                                                    "misc1",
                                                    "paddle1",
                                                    "paddle2",
                                                    "paddle3",
                                                    "paddle4",
                                                    "touchpad"};
    const auto i = static_cast<std::size_t>(b);
    return i < kPadButtons ? kNames[i] : "";
}

// PadButton::Count for a name that is no button.
inline PadButton PadButtonFromName(const char* name) {
    for (std::size_t i = 0; i < kPadButtons; ++i)
        if (std::strcmp(name, PadButtonName(static_cast<PadButton>(i))) == 0) return static_cast<PadButton>(i);
    return PadButton::Count;
}

// The D-pad steers as the stick does; its buttons are not mapped to bytes.
inline bool IsDpad(PadButton b) {
    return b == PadButton::DpadUp || b == PadButton::DpadDown || b == PadButton::DpadLeft || b == PadButton::DpadRight;
}

}  // namespace plat
