// The per-window state plumbing the standard controls share.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "platform/window/WinApi.h"

namespace plat {

// One state object T per window of a control class, made on the window's
// first message and dropped after WM_NCDESTROY. A control may be destroyed
// from inside one of its own handlers (a click whose notification ends the
// dialog), so a dead object is kept until the outermost call into the class
// has returned: code still on the stack never touches freed memory.
template <class T>
class ControlInstances {
public:
    static LRESULT dispatch(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
        auto& live = liveMap();
        auto it = live.find(hwnd);
        if (it == live.end()) {
            if (!IsWindow(hwnd) || msg == WM_NCDESTROY) return DefWindowProcA(hwnd, msg, wp, lp);
            it = live.emplace(hwnd, std::make_unique<T>(hwnd)).first;
        }
        T* self = it->second.get();
        Depth guard;
        LRESULT r = self->handle(msg, wp, lp);
        if (msg == WM_NCDESTROY) retire(hwnd);
        return r;
    }
    static T* find(HWND hwnd) {
        auto it = liveMap().find(hwnd);
        return it == liveMap().end() ? nullptr : it->second.get();
    }
    static std::size_t liveCount() { return liveMap().size(); }

private:
    struct Depth {
        Depth() { ++depth(); }
        ~Depth() {
            if (--depth() == 0) graveyard().clear();
        }
    };
    static void retire(HWND hwnd) {
        auto it = liveMap().find(hwnd);
        if (it == liveMap().end()) return;
        graveyard().push_back(std::move(it->second));
        liveMap().erase(it);
    }
    static std::map<HWND, std::unique_ptr<T>>& liveMap() {
        static std::map<HWND, std::unique_ptr<T>> m;
        return m;
    }
    static std::vector<std::unique_ptr<T>>& graveyard() {
        static std::vector<std::unique_ptr<T>> g;
        return g;
    }
    static int& depth() {
        static int d = 0;
        return d;
    }
};

}  // namespace plat
