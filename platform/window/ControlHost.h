// What the dialog manager needs from whoever makes the controls a dialog
// template names by class id ("{...}") instead of a window class. The
// hosting service implements it and installs itself at start-up; the window
// system knows nothing else of hosted controls.
//
// UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/base/WinTypes.h"

namespace plat {

class ControlHost {
public:
    virtual ~ControlHost() = default;

    // Whether a control class of this id can be made (ids compare without
    // regard to case; braces are part of the id).
    virtual bool provides(const std::string& classId) const = 0;
    // Makes the control and its child window; answers the window, or null
    // when the control could not be made.
    virtual HWND create(const std::string& classId, HWND parent, const RECT& rect, DWORD style, int id,
                        const std::string& name) = 0;
    // Hands a control made by create() its persisted state from a dialog's
    // initialisation data. False, with a reason, when the control refuses it.
    virtual bool loadState(HWND control, const std::uint8_t* data, std::size_t size, std::string* error) = 0;
};

// The host dialogs use; null (the default) leaves class-id items out of
// every dialog, reported on stderr. The host must outlive its installation.
void SetControlHost(ControlHost* host);
ControlHost* CurrentControlHost();

}  // namespace plat
