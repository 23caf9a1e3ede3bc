// The windows: their tree (parents, children in creation order, owners, the
// top-level z-order), rectangles, styles, texts and words, the window
// classes, focus and activation, and the creation hooks. Creating, showing,
// moving, enabling and destroying windows happen here, with the messages
// they send.
//
// UI thread only. Other threads never read the tree: the message queue
// checks posts against a handle set of its own, which the tree keeps up to
// date through Events.
//
// What the other parts must hear of the tree's changes goes out through
// Events (WindowSystem implements it): a handle made or gone, a window about
// to be destroyed or forgotten, the last top-level window gone, and parts of
// windows that need painting.
//
// Failure: a destroyed or never-made handle makes a call fail (false / null)
// without effect; a window the backend refuses is not made.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/window/BackendSlot.h"
#include "platform/window/WinApi.h"

namespace plat {

struct Window {
    HWND hwnd = nullptr;
    std::string className;
    WNDPROC proc = nullptr;
    std::string text;
    DWORD style = 0;
    DWORD exStyle = 0;
    HWND parent = nullptr;       // child windows only
    HWND owner = nullptr;        // top-level windows only
    std::vector<HWND> children;  // creation order: first is topmost and first in tab order
    RECT rect{};                 // outer rectangle: screen for a top-level, parent client for a child
    FrameExtents frame;          // top-level only
    int id = 0;
    LONG_PTR userData = 0;
    std::map<int, LONG_PTR> extra;  // dialog words and other indexed longs
    int classBackground = 0;        // COLOR_ index + 1, or 0
    bool visible = false;
    bool enabled = true;
    bool minimized = false;
    bool destroying = false;
    HICON iconBig = nullptr;
    HICON iconSmall = nullptr;
    bool isTopLevel() const { return parent == nullptr; }
};

class WindowTree {
public:
    // Called on the UI thread, from inside the tree's own calls.
    class Events {
    public:
        virtual ~Events() = default;
        // The handle exists (before the window's first message) / is no
        // window any more.
        virtual void handleAdded(HWND hwnd) = 0;
        virtual void handleRemoved(HWND hwnd) = 0;
        // Before WM_DESTROY: the window still answers messages.
        virtual void destroying(HWND hwnd) = 0;
        // After WM_NCDESTROY: drop whatever is held for the window (timers,
        // device contexts, menus, the capture) without telling it. A
        // top-level window's surface still exists.
        virtual void forgetting(HWND hwnd) = 0;
        virtual void lastTopLevelGone() = 0;
        // A part of hwnd's client area (null: all of it) must be painted.
        virtual void needsPaint(HWND hwnd, const RECT* clientRect, bool erase) = 0;
    };

    WindowTree(BackendSlot& screen, Events& events);
    WindowTree(const WindowTree&) = delete;
    WindowTree& operator=(const WindowTree&) = delete;

    // Destroys every window; classes and hooks stay.
    void clear();

    // ---- windows ---------------------------------------------------------------
    Window* find(HWND hwnd);
    const Window* find(HWND hwnd) const;
    bool registerClass(const WNDCLASSA& wc);  // re-registering a name replaces it
    HWND create(DWORD exStyle, const std::string& className, const std::string& name, DWORD style, int x, int y, int w,
                int h, HWND parent, int id, void* param);
    bool destroy(HWND hwnd);
    bool setProc(HWND hwnd, WNDPROC proc, WNDPROC* old);
    LRESULT send(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    RECT windowRectScreen(const Window& w) const;
    RECT clientRectScreen(const Window& w) const;
    HWND topLevelOf(HWND hwnd) const;
    const std::vector<HWND>& topLevels() const { return m_topLevels; }  // bottom first
    bool isChild(HWND parent, HWND hwnd) const;                         // any depth
    // hwnd (live or not) and its descendants, parents before children.
    std::vector<HWND> family(HWND hwnd) const;
    bool move(HWND hwnd, int x, int y, int w, int h, bool repaint, bool keepPos, bool keepSize);
    bool show(HWND hwnd, int cmd);
    bool enable(HWND hwnd, bool enable);
    bool isEffectivelyVisible(const Window& w) const;
    // Changes whenever a window comes or goes, or is shown or hidden: what
    // is effectively visible may have changed only when this has.
    std::uint64_t shape() const { return m_shape; }
    // Changes whenever a window moves or changes size: a client position
    // reckoned before from a screen point may be stale.
    std::uint64_t geometry() const { return m_geometry; }
    bool isEffectivelyEnabled(const Window& w) const;
    void setText(HWND hwnd, const std::string& text);
    void setIcon(HWND hwnd, bool big, HICON icon);

    // ---- what the screen reports -------------------------------------------------
    // False for a handle that is no window.
    bool noteMinimized(HWND hwnd, bool minimized);
    // The window manager moved a window: its client area's origin is now here.
    void noteMoved(HWND hwnd, POINT clientOrigin);
    // The window manager framed a top-level anew: the client area stays put,
    // unless the frame would now leave the work area's top or left edge
    // that the window was inside of before.
    void noteFrame(HWND hwnd, const FrameExtents& frame);

    // ---- focus and activation -----------------------------------------------------
    HWND setFocus(HWND hwnd);
    HWND focus() const { return m_focus; }
    // Null makes the program inactive: no window of it is active (another
    // program's is, or none at all).
    HWND setActive(HWND hwnd);
    HWND active() const { return m_active; }
    // The topmost shown, enabled top-level window that owner owns (its
    // modal dialog), menus left out; null for none.
    HWND enabledPopupOf(HWND owner) const;

    // ---- creation hooks (SetWindowsHookExA(WH_CBT)) -----------------------------------
    HHOOK addCreateHook(HOOKPROC proc);
    bool removeCreateHook(HHOOK hook);
    // Calls the hook after `hook` in the chain (null: the newest hook).
    LRESULT callCreateHook(HHOOK after, int code, WPARAM wp, LPARAM lp);

private:
    struct CreateHook {
        HHOOK handle;
        HOOKPROC proc;
    };

    // Whether the flag is set on w and on every parent up to its top level.
    bool selfAndAncestors(const Window& w, bool Window::*flag) const;
    void destroyTree(HWND hwnd);
    void forget(HWND hwnd);
    void eraseWindow(HWND hwnd);
    // A top-level window leaves the screen: the parts of the other top-level
    // windows it covered are to be painted again. An X server without a
    // compositor says so itself; a compositor keeps their pixels and says
    // nothing, and whatever a window does when it paints (steering is armed
    // there) must not depend on which of the two runs.
    void uncoverTopLevels(const Window& gone);
    // Sends msg to every top-level window, bottom first.
    void tellTopLevels(UINT msg, WPARAM wp);

    BackendSlot& m_screen;
    Events& m_events;
    std::map<std::uintptr_t, std::unique_ptr<Window>> m_windows;
    std::vector<HWND> m_topLevels;  // bottom first
    std::uint64_t m_shape = 0;
    std::uint64_t m_geometry = 0;
    std::map<std::string, WNDCLASSA> m_classes;
    std::map<std::string, std::string> m_classNames;  // storage for class name strings
    std::uintptr_t m_nextHandle = 0x10000;
    HWND m_focus = nullptr;
    HWND m_active = nullptr;
    std::vector<CreateHook> m_createHooks;  // newest first
    std::uintptr_t m_nextHook = 0x30000;
};

}  // namespace plat
