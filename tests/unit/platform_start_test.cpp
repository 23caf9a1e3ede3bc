// The one start-up: nothing opens a screen before plat::Start, Start installs
// the backend it is given and the window classes, and Stop takes it all down.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/Platform.h"
#include "platform/display/memory/MemoryBackend.h"
#include "platform/gdi/Gdi.h"
#include "platform/resource/IconResource.h"
#include "platform/window/WinApi.h"
#include "res/Resources.h"
#include "res/resource.h"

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
    testing::internal::CaptureStderr();
    HWND w = CreateWindowExA(0, "StartProbe", "p", WS_POPUP | WS_VISIBLE, 0, 0, 40, 20, nullptr, nullptr, nullptr,
                             nullptr);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(w, nullptr);
    EXPECT_NE(said.find("not started"), std::string::npos) << said;
    EXPECT_FALSE(plat::IsStarted());
}

TEST(PlatformStart, StartInstallsTheBackendAndTheWindowClassesAndStopUndoesIt) {
    std::string error;
    EXPECT_FALSE(plat::Start(nullptr, &error));
    EXPECT_NE(error, "");
    EXPECT_FALSE(plat::IsStarted());

    auto owned = std::make_unique<plat::MemoryBackend>(SIZE{800, 600});
    plat::MemoryBackend* screen = owned.get();
    ASSERT_TRUE(plat::Start(std::move(owned), &error)) << error;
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

}  // namespace
