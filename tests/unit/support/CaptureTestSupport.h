// Capture windows on the in-memory screen with lavfi drivers: a fixture that
// sets driver 0's device setting per test, pumps the queue until a condition
// holds, and reads a window's pixels back.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/unit/support/WindowTestSupport.h"
#include "platform/capture/Capture.h"

namespace testsupport {

class CaptureScreenTest : public MemoryScreenTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Driver 0's device setting for the rest of the test.
    void useDriver(const std::string& setting);
    // Dispatches messages until pred holds; false when the deadline passed.
    bool pumpUntil(const std::function<bool()>& pred, std::chrono::seconds limit = std::chrono::seconds(15));
    // The pixel (x, y) of a child window's client area, 0x00RRGGBB, read
    // from its top-level's surface; at a scale, (x, y) counts the surface's
    // own pixels from the child's origin.
    std::uint32_t pixelOf(HWND hwnd, int x, int y) const;
    // True when every pixel of the w x h area at the child's origin is p.
    bool areaIs(HWND hwnd, int w, int h, std::uint32_t p) const;
};

// Takes the start line that names the devices ("pelmora: mount on ...",
// "pelmora: mount not chosen: ...", "pelmora: no mount line, ...") off the
// front of *err: answers it without
// its newline, or empty when *err does not begin with one.
std::string TakeStartLine(std::string* err);

// The 0x00RRGGBB pixel at (x, y) counted from the top of a 24-bit bottom-up
// picture.
std::uint32_t dibPixel(const std::uint8_t* bits, int width, int height, int x, int y);

}  // namespace testsupport
