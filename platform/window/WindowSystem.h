// The window system's state: the window tree, classes, the message queue,
// timers, paint bookkeeping, focus, activation, the capture holder and the
// pointer (position, confinement, show-counter). This state is authoritative;
// the display backend only mirrors it to a screen and feeds input back.
//
// UI thread only, except post() and postQuit(), which any thread may call:
// they take the queue lock, under which the UI thread also changes the window
// map and the backend, and wake the backend. The UI thread is the one that
// set the backend (plat::Start).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/display/Backend.h"
#include "platform/window/WinApi.h"

namespace plat {

struct Window {
    HWND hwnd = nullptr;
    std::string className;
    WNDPROC proc = nullptr;
    std::string text;
    DWORD style = 0;
    DWORD exStyle = 0;
    HWND parent = nullptr;  // child windows only
    HWND owner = nullptr;   // top-level windows only
    std::vector<HWND> children;  // creation order: first is topmost and first in tab order
    RECT rect{};            // outer rectangle: screen for a top-level, parent client for a child
    FrameExtents frame;     // top-level only
    int id = 0;
    LONG_PTR userData = 0;
    std::map<int, LONG_PTR> extra;  // dialog words and other indexed longs
    int classBackground = 0;        // COLOR_ index + 1, or 0
    bool visible = false;
    bool enabled = true;
    bool minimized = false;
    bool destroying = false;
    bool hasUpdate = false;
    bool eraseUpdate = false;
    RECT update{};  // client coordinates
    HICON iconBig = nullptr;
    HICON iconSmall = nullptr;
    HMENU sysMenu = nullptr;
    bool isTopLevel() const { return parent == nullptr; }
};

struct MenuItem {
    UINT flags = 0;
    UINT_PTR id = 0;
    std::string text;
};

struct Menu {
    HMENU handle = nullptr;
    HWND owner = nullptr;
    std::vector<MenuItem> items;
};

class WindowSystem {
public:
    static WindowSystem& instance();

    // Replaces the backend; windows made on the old one must be gone.
    // plat::Start is the one caller outside tests.
    void setBackend(std::unique_ptr<Backend> backend);
    // The backend set, or (before one is set) a null backend that refuses
    // every window: nothing here ever opens a display by itself.
    Backend& backend();
    bool hasBackend() const { return m_backend != nullptr; }
    // Destroys every window, timer and menu and resets the pointer state:
    // a clean slate for the next test. Keeps the backend.
    void reset();
    // reset(), then drops the backend (plat::Stop).
    void shutdown();

    // ---- windows ---------------------------------------------------------------
    Window* find(HWND hwnd);
    const Window* find(HWND hwnd) const;
    HWND create(DWORD exStyle, const std::string& className, const std::string& name, DWORD style, int x, int y,
                int w, int h, HWND parent, int id, void* param);
    bool destroy(HWND hwnd);
    bool registerClass(const WNDCLASSA& wc);
    bool setProc(HWND hwnd, WNDPROC proc, WNDPROC* old);
    RECT windowRectScreen(const Window& w) const;
    RECT clientRectScreen(const Window& w) const;
    HWND topLevelOf(HWND hwnd) const;
    const std::vector<HWND>& topLevels() const { return m_topLevels; }
    bool move(HWND hwnd, int x, int y, int w, int h, bool repaint, bool keepPos, bool keepSize);
    bool show(HWND hwnd, int cmd);
    bool enable(HWND hwnd, bool enable);
    bool isEffectivelyVisible(const Window& w) const;
    bool isEffectivelyEnabled(const Window& w) const;
    void setText(HWND hwnd, const std::string& text);
    void setIcon(HWND hwnd, bool big, HICON icon);

    // ---- focus and activation -----------------------------------------------------
    HWND setFocus(HWND hwnd);
    HWND focus() const { return m_focus; }
    HWND setActive(HWND hwnd);
    HWND active() const { return m_active; }

