// The program's main dialog, About box and application class on the
// in-memory screen.
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <map>
#include <stdexcept>
#include <thread>

#include "tests/unit/support/DialogTestSupport.h"
#include "tests/support/Patience.h"
#include "tests/support/PtySupport.h"
#include "framework/FailureReport.h"
#include "app/PelmoraApp.h"
#include "dialog/PelmoraDlg.h"
#include "platform/PlatformTesting.h"
#include "platform/hosting/HostedControl.h"
#include "platform/window/DialogManager.h"
#include "platform/controls/PopupMenu.h"
#include "platform/resource/ResourceRegistry.h"
#include "platform/resource/IconResource.h"
#include "platform/resource/ResourceStringTable.h"
#include "platform/signal/StopSignals.h"
#include "platform/status/DeviceStatus.h"
#include "platform/controls/Controls.h"
#include "platform/window/WindowSystem.h"
#include "res/Resources.h"
#include "tests/unit/support/StderrCapture.h"

namespace {

// The message that runs a test's body from inside the modal loop, once the
// dialog is shown.
constexpr UINT WM_PROBE_IN_LOOP = WM_USER + 0x307;

// Lets a test look inside the dialog through its real message path.
class CProbeDlg : public CPelmoraDlg {
public:
    std::function<void(CProbeDlg&)> beforeInit;
    std::function<void(CProbeDlg&)> onInit;
    std::function<void(CProbeDlg&)> inLoop;
    BOOL OnInitDialog() override {
        if (beforeInit) beforeInit(*this);
        BOOL r = CPelmoraDlg::OnInitDialog();
        if (onInit) onInit(*this);
        if (inLoop) ::PostMessageA(m_hWnd, WM_PROBE_IN_LOOP, 0, 0);
        return r;
    }
    LRESULT WindowProc(UINT message, WPARAM wp, LPARAM lp) override {
        if (message == WM_PROBE_IN_LOOP && inLoop) {
            inLoop(*this);
            return 0;
        }
        return CPelmoraDlg::WindowProc(message, wp, lp);
    }
    HICON icon() const { return m_hIcon; }
    CVedioModule& video() { return m_video; }
    bool videoBeforeIcon() const {
        return reinterpret_cast<const char*>(&m_video) < reinterpret_cast<const char*>(&m_hIcon);
    }
    int steeringArms() const { return m_nSteeringArms; }
    bool ended() const { return m_bModalDone; }
};

class AppDialog : public testsupport::DialogScreenTest {
protected:
    void SetUp() override {
        DialogScreenTest::SetUp();
        RegisterProgramResources();
    }
    // Runs the dialog with `body` called from its initialisation, then ends it.
    void runWith(std::function<void(CProbeDlg&)> body) {
        CProbeDlg dlg;
        app.m_pMainWnd = &dlg;
        dlg.onInit = [&](CProbeDlg& d) {
            body(d);
            ::PostMessageA(d.m_hWnd, WM_COMMAND, IDCANCEL, 0);
        };
        testsupport::CaptureStderr();
        dlg.DoModal();
        testsupport::CapturedStderr();
    }
    // Runs `body` from inside the modal loop of the shown dialog, then ends
    // the run with Cancel; answers what DoModal answered.
    INT_PTR runInLoop(std::function<void(CProbeDlg&)> body) {
        CProbeDlg dlg;
        app.m_pMainWnd = &dlg;
        dlg.inLoop = [&](CProbeDlg& d) {
            body(d);
            ::PostMessageA(d.m_hWnd, WM_COMMAND, IDCANCEL, 0);
        };
        testsupport::CaptureStderr();
        INT_PTR result = dlg.DoModal();
        testsupport::CapturedStderr();
        EXPECT_FALSE(watchdogFired()) << "the run ended only on the watchdog";
        return result;
    }
    CWinApp app;  // the main dialog loads its icon through the application
};

// The icon's top-left corner as drawn: the first column and row that differ
// from the erased background.
POINT inkOrigin(const plat::Surface& s, int w, int h) {
    std::uint32_t bg = s.pixel(w - 1, h - 1);
    POINT p{-1, -1};
    for (int x = 0; x < w && p.x < 0; ++x)
        for (int y = 0; y < h; ++y)
            if (s.pixel(x, y) != bg) {
                p.x = x;
                break;
            }
    for (int y = 0; y < h && p.y < 0; ++y)
        for (int x = 0; x < w; ++x)
            if (s.pixel(x, y) != bg) {
                p.y = y;
                break;
            }
    return p;
}

struct IconCase {
    int clientWidth;
    int clientHeight;
    int x;
    int y;
};

TEST_F(AppDialog, TheMinimisedPaintCentresTheIconWithTruncatingDivision) {
    // Where the icon's own first ink lies inside its 32 x 32 cell.
    HICON icon = plat::LoadIconResource(IDR_MAINFRAME, 32, 32);
    ASSERT_NE(icon, nullptr);
    plat::Surface probe = plat::Surface::owning(40, 40);
    probe.fillRect(RECT{0, 0, 40, 40}, 0xD4D0C8);
    HDC pdc = plat::CreateSurfaceDC(&probe, POINT{0, 0}, RECT{0, 0, 40, 40});
    DrawIcon(pdc, 0, 0, icon);
    plat::DeleteSurfaceDC(pdc);
    POINT own = inkOrigin(probe, 40, 40);
    ASSERT_GE(own.x, 0);

    const IconCase cases[] = {{36, 36, 2, 2}, {31, 31, 0, 0}, {30, 30, 0, 0}, {36, 31, 2, 0}};
    for (const auto& k : cases) {
        POINT got{-9, -9};
        runWith([&](CProbeDlg& d) {
            RECT wr, cr;
            ::GetWindowRect(d.m_hWnd, &wr);
            ::GetClientRect(d.m_hWnd, &cr);
            int fw = (wr.right - wr.left) - cr.right, fh = (wr.bottom - wr.top) - cr.bottom;
            ::MoveWindow(d.m_hWnd, wr.left, wr.top, k.clientWidth + fw, k.clientHeight + fh, TRUE);
            ::ShowWindow(d.m_hWnd, SW_MINIMIZE);
            ASSERT_TRUE(d.IsIconic());
            ::UpdateWindow(d.m_hWnd);
            plat::Surface* s = screen->surface(d.m_hWnd);
            POINT ink = inkOrigin(*s, k.clientWidth, k.clientHeight);
            got = POINT{ink.x - own.x, ink.y - own.y};
        });
        // Ink that starts at the edge may be the icon cut off: only
        // positions >= 0 can be told apart from their ink.
        EXPECT_EQ(got.x, k.x) << "client width " << k.clientWidth;
        EXPECT_EQ(got.y, k.y) << "client height " << k.clientHeight;
    }
}

TEST_F(AppDialog, TheMainDialogHasItsGeometryTitleIconAndButton) {
    RECT client{};
    RECT button{};
    POINT origin{0, 0};
    std::string title, text;
    bool hasIcon = false;
    HICON small = nullptr, big = nullptr, drag = nullptr, own = nullptr;
    HICON otherIcon = plat::LoadIconResource(IDR_MAINFRAME, 16, 16);
    ASSERT_NE(otherIcon, nullptr);
    runWith([&](CProbeDlg& d) {
        ::GetClientRect(d.m_hWnd, &client);
        HWND b = ::GetDlgItem(d.m_hWnd, IDC_STEER_BUTTON);
        ::GetWindowRect(b, &button);
        ::ClientToScreen(d.m_hWnd, &origin);
        title = d.GetWindowText().GetString();
        char buf[64];
        ::GetWindowTextA(b, buf, sizeof buf);
        text = buf;
        hasIcon = screen->hasIcon(d.m_hWnd);
        big = reinterpret_cast<HICON>(::SendMessageA(d.m_hWnd, WM_GETICON, ICON_BIG, 0));
        small = reinterpret_cast<HICON>(::SendMessageA(d.m_hWnd, WM_GETICON, ICON_SMALL, 0));
        own = d.icon();
        // Default processing would answer the big icon: make it another one.
        ::SendMessageA(d.m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(otherIcon));
        drag = reinterpret_cast<HICON>(::SendMessageA(d.m_hWnd, WM_QUERYDRAGICON, 0, 0));
    });
    EXPECT_EQ(client.right, 647);
    EXPECT_EQ(client.bottom, 590);
    EXPECT_EQ(button.top - origin.y, 498);
    EXPECT_EQ(button.left - origin.x, 324);
    EXPECT_EQ(title, "Pelmora");
    EXPECT_EQ(text, "回车进行摄向头控制");
    ASSERT_NE(own, nullptr);
    EXPECT_TRUE(hasIcon);
    EXPECT_EQ(big, own);
    EXPECT_EQ(small, own);
    ASSERT_NE(otherIcon, own);
    EXPECT_EQ(drag, own) << "the drag cursor is icon 128, whatever the big icon is";
}

struct SystemMenuCase {
    const char* what;
    bool string101;      // the About entry's text is in the string table
    bool hasSystemMenu;  // the window has a system menu at all
    bool aboutAdded;     // a separator, the About entry, Save picture, Record and Pause steering come last
};

TEST_F(AppDialog, TheAboutEntryIsAddedToTheSystemMenuOnlyWithItsString) {
    const SystemMenuCase cases[] = {
        {"string present", true, true, true},
        {"string absent", false, true, false},
        {"no system menu", true, false, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        if (k.string101)
            CString::SetStringLoader(&plat::LoadStringUtf8);
        else
            CString::SetStringLoader([](unsigned) { return std::string(); });
        bool hadMenu = false;
        std::vector<plat::MenuItem> items, fresh;
        CProbeDlg dlg;
        app.m_pMainWnd = &dlg;
        dlg.beforeInit = [&](CProbeDlg& d) {
            if (k.hasSystemMenu) return;
            LONG_PTR style = ::GetWindowLongPtrA(d.m_hWnd, GWL_STYLE);
            ::SetWindowLongPtrA(d.m_hWnd, GWL_STYLE, style & ~static_cast<LONG_PTR>(WS_SYSMENU));
        };
        dlg.onInit = [&](CProbeDlg& d) {
            HMENU m = ::GetSystemMenu(d.m_hWnd, FALSE);
            hadMenu = m != nullptr;
            if (m) {
                items = plat::WindowSystem::instance().menus().find(m)->items;
                ::GetSystemMenu(d.m_hWnd, TRUE);  // a fresh system menu: what the window system itself offers
                fresh = plat::WindowSystem::instance().menus().find(::GetSystemMenu(d.m_hWnd, FALSE))->items;
            }
            ::PostMessageA(d.m_hWnd, WM_COMMAND, IDCANCEL, 0);
        };
        testsupport::CaptureStderr();
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
        testsupport::CapturedStderr();
        EXPECT_EQ(hadMenu, k.hasSystemMenu);
        if (!hadMenu) continue;
        std::vector<plat::MenuItem> want = fresh;
        if (k.aboutAdded) {
            want.push_back(plat::MenuItem{MF_SEPARATOR, 0, ""});
            want.push_back(plat::MenuItem{MF_STRING, ABOUT_COMMAND_ID, "关于 Pelmora(&A)..."});
            want.push_back(plat::MenuItem{MF_STRING, SAVE_PICTURE_COMMAND_ID, "保存图片(&S)"});
            want.push_back(plat::MenuItem{MF_STRING, RECORD_COMMAND_ID, "录像(&R)"});
            want.push_back(plat::MenuItem{MF_STRING, PAUSE_STEERING_COMMAND_ID, "暂停操纵(&T)"});
            want.push_back(plat::MenuItem{MF_STRING, DEVICES_COMMAND_ID, "设备(&D)…"});
        }
        ASSERT_EQ(items.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(items[i].flags, want[i].flags) << "item " << i;
            EXPECT_EQ(items[i].id, want[i].id) << "item " << i;
            EXPECT_EQ(items[i].text, want[i].text) << "item " << i;
        }
    }
}

// Records the system commands that reach default processing.
struct DefaultSysCommands {
    static std::vector<std::pair<WPARAM, LPARAM>>& seen() {
        static std::vector<std::pair<WPARAM, LPARAM>> s;
        return s;
    }
    static LRESULT proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
        if (msg == WM_SYSCOMMAND) {
            seen().push_back({wp, lp});
            return 0;
        }
        return DefDlgProcA(h, msg, wp, lp);
    }
};

class CSysProbeDlg : public CProbeDlg {
public:
    BOOL OnInitDialog() override {
        // Default processing of this window now lands in the recorder.
        m_pfnSuper = &DefaultSysCommands::proc;
        return CProbeDlg::OnInitDialog();
    }
};

// Counts the top-level windows made with a given title.
class CountingScreen : public plat::MemoryBackend {
public:
    std::map<std::string, int> made;
    bool createTopLevel(HWND h, const plat::TopLevelDesc& d) override {
        ++made[d.titleUtf8];
        return MemoryBackend::createTopLevel(h, d);
    }
};

TEST_F(AppDialog, SystemCommandsOpenTheAboutBoxOrReachDefaultProcessingUnchanged) {
    struct Case {
        WPARAM id;
        const char* opens;  // the title of the box it opens, or null
    };
    const char* const about = "关于 Pelmora";
    const char* const devices = "设备";
    const Case cases[] = {{0x0010, about},   {0x0011, about},   {0x001F, about},     {0x0020, nullptr},
                          {0x0060, devices}, {0x006F, devices}, {SC_CLOSE, nullptr}, {SC_MOVE, nullptr}};
    for (const auto& k : cases) {
        auto counting = std::make_unique<CountingScreen>();
        CountingScreen* counter = counting.get();
        plat::WindowSystem::instance().reset();
        plat::WindowSystem::instance().setBackend(std::move(counting));
        screen = counter;
        DefaultSysCommands::seen().clear();
        CSysProbeDlg dlg;
        dlg.onInit = [&](CProbeDlg& d) {
            key(VK_ESCAPE);  // for the box, should one open
            ::SendMessageA(d.m_hWnd, WM_SYSCOMMAND, k.id, 0x12345678);
            ::PostMessageA(d.m_hWnd, WM_COMMAND, IDCANCEL, 0);
        };
        testsupport::CaptureStderr();
        dlg.DoModal();
        testsupport::CapturedStderr();
        EXPECT_EQ(counter->made[about], k.opens == about ? 1 : 0) << std::hex << k.id;
        EXPECT_EQ(counter->made[devices], k.opens == devices ? 1 : 0) << std::hex << k.id;
        if (k.opens) {
            EXPECT_TRUE(DefaultSysCommands::seen().empty()) << std::hex << k.id;
        } else {
            ASSERT_EQ(DefaultSysCommands::seen().size(), 1u) << std::hex << k.id;
            EXPECT_EQ(DefaultSysCommands::seen()[0].first, k.id);
            EXPECT_EQ(DefaultSysCommands::seen()[0].second, 0x12345678);
        }
    }
}

class CLookAbout : public CAboutDlg {
public:
    std::function<void(HWND)> look;
    BOOL OnInitDialog() override {
        BOOL r = CAboutDlg::OnInitDialog();
        look(m_hWnd);
        return r;
    }
};

// A stop signal that comes while the About box is up over the main dialog,
// from another thread as a kill would: the box ends as Cancel ends it, then
// the main dialog does, each through its own loop.
TEST_F(AppDialog, AStopSignalEndsTheAboutBoxAndThenTheMainDialogAsCancelWould) {
    plat::StopSignals::resetForTest();
    INT_PTR result = 0, aboutResult = 0;
    bool aboutUp = false, mainEnabledAfter = false;
    std::thread sender;
    {
        // The platform's start-up caught the signals.
        CProbeDlg dlg;
        app.m_pMainWnd = &dlg;
        dlg.inLoop = [&](CProbeDlg& d) {
            CLookAbout about;
            about.look = [&](HWND) {
                aboutUp = true;
                sender = std::thread([] { kill(getpid(), SIGTERM); });
            };
            aboutResult = about.DoModal();
            mainEnabledAfter = ::IsWindowEnabled(d.m_hWnd) != FALSE;
        };
        testsupport::CaptureStderr();
        result = dlg.DoModal();
        testsupport::CapturedStderr();
        if (sender.joinable()) sender.join();
    }
    EXPECT_TRUE(aboutUp);
    EXPECT_EQ(aboutResult, IDCANCEL);
    EXPECT_TRUE(mainEnabledAfter);
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_FALSE(watchdogFired()) << "the run ended only on the watchdog";
    EXPECT_EQ(plat::StopSignals::received(), SIGTERM);
    EXPECT_TRUE(plat::WindowSystem::instance().tree().topLevels().empty());
    plat::StopSignals::resetForTest();
}

TEST_F(AppDialog, TheAboutBoxShowsIconLinesAndOkAndDisablesTheMainDialog) {
    std::vector<std::string> texts;
    bool mainDisabled = false, iconSet = false, mainEnabledAfter = false;
    INT_PTR result = 0;
    runWith([&](CProbeDlg& d) {
        HWND main = d.m_hWnd;
        CLookAbout about;
        about.look = [&](HWND a) {
            for (HWND c = ::GetWindow(a, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
                char buf[128];
                ::GetWindowTextA(c, buf, sizeof buf);
                texts.push_back(buf);
                if (::SendMessageA(c, STM_GETICON, 0, 0)) iconSet = true;
            }
            mainDisabled = !::IsWindowEnabled(main);
        };
        // Queued now, taken by the box's own loop once it is up with the
        // focus on OK.
        key(VK_RETURN);
        result = about.DoModal();
        mainEnabledAfter = ::IsWindowEnabled(main) != FALSE;
    });
    EXPECT_EQ(result, IDOK);
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[1], "Pelmora 1.0 版");
    EXPECT_FALSE(texts[2].empty());
    EXPECT_EQ(texts[3], "确定");
    EXPECT_TRUE(iconSet);
    EXPECT_TRUE(mainDisabled);
    EXPECT_TRUE(mainEnabledAfter);
}

// The same program on a screen at scale 2.
class AppDialogAtScale2 : public AppDialog {
protected:
    int screenScale() const override { return 2; }
};

// The windows keep their logical geometry and are drawn twice as large: the
// main dialog's 647 x 590 client area is 1294 x 1180 pixels on the screen,
// the About box likewise, its icon drawn from the 64-pixel image.
TEST_F(AppDialogAtScale2, TheMainDialogAndTheAboutBoxAreDrawnTwiceAsLarge) {
    RECT client{}, aboutClient{}, iconRect{};
    SIZE surface{}, aboutSurface{};
    int sharp = 0, ink = 0;
    // The box as it stands once it is up.
    auto look = [&](HWND a) {
        ::GetClientRect(a, &aboutClient);
        const plat::Surface* as = screen->surface(a);
        if (!as) return;
        aboutSurface = SIZE{as->width(), as->height()};
        POINT o{0, 0};
        ::ClientToScreen(a, &o);
        for (HWND c = ::GetWindow(a, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
            ::UpdateWindow(c);
            if (!::SendMessageA(c, STM_GETICON, 0, 0)) continue;
            ::GetWindowRect(c, &iconRect);
            iconRect = plat::OffsetR(iconRect, -o.x, -o.y);
        }
        // Within the icon's 64 x 64 pixels: ink, and detail no 2 x 2
        // enlargement of the 32-pixel image has.
        const std::uint32_t face = as->pixel(1, 1);
        for (int y = iconRect.top * 2; y < iconRect.top * 2 + 64; y += 2)
            for (int x = iconRect.left * 2; x < iconRect.left * 2 + 64; x += 2) {
                ink += as->pixel(x, y) != face;
                sharp += as->pixel(x, y) != as->pixel(x + 1, y) || as->pixel(x, y) != as->pixel(x, y + 1);
            }
    };
    runWith([&](CProbeDlg& d) {
        ::GetClientRect(d.m_hWnd, &client);
        const plat::Surface* s = screen->surface(d.m_hWnd);
        ASSERT_NE(s, nullptr);
        surface = SIZE{s->width(), s->height()};
        CLookAbout about;
        about.look = [&](HWND a) {
            d.inLoop = [&, a](CProbeDlg&) {
                look(a);
                ::PostMessageA(a, WM_COMMAND, IDOK, 0);
            };
            ::PostMessageA(d.m_hWnd, WM_PROBE_IN_LOOP, 0, 0);
        };
        about.DoModal();
    });
    EXPECT_EQ(client.right, 647);
    EXPECT_EQ(client.bottom, 590);
    EXPECT_EQ(surface.cx, 1294);
    EXPECT_EQ(surface.cy, 1180);
    EXPECT_EQ(aboutSurface.cx, aboutClient.right * 2);
    EXPECT_EQ(aboutSurface.cy, aboutClient.bottom * 2);
    EXPECT_EQ(plat::RectWidth(iconRect), 32) << "the icon's place is still 32 logical pixels";
    EXPECT_GT(ink, 200);
    EXPECT_GT(sharp, 20);
}

// Icon 128 damaged in the resources, as a bad build or a bit flip would
// leave it.
struct DamagedIconCase {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> damage;
    const char* reason;
};

TEST_F(AppDialog, ADamagedIconIsRefusedOnceAndBothDialogsRunWithoutIt) {
    auto put32 = [](std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
    };
    // The program's file: a directory of six entries (32 x 32 first, right
    // after the directory), each image opening with a 40-byte bitmap header.
    constexpr std::size_t kFirst = 6 + 16 * 6;
    const DamagedIconCase cases[] = {
        {"cut inside the first image", [](std::vector<std::uint8_t>& b) { b.resize(600); },
         "image 1 extends past end of data"},
        {"cut inside the directory", [](std::vector<std::uint8_t>& b) { b.resize(6 + 16 + 5); },
         "icon directory truncated"},
        {"no images", [](std::vector<std::uint8_t>& b) { b.at(4) = 0; }, "no images"},
        {"a cursor, not an icon", [](std::vector<std::uint8_t>& b) { b.at(2) = 2; }, "not an icon"},
        {"first image placed far past the end", [&](std::vector<std::uint8_t>& b) { put32(b, 6 + 12, 0xFFFFFF00u); },
         "image 1 extends past end of data"},
        {"impossible width", [&](std::vector<std::uint8_t>& b) { put32(b, kFirst + 4, 0x7FFFFFFFu); },
         "image 1 has unsupported dimensions"},
        {"negative height", [&](std::vector<std::uint8_t>& b) { put32(b, kFirst + 8, 0xFFFFFFC0u); },
         "image 1 has unsupported dimensions"},
    };
    const auto program = plat::FindResource(RT_GROUP_ICON, IDR_MAINFRAME);
    ASSERT_TRUE(program);
    ASSERT_GT(program->size, kFirst + 40);
    ASSERT_EQ(program->data[4], 6) << "the offsets above fit the program's own file";
    ASSERT_EQ(program->data[6 + 12], kFirst) << "the offsets above fit the program's own file";
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        std::vector<std::uint8_t> bytes = program->toVector();
        k.damage(bytes);
        // An exactly sized copy, so the sanitizer build sees any read past it.
        plat::RegisterResource(RT_GROUP_ICON, IDR_MAINFRAME, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        HICON own = reinterpret_cast<HICON>(1), big = own, drag = own;
        bool painted = false;
        INT_PTR aboutResult = 0;
        LRESULT aboutIcon = 1;
        testsupport::CaptureStderr();  // the dialog loads its icon when it is made
        CProbeDlg dlg;
        app.m_pMainWnd = &dlg;
        dlg.onInit = [&](CProbeDlg& d) {
            own = d.icon();
            big = reinterpret_cast<HICON>(::SendMessageA(d.m_hWnd, WM_GETICON, ICON_BIG, 0));
            drag = reinterpret_cast<HICON>(::SendMessageA(d.m_hWnd, WM_QUERYDRAGICON, 0, 0));
            ::ShowWindow(d.m_hWnd, SW_MINIMIZE);
            ::UpdateWindow(d.m_hWnd);  // the minimised paint draws the icon it has not got
            painted = d.IsIconic() != FALSE;
            ::ShowWindow(d.m_hWnd, SW_RESTORE);
            CLookAbout about;
            about.look = [&](HWND a) {
                for (HWND c = ::GetWindow(a, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT))
                    if (::SendMessageA(c, STM_GETICON, 0, 0)) aboutIcon = 1;
            };
            aboutIcon = 0;
            key(VK_RETURN);
            aboutResult = about.DoModal();
            ::PostMessageA(d.m_hWnd, WM_COMMAND, IDCANCEL, 0);
        };
        const INT_PTR result = dlg.DoModal();
        const HICON later = app.LoadIcon(IDR_MAINFRAME);
        const std::string err = testsupport::CapturedStderr();
        plat::RegisterResource(RT_GROUP_ICON, IDR_MAINFRAME, *program);

        EXPECT_EQ(result, IDCANCEL);
        EXPECT_EQ(own, nullptr);
        EXPECT_EQ(big, nullptr);
        EXPECT_EQ(drag, nullptr);
        EXPECT_TRUE(painted);
        EXPECT_EQ(aboutResult, IDOK);
        EXPECT_EQ(aboutIcon, 0) << "the About box shows no picture";
        EXPECT_EQ(later, nullptr);
        const std::string line = "pelmora: icon 128: ";
        EXPECT_NE(err.find(line), std::string::npos) << err;
        EXPECT_EQ(err.find(line), err.rfind(line)) << "reported once for three loads: " << err;
        EXPECT_NE(err.find(k.reason), std::string::npos) << err;
    }
    EXPECT_NE(app.LoadIcon(IDR_MAINFRAME), nullptr) << "the program's own file loads again";
}

TEST_F(AppDialog, OpeningTheAboutBoxAgainAndAgainMakesNoNewIcons) {
    std::size_t afterFirst = 0, afterLast = 0;
    int opened = 0;
    runWith([&](CProbeDlg&) {
        for (int i = 0; i < 100; ++i) {
            CAboutDlg about;
            key(VK_RETURN);
            if (about.DoModal() == IDOK) ++opened;
            if (i == 0) afterFirst = plat::LiveIconCount();
        }
        afterLast = plat::LiveIconCount();
    });
    EXPECT_EQ(opened, 100);
    EXPECT_GT(afterFirst, 0u);
    EXPECT_EQ(afterLast, afterFirst) << "each About box made its own icon";
}

TEST_F(AppDialog, AClickOfTheSteerButtonChangesNothing) {
    std::size_t topsBefore = 0, topsAfter = 0;
    int timersBefore = 0, timersAfter = 0;
    bool shownBefore = false, shownAfter = false, endedAfter = true;
    INT_PTR result = runInLoop([&](CProbeDlg& d) {
        shownBefore = ::IsWindowVisible(d.m_hWnd) != FALSE;
        topsBefore = plat::WindowSystem::instance().tree().topLevels().size();
        timersBefore = static_cast<int>(plat::WindowSystem::instance().timers().count());
        HWND b = ::GetDlgItem(d.m_hWnd, IDC_STEER_BUTTON);
        ::SendMessageA(b, BM_CLICK, 0, 0);
        ::SendMessageA(d.m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_STEER_BUTTON, BN_CLICKED), reinterpret_cast<LPARAM>(b));
        topsAfter = plat::WindowSystem::instance().tree().topLevels().size();
        timersAfter = static_cast<int>(plat::WindowSystem::instance().timers().count());
        shownAfter = ::IsWindow(d.m_hWnd) && ::IsWindowVisible(d.m_hWnd);
        endedAfter = d.ended();
    });
    EXPECT_EQ(result, IDCANCEL) << "only the Cancel after the click ended the run";
    EXPECT_TRUE(shownBefore);
    EXPECT_TRUE(shownAfter) << "the dialog is still open and shown after the click";
    EXPECT_FALSE(endedAfter) << "the click ended the dialog";
    EXPECT_EQ(topsAfter, topsBefore);
    EXPECT_EQ(timersAfter, timersBefore);
}

struct ArmCase {
    const char* what;
    bool minimised;
};

TEST_F(AppDialog, EveryPaintMinimisedOrNotReachesArmSteering) {
    const ArmCase cases[] = {{"shown", false}, {"minimised", true}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        int before = -1, afterOne = -1, afterThree = -1;
        bool iconic = false;
        runInLoop([&](CProbeDlg& d) {
            if (k.minimised) ::ShowWindow(d.m_hWnd, SW_MINIMIZE);
            ::UpdateWindow(d.m_hWnd);
            iconic = d.IsIconic() != FALSE;
            before = d.steeringArms();
            ::InvalidateRect(d.m_hWnd, nullptr, TRUE);
            ::UpdateWindow(d.m_hWnd);
            afterOne = d.steeringArms();
            for (int i = 0; i < 2; ++i) {
                ::InvalidateRect(d.m_hWnd, nullptr, TRUE);
                ::UpdateWindow(d.m_hWnd);
            }
            afterThree = d.steeringArms();
        });
        EXPECT_EQ(iconic, k.minimised);
        EXPECT_EQ(afterOne - before, 1);
        EXPECT_EQ(afterThree - before, 3);
    }
}

TEST_F(AppDialog, EnterOnTheFocusedSteerButtonLeavesTheDialogOpen) {
    CProbeDlg dlg;
    key(VK_RETURN);
    key(VK_RETURN);
    key(VK_ESCAPE);
    testsupport::CaptureStderr();
    EXPECT_EQ(dlg.DoModal(), IDCANCEL) << "Enter clicked the button; only Escape ended the dialog";
    testsupport::CapturedStderr();
}

// A screen that ends the main dialog's run from inside its loop: when the
// first window is shown it posts the end command to it. Or, refusing, it
// makes no window and the modal run fails.
class EndingScreen : public plat::MemoryBackend {
public:
    // `made` counts the windows asked for; it outlives the screen, which the
    // platform's stop releases.
    EndingScreen(UINT command, bool refuse, int* made)
        : MemoryBackend(SIZE{1024, 768}), m_command(command), m_refuse(refuse), m_made(made) {}
    bool createTopLevel(HWND h, const plat::TopLevelDesc& d) override {
        ++*m_made;
        return m_refuse ? false : MemoryBackend::createTopLevel(h, d);
    }
    void showTopLevel(HWND h, bool visible) override {
        MemoryBackend::showTopLevel(h, visible);
        if (visible && !m_posted) {
            m_posted = true;
            ::PostMessageA(h, WM_COMMAND, m_command, 0);
        }
    }

private:
    UINT m_command;
    bool m_refuse;
    int* m_made;
    bool m_posted = false;
};

struct EndCase {
    const char* what;
    UINT command;   // posted to the shown dialog
    bool refuse;    // no window can be made
    INT_PTR modal;  // what the main dialog's DoModal answers
};

TEST_F(AppDialog, TheProcessEndsTheSameWayWhateverTheModalRunAnswered) {
    const EndCase cases[] = {
        {"OK", IDOK, false, IDOK}, {"Cancel", IDCANCEL, false, IDCANCEL}, {"failure", IDOK, true, -1}};
    auto& ws = plat::WindowSystem::instance();
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        int made = 0;
        // The run the application makes, answered to the test.
        {
            auto b = std::make_unique<EndingScreen>(k.command, k.refuse, &made);
            screen = b.get();
            std::string error;
            ASSERT_TRUE(plat::StartOn(std::move(b), &error)) << error;
            plat::EnableControlHosting(true);
            CPelmoraDlg dlg;
            app.m_pMainWnd = &dlg;
            testsupport::CaptureStderr();
            EXPECT_EQ(dlg.DoModal(), k.modal);
            testsupport::CapturedStderr();
            app.m_pMainWnd = nullptr;
        }

        // The same run inside the application: the process ends alike.
        made = 0;
        auto display = std::make_unique<EndingScreen>(k.command, k.refuse, &made);
        screen = nullptr;     // the run starts the platform afresh on `display`
        CPelmoraApp pelmora;  // becomes the application object for this run
        testsupport::CaptureStderr();
        plat::HandInBackend(std::move(display));
        int code = AfxWinMain();
        testsupport::CapturedStderr();
        EXPECT_EQ(code, 0);
        EXPECT_EQ(pelmora.m_pMainWnd, nullptr) << "the main-window reference is dropped";
        EXPECT_TRUE(ws.tree().topLevels().empty());
        EXPECT_EQ(made, 1) << "one window, no second";
        EXPECT_FALSE(watchdogFired()) << "the run ended only on the watchdog";
    }
}

