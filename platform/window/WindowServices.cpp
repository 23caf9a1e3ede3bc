/*
 * Forwards each call to the one WindowSystem and caches nothing, so screen answers come from
 * whichever backend is set at that moment.
 */
#include "platform/window/WindowServices.h"

#include "platform/base/Rect.h"
#include "platform/window/WindowSystem.h"

namespace plat {

int ScreenScale() { return WindowSystem::instance().backend().scale(); }

RECT WorkAreaOrScreen() {
    Backend& b = WindowSystem::instance().backend();
    RECT wa = b.workArea();
    if (IsRectEmptyR(wa)) {
        SIZE s = b.screenSize();
        wa = RECT{0, 0, s.cx, s.cy};
    }
    return wa;
}

FrameExtents ScreenFrameExtents(DWORD style, DWORD exStyle) {
    return WindowSystem::instance().backend().frameExtents(style, exStyle);
}

// Off from a window that doesn't hold the text input changes nothing, so a late release can't cut
// off the next holder.
void WantTextInput(HWND hwnd, bool on) { WindowSystem::instance().wantTextInput(hwnd, on); }

void SetMenuRunner(MenuRunner runner) { WindowSystem::instance().menus().setRunner(std::move(runner)); }

void SetWindowBackend(std::unique_ptr<Backend> backend) { WindowSystem::instance().setBackend(std::move(backend)); }

void ResetWindows() { WindowSystem::instance().reset(); }

// The windows are destroyed first, while their backend still exists.
void ShutdownWindows() { WindowSystem::instance().shutdown(); }

}  // namespace plat
