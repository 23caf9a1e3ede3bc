#include "platform/window/KeyboardMove.h"

#include <algorithm>
#include <vector>

#include "platform/signal/StopSignals.h"
#include "platform/window/WindowSystem.h"

namespace plat {

namespace {

// How often the loops look again without a message of their own.
constexpr UINT kLookMs = 50;

// Keyboard and pointer messages.
bool IsInput(UINT msg) { return (msg >= WM_KEYDOWN && msg <= 0x0109) || (msg >= WM_MOUSEMOVE && msg <= 0x020E); }

}  // namespace

void KeyboardMove::run() {
    if (!IsWindow(m_hwnd)) return;
    GetWindowRect(m_hwnd, &m_start);
    SendMessageA(m_hwnd, WM_ENTERSIZEMOVE, 0, 0);
    const UINT_PTR tick = SetTimer(nullptr, 0, kLookMs, nullptr);
    if (IsWindow(m_hwnd)) {
        m_handed = WindowSystem::instance().backend().beginKeyboardMove(m_hwnd);
        MSG m{};
        bool done = false;
        while (!done && nextInput(&m)) {
            if (m.message != WM_KEYDOWN && m.message != WM_SYSKEYDOWN) continue;
            const UINT vk = static_cast<UINT>(m.wParam);
            if (m_handed)
                m_early.push_back(vk);  // the window manager's, should it take the keyboard
            else
                done = onKey(vk) == Step::Done;
        }
    }
    KillTimer(nullptr, tick);
    if (IsWindow(m_hwnd)) SendMessageA(m_hwnd, WM_EXITSIZEMOVE, 0, 0);
    if (m_quit) PostQuitMessage(m_quitCode);
}

// The window manager's move takes the keyboard, which leaves the program
// inactive while it runs; only the program's own move ends with the
// activation.
bool KeyboardMove::stillOn() {
    if (m_quit || !IsWindow(m_hwnd) || StopSignals::received()) return false;
    if (!m_handed) return GetActiveWindow() != nullptr;
    switch (WindowSystem::instance().backend().keyboardMoveState(m_hwnd)) {
        case Backend::KeyboardMoveState::Running: return true;
        case Backend::KeyboardMoveState::Ended: return false;
        case Backend::KeyboardMoveState::Refused: break;
    }
    // The window manager never took the keyboard: the move is ours, and so
    // are the keys that came meanwhile.
    m_handed = false;
    std::vector<UINT> early;
    early.swap(m_early);
    for (UINT vk : early)
        if (onKey(vk) == Step::Done) return false;
    return true;
}

// Input after the move's end reaches nobody either: it came for the move.
bool KeyboardMove::nextInput(MSG* m) {
    for (;;) {
        if (!stillOn()) return false;
        if (!GetMessageA(m, nullptr, 0, 0)) {
            m_quit = true;
            m_quitCode = static_cast<int>(m->wParam);
            return false;
        }
        if (IsInput(m->message)) return stillOn();
        if (m->message != WM_TIMER || m->hwnd) DispatchMessageA(m);
    }
}

KeyboardMove::Step KeyboardMove::onKey(UINT vk) {
    switch (vk) {
        case VK_LEFT: moveBy(-kStep, 0); return Step::Go;
        case VK_RIGHT: moveBy(kStep, 0); return Step::Go;
        case VK_UP: moveBy(0, -kStep); return Step::Go;
        case VK_DOWN: moveBy(0, kStep); return Step::Go;
        case VK_RETURN: return Step::Done;
        case VK_ESCAPE:
            MoveWindow(m_hwnd, m_start.left, m_start.top, RectWidth(m_start), RectHeight(m_start), FALSE);
            return Step::Done;
        default: return Step::Go;
    }
}

void KeyboardMove::moveBy(int dx, int dy) {
    RECT r{};
    if (!GetWindowRect(m_hwnd, &r)) return;
    const SIZE screen = WindowSystem::instance().backend().screenSize();
    const int w = RectWidth(r), h = RectHeight(r);
    const int keepX = std::min(kKeepShown, w), keepY = std::min(kKeepShown, h);
    const int x = std::clamp<int>(r.left + dx, keepX - w, std::max<int>(keepX - w, screen.cx - keepX));
    const int y = std::clamp<int>(r.top + dy, keepY - h, std::max<int>(keepY - h, screen.cy - keepY));
    if (x != r.left || y != r.top) MoveWindow(m_hwnd, x, y, w, h, FALSE);
}

}  // namespace plat
