// Shared fixture for tests on the in-memory screen: a fresh window system
// with a MemoryBackend, and a window class whose procedure records what it
// receives.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/display/memory/MemoryBackend.h"
#include "platform/window/WinApi.h"
#include "platform/window/WindowSystem.h"

namespace testsupport {

struct Seen {
    HWND hwnd;
    UINT msg;
    WPARAM wp;
    LPARAM lp;
};

// Messages seen by windows of the class "Recorder", in order.
std::vector<Seen>& seen();
// Per-window overrides: called before recording; return true to skip
// default processing and answer *result.
using Override = std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT*)>;
std::map<HWND, Override>& overrides();
LRESULT RecorderProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

class MemoryScreenTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // The screen's scale the fixture starts the window system at.
    virtual int screenScale() const { return 1; }

    // A top-level "Recorder" window with a caption (frame 3/22/3/3).
    HWND makeTopLevel(int x, int y, int w, int h, DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE);
    HWND makeChild(HWND parent, int x, int y, int w, int h, int id = 100);
    // Takes and dispatches messages until none is left (paint and timers
    // included); answers how many were dispatched.
    int drain(int limit = 1000);
    std::vector<UINT> messagesFor(HWND hwnd) const;

    plat::MemoryBackend* screen = nullptr;
};

}  // namespace testsupport