// A screen on which, once the dialog shows, a handler failure is reported
// twice (a repeat the summary must count) and then a stop signal arrives
// from another thread, as from kill; or, for signal 0, the screen goes away
// there and then: the stop the display's loss asks for, from inside the
// backend call on the UI thread.
class SignalledScreen : public plat::MemoryBackend {
public:
    explicit SignalledScreen(int sig) : MemoryBackend(SIZE{1024, 768}), m_sig(sig) {}
    ~SignalledScreen() override {
        if (m_sender.joinable()) m_sender.join();
    }
    void showTopLevel(HWND h, bool visible) override {
        MemoryBackend::showTopLevel(h, visible);
        if (!visible || m_sender.joinable() || m_lost) return;
        for (int i = 0; i < 2; ++i)
            ReportHandlerFailure("OnTest",
                                 std::make_exception_ptr(std::runtime_error("flaky handler " + std::to_string(m_sig))));
        const int sig = m_sig;
        if (sig == 0) {
            m_lost = true;
            plat::StopSignals::requestStop(1);
            return;
        }
        m_sender = std::thread([sig] { kill(getpid(), sig); });
    }

private:
    int m_sig;
    std::thread m_sender;
    bool m_lost = false;
};

TEST_F(AppDialog, AStopSignalEndsTheRunInOrderWithItsStatusAndTheSummary) {
    struct Case {
        int sig;  // 0: the display's loss
        int status;
    };
    auto& ws = plat::WindowSystem::instance();
    for (const Case& c : {Case{SIGINT, 130}, Case{SIGTERM, 143}, Case{SIGHUP, 129}, Case{0, 1}}) {
        SCOPED_TRACE(c.sig ? strsignal(c.sig) : "the display's loss");
        plat::StopSignals::resetForTest();
        // The signal as a program started from a terminal finds it: a shell
        // that starts this suite in the background ignores SIGINT, and nohup
        // SIGHUP, which the run must then leave ignored.
        if (c.sig) ::signal(c.sig, SIG_DFL);
        // Each run's failures are new to it, whatever ran before in this process.
        FailureReport::Global().Forget();
        screen = nullptr;  // the run starts the platform afresh
        CPelmoraApp pelmora;
        testsupport::CaptureStderr();
        plat::HandInBackend(std::make_unique<SignalledScreen>(c.sig));
        const int code = AfxWinMain();
        const std::string err = testsupport::CapturedStderr();
        EXPECT_EQ(code, c.status);
        EXPECT_FALSE(watchdogFired()) << "the run ended only on the watchdog";
        EXPECT_EQ(pelmora.m_pMainWnd, nullptr);
        EXPECT_TRUE(ws.tree().topLevels().empty());
        EXPECT_FALSE(plat::IsStarted()) << "the platform was not stopped";
        const std::string failure = "flaky handler " + std::to_string(c.sig);
        EXPECT_NE(err.find("pelmora: " + failure + " [OnTest: std::runtime_error -]\n"), std::string::npos) << err;
        EXPECT_NE(err.find(failure + " (repeated once at "), std::string::npos) << "no summary:\n" << err;
        // The signal's own action is given back once the run is over.
        if (c.sig == 0) continue;
        struct sigaction sa {};
        sigaction(c.sig, nullptr, &sa);
        EXPECT_EQ(sa.sa_handler, SIG_DFL);
    }
    plat::StopSignals::resetForTest();
}

}  // namespace

