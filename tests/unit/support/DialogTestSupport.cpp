#include "tests/unit/support/DialogTestSupport.h"

#include "tests/support/Patience.h"

#include "framework/CString.h"
#include "framework/FailureReport.h"
#include "platform/hosting/HostedControl.h"
#include "platform/resource/ResourceRegistry.h"
#include "platform/resource/ResourceStringTable.h"

namespace testsupport {

namespace {
// The tests read the program's own (Chinese) texts whatever the locale of
// the shell that runs them; the tests of the language choice set it back.
const bool g_chineseResources = (plat::SetUiLanguage(LANG_CHINESE_PRC), true);
}  // namespace

void DialogScreenTest::SetUp() {
    MemoryScreenTest::SetUp();
    // What an earlier test (or an earlier repeat) reported is not this one's.
    FailureReport::Global().Forget();
    plat::EnableControlHosting(true);
    CString::SetStringLoader(&plat::LoadStringUtf8);
    m_stop = false;
    m_fired = false;
    const int ticks = static_cast<int>(Patient(watchdogLimit) / std::chrono::milliseconds(10));
    m_watchdog = std::thread([this, ticks] {
        // After the limit every later run is ended too, so a test whose runs
        // never end fails instead of hanging.
        for (int i = 0; !m_stop; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (i >= ticks && !m_stop) {
                m_fired = true;
                PostQuitMessage(99);
            }
        }
    });
}

void DialogScreenTest::TearDown() {
    m_stop = true;
    m_watchdog.join();
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
    MemoryScreenTest::TearDown();
}

void DialogScreenTest::key(UINT vk, bool alt) {
    screen->injectKey(vk, true, false, alt);
    screen->injectKey(vk, false, false, alt);
}

}  // namespace testsupport