    // ---- messages --------------------------------------------------------------------
    LRESULT send(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    // Any thread. False, and nothing queued, for a handle that is no window.
    bool post(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    void postQuit(int code);  // any thread
    // wait false: peek. remove false: leave the message in place.
    bool getMessage(MSG* out, HWND filter, UINT min, UINT max, bool wait, bool remove);
    bool waitMessage();
    DWORD messageTime() const { return m_messageTime; }

    // ---- painting -----------------------------------------------------------------
    // Children are invalidated with their parent unless it has WS_CLIPCHILDREN.
    void invalidate(HWND hwnd, const RECT* rect, bool erase);
    void validate(HWND hwnd, const RECT* rect);
    HDC beginPaint(HWND hwnd, PAINTSTRUCT* ps);
    void endPaint(HWND hwnd, const PAINTSTRUCT* ps);
    HDC getDC(HWND hwnd);
    int releaseDC(HWND hwnd, HDC hdc);
    bool updateNow(HWND hwnd);
    // Whether a visible window waits for WM_PAINT.
    bool paintPending() const;
    // Presents every top-level surface with dirty rectangles.
    void presentAll();

    // ---- timers --------------------------------------------------------------------
    UINT_PTR setTimer(HWND hwnd, UINT_PTR id, UINT periodMs, TIMERPROC proc);
    bool killTimer(HWND hwnd, UINT_PTR id);
    std::size_t timerCount() const { return m_timers.size(); }

    // ---- pointer and keyboard ------------------------------------------------------
    HWND setCapture(HWND hwnd);
    HWND capture() const { return m_capture; }
    bool releaseCapture();
    bool setCursorPos(POINT p);
    // Where the pointer is now (GetCursorPos); a message carries where it was.
    POINT cursorPos() const { return m_latest; }
    bool clipCursor(const RECT* r);
    std::optional<RECT> clip() const { return m_clip; }
    int showCursor(bool show);
    int cursorCount() const { return m_cursorCount; }
    SHORT keyState(int vk) const;
    HWND windowFromPoint(POINT screen) const;

    // ---- menus ------------------------------------------------------------------------
    HMENU systemMenu(HWND hwnd, bool revert);
    Menu* findMenu(HMENU menu);
    // Opens a popup menu at a screen point and runs it modally; answers the
    // chosen item's id or 0. The window system draws and runs the menu itself.
    using MenuRunner = std::function<UINT_PTR(HWND owner, const Menu& menu, POINT screen)>;
    void setMenuRunner(MenuRunner runner) { m_menuRunner = std::move(runner); }
    UINT_PTR runMenu(HWND owner, HMENU menu, POINT screen);
    // Opens hwnd's system menu at a screen point and sends the chosen
    // command as WM_SYSCOMMAND; nothing when it has no system menu.
    void openSystemMenu(HWND hwnd, POINT screen);

    // ---- metrics -------------------------------------------------------------------
    int systemMetric(int index) const;
    RECT workArea() const;

    // ---- creation hooks (SetWindowsHookExA(WH_CBT)) -----------------------------------
    HHOOK addCreateHook(HOOKPROC proc);
    bool removeCreateHook(HHOOK hook);
    // Calls the hook after `hook` in the chain (null: the newest hook).
    LRESULT callCreateHook(HHOOK after, int code, WPARAM wp, LPARAM lp);

    DWORD now() const;

private:
    WindowSystem();
    struct Timer {
        HWND hwnd;
        UINT_PTR id;
        UINT period;
        TIMERPROC proc;
        Clock::time_point due;
    };

    void wakeFromOtherThread();  // with the queue lock held
    // Whether the flag is set on w and on every parent up to its top level.
    bool selfAndAncestors(const Window& w, bool Window::*flag) const;
    void destroyTree(HWND hwnd);
    void forget(HWND hwnd);
    void pump(Clock::time_point deadline);
    void poll();
    void acceptInput(const InputEvent& ev);
    bool translateInput(const InputEvent& ev, MSG* m) const;
    void commitInput(const InputEvent& ev);
    bool takeInput(MSG* out, HWND filter, UINT min, UINT max, bool remove);
    bool takePaint(MSG* out, HWND filter, UINT min, UINT max);
    bool takeTimer(MSG* out, HWND filter, UINT min, UINT max, bool remove);
    bool firstDirty(HWND hwnd, HWND filter, HWND* found) const;
    Clock::time_point nextTimerDue() const;
    bool matches(const MSG& m, HWND filter, UINT min, UINT max) const;
    void moveCursorTo(POINT p, bool fromScreen);
    POINT clampToClip(POINT p) const;
    UINT mouseFlags(int button, bool down) const;
    HWND hitTest(HWND hwnd, POINT screen) const;
    HWND deepestAt(HWND hwnd, POINT screen) const;
    void invalidateTree(Window& w, const RECT& clientRect, bool erase);
    HDC makeDC(Window& w, const RECT* clientClip);
    void releaseAllPointerState();
    void eraseWindow(HWND hwnd);
    std::unique_ptr<Backend> swapBackend(std::unique_ptr<Backend> backend);

    std::unique_ptr<Backend> m_backend;
    std::map<std::uintptr_t, std::unique_ptr<Window>> m_windows;
    std::vector<HWND> m_topLevels;  // bottom first
    std::map<std::string, WNDCLASSA> m_classes;
    std::map<std::string, std::string> m_classNames;  // storage for class name strings
    std::uintptr_t m_nextHandle = 0x10000;
    std::deque<InputEvent> m_input;
    std::mutex m_queueLock;  // m_posted, the quit flag; writes of m_windows and m_backend
    std::deque<MSG> m_posted;
    bool m_quit = false;
    int m_quitCode = 0;
    std::vector<Timer> m_timers;
    UINT_PTR m_nextTimerId = 0x7FFF0000;
    Clock::time_point m_lastPoll{};
    HWND m_focus = nullptr;
    HWND m_active = nullptr;
    HWND m_capture = nullptr;
    POINT m_cursor{0, 0};  // as of the last message taken
    POINT m_latest{0, 0};  // as of the newest input received
    std::optional<RECT> m_clip;
    int m_cursorCount = 0;
    std::map<HDC, HWND> m_dcs;
    std::uint8_t m_keys[256]{};
    bool m_buttons[4]{};
    std::map<std::uintptr_t, std::unique_ptr<Menu>> m_menus;
    std::uintptr_t m_nextMenu = 0x20000;
    MenuRunner m_menuRunner;
    struct CreateHook {
        HHOOK handle;
        HOOKPROC proc;
    };
    std::vector<CreateHook> m_createHooks;  // newest first
    std::uintptr_t m_nextHook = 0x30000;
    DWORD m_messageTime = 0;
    Clock::time_point m_epoch;
    std::atomic<std::thread::id> m_uiThread{};  // set with the backend
};

}  // namespace plat