namespace {

// The preview in the dialog: the capture window at the client area's
// top-left 640 x 480, holding the module's address, and pictures on screen
// once the first paint has started the preview.
TEST_F(AppDialog, TheDialogShowsThePreviewOfDriverZeroAfterItsFirstPaint) {
    ::setenv("PELMORA_CAPTURE0", "lavfi:testsrc2=size=640x480:rate=40", 1);
    bool placed = false, holdsModule = false, ordered = false, drawn = false;
    runWith([&](CProbeDlg& d) {
        CVedioModule& v = d.video();
        ordered = d.videoBeforeIcon();
        RECT r{};
        ::GetWindowRect(v.m_hWndCapture, &r);
        POINT o{0, 0};
        ::ClientToScreen(d.m_hWnd, &o);
        placed = ::GetParent(v.m_hWndCapture) == d.m_hWnd && v.m_hWndParent == d.m_hWnd && r.left == o.x &&
                 r.top == o.y && r.right - r.left == 640 && r.bottom - r.top == 480;
        holdsModule = ::SendMessageA(v.m_hWndCapture, WM_CAP_GET_USER_DATA, 0, 0) == reinterpret_cast<LRESULT>(&v);
        ::ShowWindow(d.m_hWnd, SW_SHOW);  // the modal run would show it after this
        ::UpdateWindow(d.m_hWnd);
        plat::Surface* s = screen->surface(d.m_hWnd);
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (!drawn && std::chrono::steady_clock::now() < end) {
            MSG m;
            while (::PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageA(&m);
            // testsrc2 draws colour bars along its bottom edge.
            for (int x = 0; x < 640 && !drawn; x += 16) drawn = (s->pixel(x, 470) & 0xFFFFFF) != 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    ::unsetenv("PELMORA_CAPTURE0");
    EXPECT_TRUE(ordered);
    EXPECT_TRUE(placed);
    EXPECT_TRUE(holdsModule);
    EXPECT_TRUE(drawn);
}

// The strip below the preview shows what the board says, in the dialog's
// font, with the mark of each state; it never takes the focus from the
// steer button, and it repaints when the board changes.
TEST_F(AppDialog, TheStatusStripShowsTheBoardBelowThePreviewAndLeavesTheFocusOnTheButton) {
    plat::SetUiLanguage(LANG_ENGLISH_US);
    ::setenv("PELMORA_CAPTURE0", "none", 1);  // no camera of this machine's speaks in between
    auto& board = plat::DeviceStatus::instance();
    board.reset();
    struct Row {
        const char* what;
        std::function<void()> apply;
        const char* says;
        std::uint32_t mark;  // 0x00RRGGBB
    };
    const std::vector<Row> rows = {
        {"lost line",
         [&] {
             board.setLine({true, "/dev/ttyUSB0", "", "2400,n,8,1", plat::LineState::Lost, "hangup", 0});
         },
         "lost: hangup", 0xD00000},
        {"saturated line", [&] { board.setLineState(plat::LineState::Saturated, "", 12); },
         "saturated: 12 pushes refused", 0xE0A000},
        {"open line", [&] { board.setLineState(plat::LineState::Open); }, "open", 0x00A000},
        {"camera none",
         [&] {
             board.setCamera({true, "none", plat::CameraState::None, "", 0});
         },
         "Camera none", 0x808080},
    };
    RECT strip{}, client{};
    bool disabled = false, tabStop = true;
    std::vector<std::string> missing;
    runInLoop([&](CProbeDlg& d) {
        HWND s = ::GetDlgItem(d.m_hWnd, IDC_STATUS_STRIP);
        ASSERT_NE(s, nullptr);
        ::GetWindowRect(s, &strip);
        POINT o{0, 0};
        ::ClientToScreen(d.m_hWnd, &o);
        strip = RECT{strip.left - o.x, strip.top - o.y, strip.right - o.x, strip.bottom - o.y};
        ::GetClientRect(d.m_hWnd, &client);
        disabled = !::IsWindowEnabled(s);
        tabStop = (::GetWindowLongPtrA(s, GWL_STYLE) & WS_TABSTOP) != 0;
        plat::Surface* surface = screen->surface(d.m_hWnd);
        HWND button = ::GetDlgItem(d.m_hWnd, IDC_STEER_BUTTON);
        for (const Row& r : rows) {
            r.apply();
            bool said = false, marked = false;
            auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            while (!(said && marked) && std::chrono::steady_clock::now() < end) {
                MSG m;
                while (::PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageA(&m);
                char text[512] = {};
                ::GetWindowTextA(s, text, sizeof text);
                said = std::string(text).find(r.says) != std::string::npos;
                marked = false;
                for (int y = STATUS_TOP; y < STATUS_BOTTOM && !marked; ++y)
                    for (int x = STATUS_LEFT; x < STATUS_RIGHT && !marked; ++x)
                        marked = (surface->pixel(x, y) & 0xFFFFFF) == r.mark;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            if (!said || !marked)
                missing.push_back(std::string(r.what) + (said ? "" : " (text)") + (marked ? "" : " (mark)"));
            if (::GetFocus() != button) missing.push_back(std::string(r.what) + " (the focus left the button)");
        }
    });
    board.reset();
    ::unsetenv("PELMORA_CAPTURE0");
    plat::SetUiLanguage(LANG_CHINESE_PRC);
    EXPECT_EQ(strip.left, STATUS_LEFT);
    EXPECT_EQ(strip.top, STATUS_TOP);
    EXPECT_EQ(strip.right, STATUS_RIGHT);
    EXPECT_EQ(strip.bottom, STATUS_BOTTOM);
    EXPECT_GE(strip.top, 480) << "below the preview";
    EXPECT_LE(strip.right, 324) << "left of the steer button";
    EXPECT_LE(strip.bottom, client.bottom);
    EXPECT_TRUE(disabled);
    EXPECT_FALSE(tabStop);
    EXPECT_TRUE(missing.empty()) << ::testing::PrintToString(missing);
}

// The strip as the real devices drive it: a port that cannot be had, one
// that opens, one that hangs up, one steering floods; no camera, a live one,
// one that stalls. Text and mark every row; the focus stays on the button.
struct StripRow {
    const char* what;
    bool port;            // a pseudo-terminal behind the link, else nothing there
    const char* capture;  // PELMORA_CAPTURE0
    // HeldKeys: another holder of the line stops its output (tcflow), then
    // 600 keys come.
    enum class Act { Nothing, Key, KeyThenHangUp, Pushes, HeldKeys } act;
    const char* says;
    std::uint32_t mark;  // 0x00RRGGBB
    int withinSeconds;
};

constexpr std::uint32_t kGreen = 0x00A000, kAmber = 0xE0A000, kRed = 0xD00000, kGrey = 0x808080;
const StripRow kStripRows[] = {
    {"a port that is not there", false, "none", StripRow::Act::Key, "refused: No such file or directory", kRed, 2},
    {"a port that opens", true, "none", StripRow::Act::Key, "open  2400,n,8,1", kGreen, 2},
    {"a port that hangs up", true, "none", StripRow::Act::KeyThenHangUp, "lost: hangup", kRed, 2},
    {"a line steering floods", true, "none", StripRow::Act::Pushes, "saturated: ", kAmber, 2},
    {"a line held by flow control", true, "none", StripRow::Act::HeldKeys, "held: 512 bytes waiting  2400,n,8,1",
     kAmber, 4},
    {"no camera", false, "none", StripRow::Act::Nothing, "Camera none", kGrey, 2},
    {"a live camera", false, "lavfi:testsrc2=size=64x48:rate=25", StripRow::Act::Nothing, "live, 2", kGreen, 4},
    {"a camera that stalls", false, "lavfi:testsrc2=size=64x48:rate=25,select='lt(t\\,0.5)'", StripRow::Act::Nothing,
     "stalled: no picture for 5 s", kAmber, 12},
};

class StatusStripDevices : public AppDialog, public ::testing::WithParamInterface<StripRow> {
protected:
    StatusStripDevices() { watchdogLimit = std::chrono::seconds(20); }
};

TEST_P(StatusStripDevices, TheStripTellsWhatTheDeviceIsDoingAndTheFocusStaysOnTheButton) {
    const StripRow& r = GetParam();
    plat::SetUiLanguage(LANG_ENGLISH_US);
    testsupport::CommLink link;
    std::unique_ptr<testsupport::Pty> pty;
    if (r.port) {
        pty = std::make_unique<testsupport::Pty>();
        if (r.act == StripRow::Act::HeldKeys) pty->holdSlave();
        link.pointAt(pty->slave());
    } else {
        link.pointAt(link.folder() + "/absent");
    }
    ::setenv("PELMORA_CAPTURE0", r.capture, 1);
    bool said = false, marked = false, focused = false;
    std::string text;
    runInLoop([&](CProbeDlg& d) {
        HWND strip = ::GetDlgItem(d.m_hWnd, IDC_STATUS_STRIP);
        HWND button = ::GetDlgItem(d.m_hWnd, IDC_STEER_BUTTON);
        plat::Surface* surface = screen->surface(d.m_hWnd);
        // As the program's loop does: the dialog sees each message first
        // (the key relay), then the dialog manager.
        auto pump = [] {
            MSG m;
            while (::PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) CWnd::PumpMessage(&m);
        };
        auto key = [&](UINT vk) {
            screen->injectKey(vk, true);
            screen->injectKey(vk, false);
        };
        // Input counts once the dialog is ready for it: the button has the
        // focus (keys) and steering is armed, the pointer resting at its
        // place (pushes before that only tell where the hand started).
        const auto readyBy = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        POINT at{};
        do {
            pump();
            ::GetCursorPos(&at);
            ::ScreenToClient(d.m_hWnd, &at);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } while ((::GetFocus() != button || at.x != STEER_CENTRE_X || at.y != STEER_CENTRE_Y) &&
                 std::chrono::steady_clock::now() < readyBy);
        switch (r.act) {
            case StripRow::Act::Nothing: break;
            case StripRow::Act::Key: key('A'); break;
            case StripRow::Act::KeyThenHangUp:
                key('A');
                for (int i = 0; i < 100 && pty->read(1, std::chrono::milliseconds(1)).empty(); ++i) {
                    pump();
                }
                pty->hangUp();
                break;
            case StripRow::Act::HeldKeys:
                ASSERT_EQ(::tcflow(pty->heldSlave(), TCOOFF), 0) << std::strerror(errno);
                for (int i = 0; i < 600; ++i) key('A');
                break;
            case StripRow::Act::Pushes: {
                POINT o{0, 0};
                ::ClientToScreen(d.m_hWnd, &o);
                for (int i = 0; i < 400; ++i) screen->injectMouseMove(POINT{o.x + 600 + i % 2, o.y + 200});
                break;
            }
        }
        const auto end = std::chrono::steady_clock::now() + testsupport::Patient(std::chrono::seconds(r.withinSeconds));
        while (!(said && marked) && std::chrono::steady_clock::now() < end) {
            pump();
            char buf[512] = {};
            ::GetWindowTextA(strip, buf, sizeof buf);
            text = buf;
            said = text.find(r.says) != std::string::npos;
            marked = false;
            for (int y = STATUS_TOP; y < STATUS_BOTTOM && !marked; ++y)
                for (int x = STATUS_LEFT; x < STATUS_RIGHT && !marked; ++x)
                    marked = (surface->pixel(x, y) & 0xFFFFFF) == r.mark;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        focused = ::GetFocus() == button;
    });
    ::unsetenv("PELMORA_CAPTURE0");
    plat::SetUiLanguage(LANG_CHINESE_PRC);
    EXPECT_TRUE(said) << r.says << " not in:\n" << text;
    EXPECT_TRUE(marked) << "no mark of 0x" << std::hex << r.mark;
    EXPECT_TRUE(focused) << "the focus left the button";
}

INSTANTIATE_TEST_SUITE_P(Rows, StatusStripDevices, ::testing::ValuesIn(kStripRows),
                         [](const ::testing::TestParamInfo<StripRow>& p) {
                             std::string name;
                             for (const char* c = p.param.what; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             return name;
                         });

}  // namespace
