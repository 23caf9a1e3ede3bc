// A fixture for dialogs of the framework on the in-memory screen: the
// dialog classes, controls and menu runner registered, control hosting on,
// strings from the string table, and a watchdog that ends any modal run a
// failing test left open.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/unit/support/WindowTestSupport.h"

namespace testsupport {

class DialogScreenTest : public MemoryScreenTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // A key pressed and released, queued for the next loop that takes input.
    void key(UINT vk, bool alt = false);
    // Whether the watchdog had to end a modal run: a test whose run should
    // have ended by itself asserts that it did not.
    bool watchdogFired() const { return m_fired; }
    // How long a test may take before the watchdog ends its runs; a test
    // that waits for a device's own deadlines sets it longer before SetUp.
    std::chrono::milliseconds watchdogLimit{5000};

private:
    std::atomic<bool> m_fired{false};
    std::atomic<bool> m_stop{false};
    std::thread m_watchdog;
};

}  // namespace testsupport
