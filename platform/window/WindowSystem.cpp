#include "platform/window/WindowSystem.h"

#include <algorithm>
#include <cstdio>

#include "platform/display/NullBackend.h"

namespace plat {

WindowSystem& WindowSystem::instance() {
    static WindowSystem ws;
    return ws;
}

WindowSystem::WindowSystem() : m_epoch(Clock::now()) {}

void WindowSystem::setBackend(std::unique_ptr<Backend> backend) {
    m_uiThread = std::this_thread::get_id();
    swapBackend(std::move(backend));  // the old one ends here, outside the lock
    if (m_backend) m_cursor = m_latest = m_backend->pointerPosition();
}

Backend& WindowSystem::backend() {
    if (m_backend) return *m_backend;
    // Not started: a screen that refuses windows. Opening a display is the
    // start-up's decision alone (plat::Start).
    static NullBackend none;
    return none;
}

void WindowSystem::shutdown() {
    reset();
    swapBackend(nullptr);
}

// Other threads reach the backend only to wake it, under the queue lock, so
// the backend is swapped under it; the old one is handed back to be
// destroyed outside it.
std::unique_ptr<Backend> WindowSystem::swapBackend(std::unique_ptr<Backend> backend) {
    std::lock_guard<std::mutex> g(m_queueLock);
    std::swap(m_backend, backend);
    return backend;
}

void WindowSystem::reset() {
    while (!m_topLevels.empty()) destroy(m_topLevels.back());
    decltype(m_windows) orphans;
    {
        std::lock_guard<std::mutex> g(m_queueLock);
        orphans.swap(m_windows);
    }
    orphans.clear();
    m_timers.clear();
    m_menus.clear();
    m_input.clear();
    {
        std::lock_guard<std::mutex> g(m_queueLock);
        m_posted.clear();
        m_quit = false;
    }
    m_focus = m_active = m_capture = nullptr;
    if (m_backend) {
        m_backend->confinePointer(nullptr);
        m_backend->capturePointer(nullptr);
        m_backend->setCursorVisible(true);
        m_cursor = m_latest = m_backend->pointerPosition();
    }
    m_clip.reset();
    m_cursorCount = 0;
    std::fill(std::begin(m_keys), std::end(m_keys), 0);
    std::fill(std::begin(m_buttons), std::end(m_buttons), false);
}

DWORD WindowSystem::now() const {
    return static_cast<DWORD>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_epoch).count());
}

// ---- menus -------------------------------------------------------------------------

HMENU WindowSystem::systemMenu(HWND hwnd, bool revert) {
    Window* w = find(hwnd);
    if (!w || !(w->style & WS_SYSMENU) || !w->isTopLevel()) return nullptr;
    if (revert) {
        if (w->sysMenu) m_menus.erase(reinterpret_cast<std::uintptr_t>(w->sysMenu));
        w->sysMenu = nullptr;
        return nullptr;
    }
    if (!w->sysMenu) {
        auto m = std::make_unique<Menu>();
        m->handle = reinterpret_cast<HMENU>(m_nextMenu);
        m_nextMenu += 4;
        m->owner = hwnd;
        m->items.push_back(MenuItem{MF_STRING, SC_MOVE, "移动(&M)"});
        m->items.push_back(MenuItem{MF_SEPARATOR, 0, ""});
        m->items.push_back(MenuItem{MF_STRING, SC_CLOSE, "关闭(&C)\tAlt+F4"});
        w->sysMenu = m->handle;
        m_menus.emplace(reinterpret_cast<std::uintptr_t>(m->handle), std::move(m));
    }
    return w->sysMenu;
}

Menu* WindowSystem::findMenu(HMENU menu) {
    auto it = m_menus.find(reinterpret_cast<std::uintptr_t>(menu));
    return it == m_menus.end() ? nullptr : it->second.get();
}

UINT_PTR WindowSystem::runMenu(HWND owner, HMENU menu, POINT screen) {
    Menu* m = findMenu(menu);
    if (!m || !m_menuRunner) return 0;
    Menu copy = *m;
    return m_menuRunner(owner, copy, screen);
}

void WindowSystem::openSystemMenu(HWND hwnd, POINT at) {
    HMENU menu = systemMenu(hwnd, false);
    if (!menu) return;
    UINT_PTR chosen = runMenu(hwnd, menu, at);
    if (chosen && find(hwnd)) send(hwnd, WM_SYSCOMMAND, chosen, MAKELPARAM(at.x, at.y));
}

// ---- metrics ----------------------------------------------------------------------

RECT WindowSystem::workArea() const {
    if (!m_backend) return RECT{0, 0, 0, 0};
    return m_backend->workArea();
}

int WindowSystem::systemMetric(int index) const {
    SIZE s = m_backend ? m_backend->screenSize() : SIZE{0, 0};
    switch (index) {
        case SM_CXSCREEN: return s.cx;
        case SM_CYSCREEN: return s.cy;
        case SM_CXICON:
        case SM_CYICON:
        case SM_CXCURSOR:
        case SM_CYCURSOR: return 32;
        case SM_CXSMICON:
        case SM_CYSMICON: return 16;
        case SM_CXDLGFRAME:
        case SM_CYDLGFRAME: return 3;
        case SM_CYCAPTION: return 19;
        default: return 0;
    }
}

}  // namespace plat
