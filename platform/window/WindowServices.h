// What the window system offers the platform services above it beyond
// WinApi.h, which the program uses too: the screen as the controls place
// and draw on it, typed text and the menu runner, and the start-up's hold
// on the window system as a whole. The hosting has ControlHost.h; the rest
// of window/ is the window system's own.
//
// UI thread only.
#pragma once

#include <memory>

#include "platform/base/WinTypes.h"
#include "platform/display/Backend.h"
#include "platform/window/Menu.h"

namespace plat {

// Screen pixels per logical pixel.
int ScreenScale();
// The screen's work area, or the whole screen where it tells none.
RECT WorkAreaOrScreen();
// The frame the screen puts around a top-level window of these styles.
FrameExtents ScreenFrameExtents(DWORD style, DWORD exStyle);
// Typed text for a window that takes it (an edit box with the focus), on
// while one window wants it.
void WantTextInput(HWND hwnd, bool on);
// The runner that opens the menus of MenuTable (the controls' popup);
// without one, no menu opens.
void SetMenuRunner(MenuRunner runner);

// The start-up's (plat::Start, plat::Stop). SetWindowBackend replaces the
// backend, and the calling thread becomes the UI thread; ResetWindows
// destroys every window, timer and menu and keeps the backend;
// ShutdownWindows resets, then drops the backend.
void SetWindowBackend(std::unique_ptr<Backend> backend);
void ResetWindows();
void ShutdownWindows();
// The dialog class, registered at start; ForgetMissingControls lets the
// next run report the controls a dialog could not make again.
void RegisterDialogClass();
void ForgetMissingControls();

}  // namespace plat
