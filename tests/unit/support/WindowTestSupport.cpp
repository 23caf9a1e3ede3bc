/*
 * Starts a window system on an in-memory screen for each test and records what its "Recorder"
 * windows receive. Messages reach RecorderProc directly or through drain(), and the record and the
 * overrides are process-wide, so SetUp empties both before a window exists.
 */
#include "tests/unit/support/WindowTestSupport.h"

#include <string>

#include "platform/PlatformTesting.h"

namespace testsupport {

std::vector<Seen>& seen() {
    static std::vector<Seen> s;
    return s;
}

std::map<HWND, Override>& overrides() {
    static std::map<HWND, Override> o;
    return o;
}

// The message is recorded first, so it shows in seen() even when an override answers it and
// default processing is skipped.
LRESULT RecorderProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    seen().push_back(Seen{hwnd, msg, wp, lp});
    auto it = overrides().find(hwnd);
    LRESULT result = 0;
    if (it != overrides().end() && it->second(hwnd, msg, wp, lp, &result)) return result;
    return DefWindowProcA(hwnd, msg, wp, lp);
}

void MemoryScreenTest::SetUp() {
    auto backend = std::make_unique<plat::MemoryBackend>(SIZE{1024, 768}, screenScale());
    // Ownership moves to the window system on the next lines; this plain pointer is for injecting
    // input and reading pixels, and TearDown clears it after Stop().
    screen = backend.get();
    std::string error;
    ASSERT_TRUE(plat::StartOn(std::move(backend), &error)) << error;
    seen().clear();
    overrides().clear();
    WNDCLASSA wc{};
    wc.lpfnWndProc = RecorderProc;
    wc.lpszClassName = "Recorder";
    wc.hbrBackground = COLOR_3DFACE + 1;
    RegisterClassA(&wc);
}

void MemoryScreenTest::TearDown() {
    plat::Stop();
    screen = nullptr;
    overrides().clear();
}

HWND MemoryScreenTest::makeTopLevel(int x, int y, int w, int h, DWORD style) {
    return CreateWindowExA(0, "Recorder", "test", style, x, y, w, h, nullptr, nullptr, nullptr, nullptr);
}

HWND MemoryScreenTest::makeChild(HWND parent, int x, int y, int w, int h, int id) {
    return CreateWindowExA(0, "Recorder", "", WS_CHILD | WS_VISIBLE, x, y, w, h, parent,
                           reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(id)), nullptr, nullptr);
}

// WM_QUIT ends the loop, taken from the queue but neither dispatched nor counted. The limit stops
// windows that keep causing new messages from holding the test for ever.
int MemoryScreenTest::drain(int limit) {
    MSG m;
    int n = 0;
    while (n < limit && PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (m.message == WM_QUIT) break;
        TranslateMessage(&m);
        DispatchMessageA(&m);
        ++n;
    }
    return n;
}

std::vector<UINT> MemoryScreenTest::messagesFor(HWND hwnd) const {
    std::vector<UINT> out;
    for (const Seen& s : seen())
        if (s.hwnd == hwnd) out.push_back(s.msg);
    return out;
}

}  // namespace testsupport
