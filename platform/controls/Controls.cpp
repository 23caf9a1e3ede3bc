/*
 * Binds three window class names to the static window procedures of their control classes; it must
 * run before the first window of such a class is created, because creation looks the class up by
 * name.
 */
#include "platform/controls/Controls.h"

#include "platform/controls/PushButton.h"
#include "platform/controls/StaticControl.h"
#include "platform/controls/StatusStrip.h"

namespace plat {

void RegisterStandardControls() {
    WNDCLASSA button{};
    button.lpfnWndProc = PushButton::wndProc;
    button.lpszClassName = PushButton::kClassName;
    RegisterClassA(&button);

    WNDCLASSA label{};
    label.lpfnWndProc = StaticControl::wndProc;
    label.lpszClassName = StaticControl::kClassName;
    RegisterClassA(&label);

    WNDCLASSA strip{};
    strip.lpfnWndProc = StatusStrip::wndProc;
    strip.lpszClassName = StatusStrip::kClassName;
    RegisterClassA(&strip);
}

}  // namespace plat
