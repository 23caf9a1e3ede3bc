// A display backend that keeps the screen in memory, for tests and for
// running without a display. It implements the whole Backend contract:
// surfaces are owned pixel buffers that can be read back, warps and
// confinement act on a simulated pointer as a screen would (a warp is
// echoed as a motion event, an injected move is held inside the
// confinement), and input is injected by the test.
//
// It does not: draw window decorations, move a window in a keyboard move
// handed to its simulated window manager (the test ends the move), or lose
// surface contents (no Exposed events unless injected).
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/display/Backend.h"

namespace plat {

class MemoryBackend : public Backend {
public:
    // A screen of `screen` logical pixels at `scale`: surfaces are scale
    // times the client areas; the pointer and every other coordinate stay
    // logical.
    explicit MemoryBackend(SIZE screen = SIZE{1024, 768}, int scale = 1);

    // ---- test controls (UI thread unless noted) -------------------------------
    void setWorkArea(const RECT& r) { m_workArea = r; }
    void setFrameExtents(const FrameExtents& f) { m_frame = f; }
    // The operator's hand: the pointer moves (held inside the confinement).
    void injectMouseMove(POINT screen);
    void injectButton(int button, bool down);
    void injectKey(UINT vk, bool down, bool repeat = false, bool alt = false);
    void injectEvent(const InputEvent& ev);  // any thread
    // A window manager that takes requests for keyboard moves:
    // beginKeyboardMove then answers true, and the move runs until
    // endKeyboardMove, or refuseKeyboardMove says the manager never took
    // the keyboard for it.
    void setWindowManagerMoves(bool on) { m_managerMoves = on; }
    void endKeyboardMove() { m_moveState = KeyboardMoveState::Ended; }
    void refuseKeyboardMove() { m_moveState = KeyboardMoveState::Refused; }
    // The windows handed to the window manager's keyboard move so far.
    int keyboardMovesHanded() const { return m_movesHanded; }
    // Text as a screen delivers it: only while text input is on and the
    // screen delivers text at all (UI thread); alt: typed with Alt held.
    void injectText(const std::string& utf8, bool alt = false);
    // Whether the screen delivers text (as a real one does) or leaves the
    // characters to the window system; on by default.
    void setDeliversText(bool delivers) { m_deliversText = delivers; }
    bool textInputOn() const { return m_textInput; }
    POINT pointer() const { return m_pointer; }
    std::optional<RECT> confinement() const { return m_confine; }
    bool cursorVisible() const { return m_cursorVisible; }
    HWND pointerCapture() const { return m_capture; }
    int presentCount(HWND hwnd) const;
    // When each present of the window happened, oldest first.
    std::vector<Clock::time_point> presentTimes(HWND hwnd) const;
    int warpCount() const { return m_warps; }
    // Calls of pumpEvents so far, waiting ones and polls alike.
    int pumpCount() const { return m_pumps; }
    bool isMinimized(HWND hwnd) const;
    std::string title(HWND hwnd) const;
    RECT clientRect(HWND hwnd) const;
    bool hasIcon(HWND hwnd) const;
    bool isShown(HWND hwnd) const;

    // ---- Backend ----------------------------------------------------------------
    SIZE screenSize() const override { return m_screen; }
    int scale() const override { return m_scale; }
    void fitScale(SIZE) override {}
    RECT workArea() const override { return m_workArea; }
    FrameExtents frameExtents(DWORD style, DWORD exStyle) const override;
    bool createTopLevel(HWND hwnd, const TopLevelDesc& desc) override;
    void destroyTopLevel(HWND hwnd) override;
    void setTitle(HWND hwnd, const std::string& utf8) override;
    void setIcon(HWND hwnd, const IconPixels& icon) override;
    void moveTopLevel(HWND hwnd, const RECT& client) override;
    void showTopLevel(HWND hwnd, bool visible) override;
    void setMinimized(HWND hwnd, bool minimized) override;
    void raise(HWND) override {}
    bool beginKeyboardMove(HWND hwnd) override;
    KeyboardMoveState keyboardMoveState(HWND hwnd) const override;
    Surface* surface(HWND hwnd) override;
    void present(HWND hwnd) override;
    void warpPointer(POINT screen) override;
    POINT pointerPosition() const override { return m_pointer; }
    void confinePointer(const RECT* screen) override;
    void setCursorVisible(bool visible) override { m_cursorVisible = visible; }
    void capturePointer(HWND topLevel) override { m_capture = topLevel; }
    bool setTextInput(bool on) override {
        m_textInput = on;
        return m_deliversText;
    }
    void pumpEvents(Clock::time_point deadline, const std::function<void(const InputEvent&)>& sink) override;
    void wake() override;

private:
    struct TopLevel {
        TopLevelDesc desc;
        Surface surface;
        int presents = 0;
        std::vector<Clock::time_point> presentedAt;
        bool minimized = false;
        bool icon = false;
    };
    POINT clamp(POINT p) const;

    SIZE m_screen;
    int m_scale;
    RECT m_workArea;
    FrameExtents m_frame{3, 22, 3, 3};
    std::map<HWND, TopLevel> m_windows;
    POINT m_pointer{0, 0};
    std::optional<RECT> m_confine;
    bool m_cursorVisible = true;
    HWND m_capture = nullptr;
    bool m_textInput = false;
    bool m_deliversText = true;
    int m_warps = 0;
    bool m_managerMoves = false;
    HWND m_movingByManager = nullptr;
    KeyboardMoveState m_moveState = KeyboardMoveState::Ended;
    int m_movesHanded = 0;
    int m_pumps = 0;
    std::mutex m_lock;
    std::condition_variable m_cv;
    std::deque<InputEvent> m_events;
    bool m_woken = false;
};

}  // namespace plat
