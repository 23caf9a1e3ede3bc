// The one start-up: nothing opens a screen before plat::Start, Start installs
// the backend it is given and the window classes, and Stop takes it all down.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include "platform/PlatformTesting.h"
#include "platform/display/memory/MemoryBackend.h"
#include "platform/gdi/Gdi.h"
#include "platform/resource/IconResource.h"
#include "platform/window/WinApi.h"
#include "res/Resources.h"
#include "res/resource.h"
#include "tests/unit/support/StderrCapture.h"

namespace {

HWND makeButton() {
    return CreateWindowExA(0, "Button", "b", WS_POPUP | WS_VISIBLE, 0, 0, 40, 20, nullptr, nullptr, nullptr, nullptr);
}

TEST(PlatformStart, BeforeStartCallsFailOrAnswerWithoutOpeningAScreen) {
    plat::Stop();
    ASSERT_FALSE(plat::IsStarted());
    // What a dialog's constructor asks for (an icon at the system's size)
    // works without a screen.
    RegisterProgramResources();
    EXPECT_EQ(GetSystemMetrics(SM_CXICON), 32);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 0);
    HICON icon = plat::LoadIconResource(IDR_MAINFRAME, GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON));
    EXPECT_NE(icon, nullptr);
    DestroyIcon(icon);
    // A window needs a started platform.
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "StartProbe";
    ASSERT_TRUE(RegisterClassA(&wc));
    testsupport::CaptureStderr();
    HWND w =
        CreateWindowExA(0, "StartProbe", "p", WS_POPUP | WS_VISIBLE, 0, 0, 40, 20, nullptr, nullptr, nullptr, nullptr);
    const std::string said = testsupport::CapturedStderr();
    EXPECT_EQ(w, nullptr);
    EXPECT_NE(said.find("not started"), std::string::npos) << said;
    EXPECT_FALSE(plat::IsStarted());
}

TEST(PlatformStart, StartInstallsTheBackendAndTheWindowClassesAndStopUndoesIt) {
    std::string error;
    EXPECT_FALSE(plat::StartOn(nullptr, &error));
    EXPECT_EQ(error, "cannot open the display: no backend");
    EXPECT_FALSE(plat::IsStarted());

    auto owned = std::make_unique<plat::MemoryBackend>(SIZE{800, 600});
    plat::MemoryBackend* screen = owned.get();
    ASSERT_TRUE(plat::StartOn(std::move(owned), &error)) << error;
    EXPECT_TRUE(plat::IsStarted());
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 800);
    HWND b = makeButton();
    ASSERT_NE(b, nullptr) << "the standard controls are registered by Start";
    EXPECT_TRUE(screen->isShown(b));

    plat::Stop();
    EXPECT_FALSE(plat::IsStarted());
    EXPECT_FALSE(IsWindow(b));
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 0);
}

void (*actionOf(int sig))(int) {
    struct sigaction sa {};
    sigaction(sig, nullptr, &sa);
    return sa.sa_handler;
}

// The signals are the start-up's: caught while it runs, given back after
// the display is released, and a broken pipe is a write's failure.
TEST(PlatformStart, StartCatchesTheStopSignalsAndIgnoresBrokenPipesUntilStop) {
    for (int s : {SIGINT, SIGTERM, SIGHUP}) ::signal(s, SIG_DFL);
    std::string error;
    ASSERT_TRUE(plat::StartOn(std::make_unique<plat::MemoryBackend>(SIZE{320, 200}), &error)) << error;
    for (int s : {SIGINT, SIGTERM, SIGHUP}) EXPECT_NE(actionOf(s), SIG_DFL) << strsignal(s) << " is not caught";
    EXPECT_EQ(actionOf(SIGPIPE), SIG_IGN);
    plat::Stop();
    for (int s : {SIGINT, SIGTERM, SIGHUP}) EXPECT_EQ(actionOf(s), SIG_DFL) << strsignal(s) << " was not given back";
    EXPECT_EQ(actionOf(SIGPIPE), SIG_IGN) << "ignored for the rest of the process";
}

// With no backend handed in, Start opens the screen DISPLAY names, and says
// in one sentence when there is none; nothing stays started.
TEST(PlatformStart, WithoutADisplayStartSaysSoAndLeavesNothingStarted) {
    const char* old = ::getenv("DISPLAY");
    const std::string saved = old ? old : "";
    ::setenv("DISPLAY", ":65000", 1);  // nobody serves it
    std::string error;
    EXPECT_FALSE(plat::Start(&error));
    if (old)
        ::setenv("DISPLAY", saved.c_str(), 1);
    else
        ::unsetenv("DISPLAY");
    EXPECT_EQ(error.rfind("cannot open the display: ", 0), 0u) << error;
    EXPECT_NE(error.find("DISPLAY"), std::string::npos) << error;
    EXPECT_FALSE(plat::IsStarted());
    EXPECT_EQ(actionOf(SIGTERM), SIG_DFL) << "the signals were given back";
}

// The session's own bus is left as it is; without one, the start names a
// bus that does not exist, so nothing launches a bus of its own for the
// display (a launch that can hang the start before any window).
TEST(PlatformStart, NoSessionBusIsLaunchedWhereTheSessionHasNone) {
    const char* old = ::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string saved = old ? old : "";
    for (const char* given : {"unix:path=/run/user/4242/bus", "", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(given ? given : "(unset)");
        if (given)
            ::setenv("DBUS_SESSION_BUS_ADDRESS", given, 1);
        else
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        std::string error;
        ASSERT_TRUE(plat::StartOn(std::make_unique<plat::MemoryBackend>(SIZE{320, 200}), &error)) << error;
        const char* now = ::getenv("DBUS_SESSION_BUS_ADDRESS");
        ASSERT_NE(now, nullptr);
        EXPECT_STREQ(now, given && *given ? given : "disabled:");
        plat::Stop();
    }
    if (old)
        ::setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
    else
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace
