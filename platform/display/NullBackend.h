// The backend the window system holds before the platform is started and
// after it is stopped: a screen of no size that refuses every top-level
// window, so a call made too early fails honestly instead of opening a
// display behind the caller's back.
//
// It implements waiting (pumpEvents sleeps until its deadline or a wake) and
// nothing else: no surfaces, no input, no pointer of its own.
#pragma once

#include <condition_variable>
#include <mutex>

#include "platform/display/Backend.h"

namespace plat {

class NullBackend : public Backend {
public:
    SIZE screenSize() const override { return SIZE{0, 0}; }
    int scale() const override { return 1; }
    void fitScale(SIZE) override {}
    RECT workArea() const override { return RECT{0, 0, 0, 0}; }
    FrameExtents frameExtents(DWORD, DWORD) const override { return {}; }
    bool createTopLevel(HWND hwnd, const TopLevelDesc& desc) override;
    void destroyTopLevel(HWND) override {}
    void setTitle(HWND, const std::string&) override {}
    void setIcon(HWND, const IconPixels&) override {}
    void moveTopLevel(HWND, const RECT&) override {}
    void showTopLevel(HWND, bool) override {}
    void setMinimized(HWND, bool) override {}
    void raise(HWND) override {}
    bool beginKeyboardMove(HWND) override { return false; }
    KeyboardMoveState keyboardMoveState(HWND) const override { return KeyboardMoveState::Ended; }
    Surface* surface(HWND) override { return nullptr; }
    void present(HWND) override {}
    void warpPointer(POINT) override {}
    POINT pointerPosition() const override { return POINT{0, 0}; }
    void confinePointer(const RECT*) override {}
    void setCursorVisible(bool) override {}
    void capturePointer(HWND) override {}
    bool setTextInput(bool) override { return false; }
    void pumpEvents(Clock::time_point deadline, const std::function<void(const InputEvent&)>& sink) override;
    void wake() override;

private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    bool m_woken = false;
};

}  // namespace plat
