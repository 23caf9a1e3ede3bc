/*
 * Registers the window classes for push buttons and static controls, pairing each name with its
 * window procedure; creating either control by class name depends on this running first.
 */
#include "platform/window/StandardControls.h"

#include "platform/window/PushButton.h"
#include "platform/window/StaticControl.h"

namespace plat {

void RegisterStandardControls() {
    WNDCLASSA button{};
    button.lpfnWndProc = PushButton::WndProc;
    button.lpszClassName = PushButton::kClassName;
    RegisterClassA(&button);

    WNDCLASSA label{};
    label.lpfnWndProc = StaticControl::WndProc;
    label.lpszClassName = StaticControl::kClassName;
    RegisterClassA(&label);
}

}  // namespace plat
