// Dialogs of the framework on the in-memory screen: the modal run, the
// dialog keyboard interface, message tables, the pre-filter, the system
// menu, failures in handlers, dialog-unit geometry, centring and hosted
// controls.
#include <atomic>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/unit/support/DialogTestSupport.h"
#include "framework/Afx.h"
#include "platform/hosting/HostedControl.h"
#include "platform/window/DialogManager.h"
#include "platform/resource/DialogTemplateWriter.h"
#include "platform/controls/PopupMenu.h"
#include "platform/resource/ResourceDialogInit.h"
#include "platform/resource/ResourceRegistry.h"
#include "platform/resource/ResourceStringTable.h"
#include "platform/controls/Controls.h"
#include "tests/unit/support/StderrCapture.h"

namespace {

using plat::DialogItem;
using plat::DialogItemTemplate;
using plat::DialogTemplate;
using plat::NameOrOrdinal;

constexpr WORD kTestDialog = 9001;
constexpr WORD kGeometryDialog = 9002;
constexpr WORD kUnknownClassDialog = 9003;
constexpr WORD kHostDialog = 9004;
constexpr WORD kMalformedDialog = 9005;
constexpr int kButton = 1000;
// Private messages above WM_USER, so that only the test dialog's own table answers them.
constexpr UINT WM_TEST_BOOM = WM_USER + 1;
constexpr UINT WM_TEST_AFTER = WM_USER + 2;
constexpr const char* kTestControlClass = "{11111111-2222-3333-4444-555555555555}";

// An empty dialog without a position; its size is in dialog units. With this 9-point font one unit
// is 1.5 pixels both ways, so 200 x 100 gives a client area of 300 x 150.
DialogTemplate baseTemplate(SHORT cx, SHORT cy) {
    DialogTemplate t;
    t.form = plat::DialogTemplateForm::Extended;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | WS_VISIBLE;
    t.cx = cx;
    t.cy = cy;
    t.caption = "Test";
    t.font.pointSize = 9;
    t.font.face = "宋体";
    return t;
}

// A failed write ends only this function, not the calling test; the dialog is then missing from
// the registry.
void registerTemplate(WORD id, const DialogTemplate& t) {
    std::string error;
    auto bytes = plat::DialogTemplateWriter::write(t, &error);
    ASSERT_TRUE(bytes) << error;
    plat::RegisterResource(5, id, std::move(*bytes));
}

// A hosted control for tests: one truth-valued property (dispatch id 20) that
// refuses to become true while `refuse` is set, one string property (19),
// and its stored state (a 4-byte number) readable as property 3.
class TestControl : public plat::HostedControl {
public:
    // Static, because the framework makes the instances through the registered factory and a test
    // has none in hand beforehand. Tests compare it with an earlier reading, since it is never
    // reset.
    static std::atomic<int> loads;
    bool open = false;
    bool refuse = false;
    LONG stored = 0;
    std::u16string text;

    // Accepts exactly the four bytes SetUp stores and counts only loads that worked.
    bool loadState(const std::uint8_t* data, std::size_t size, std::string* error) override {
        if (size != 4) {
            *error = "want 4 bytes";
            return false;
        }
        std::memcpy(&stored, data, 4);
        ++loads;
        return true;
    }
    // A call is matched by id, kind and argument type together, so a known id with the wrong type
    // also falls through to "member not found". Answering false with the error filled in is what
    // the caller of InvokeHelper sees as a COleDispatchException.
    bool invoke(long dispid, UINT kind, const VARIANT* args, UINT argc, VARIANT* result,
                plat::DispatchError* error) override {
        if (dispid == 20 && kind == plat::DISPATCH_PROPERTYGET) {
            result->vt = VT_BOOL;
            // A COM boolean is -1 for true, so the BOOL of the framework cannot simply be stored
            // here.
            result->boolVal = open ? VARIANT_TRUE : VARIANT_FALSE;
            return true;
        }
        if (dispid == 20 && kind == plat::DISPATCH_PROPERTYPUT && argc == 1 && args[0].vt == VT_BOOL) {
            // Only turning the property on is refused; turning it off still works, and a refusal
            // leaves open as it was.
            if (refuse && args[0].boolVal) {
                error->code = 8002;
                error->description = "Invalid port number";
                return false;
            }
            open = args[0].boolVal != 0;
            return true;
        }
        if (dispid == 19 && kind == plat::DISPATCH_PROPERTYPUT && argc == 1 && args[0].vt == VT_BSTR) {
            // A BSTR carries its length, so the copy does not depend on a terminator.
            text.assign(args[0].bstrVal, SysStringLen(args[0].bstrVal));
            // Raised inside the property call: setting the text once is what gives CHostDlg
            // exactly one event to count.
            raiseEvent(1);
            return true;
        }
        if (dispid == 3 && kind == plat::DISPATCH_PROPERTYGET) {
            result->vt = VT_I4;
            result->lVal = stored;
            return true;
        }
        error->code = static_cast<long>(DISP_E_MEMBERNOTFOUND);
        error->description = "no such property";
        return false;
    }
};
std::atomic<int> TestControl::loads{0};

// A dialog that records what reaches it. Tests set the hook and the switches before DoModal and
// read the counters afterwards; the C++ object outlives its window.
class CTestDlg : public CDialog {
public:
    explicit CTestDlg(UINT id = kTestDialog) : CDialog(id) {}
    int paints = 0;
    int clicks = 0;
    int keyDowns = 0;
    int afters = 0;
    UINT lastSysCommand = 0;
    // Becomes the answer of OnInitDialog: TRUE lets the dialog place the focus itself, FALSE keeps
    // the focus that onInit has set.
    bool initFocusDefault = true;
    // 0 is no key code, so by default nothing is swallowed.
    UINT swallowKey = 0;
    std::function<void(CTestDlg&)> onInit;

    // The base call comes first, so that onInit finds the controls initialised.
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        if (onInit) onInit(*this);
        return initFocusDefault ? TRUE : FALSE;
    }
    // A key is counted before it may be swallowed. Answering TRUE ends its handling, so neither
    // the dialog keyboard interface nor the control sees it. Keys pressed with Alt arrive as
    // WM_SYSKEYDOWN and are not counted.
    BOOL PreTranslateMessage(MSG* msg) override {
        if (msg->message == WM_KEYDOWN) {
            ++keyDowns;
            if (msg->wParam == swallowKey) return TRUE;
        }
        return CDialog::PreTranslateMessage(msg);
    }

protected:
    void OnPaint() {
        ++paints;
        CDialog::OnPaint();
    }
    void OnClick() { ++clicks; }
    // The id is noted before the base acts on it, since for SC_CLOSE the base's handling leads to
    // the end of the run.
    void OnSysCommand(UINT id, LPARAM lp) {
        lastSysCommand = id;
        CDialog::OnSysCommand(id, lp);
    }
    LRESULT OnBoom(WPARAM, LPARAM) { throw std::runtime_error("the handler failed"); }
    LRESULT OnAfter(WPARAM, LPARAM) {
        ++afters;
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CTestDlg, CDialog)
    ON_WM_PAINT()
    ON_WM_SYSCOMMAND()
    ON_BN_CLICKED(kButton, OnClick)
    ON_MESSAGE(WM_TEST_BOOM, OnBoom)
    ON_MESSAGE(WM_TEST_AFTER, OnAfter)
END_MESSAGE_MAP()

// A class whose table has none of the base's entries: they must be found
// through the chain.
class CDerivedDlg : public CTestDlg {
public:
    int timers = 0;

protected:
    // The timer goes on ticking every millisecond or so; only the first tick posts Cancel, so the
    // run is not asked to end again and again.
    void OnTimer(UINT) {
        // The first tick ends the run: by then the paint has come too.
        if (++timers == 1) PostMessage(WM_COMMAND, IDCANCEL);
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CDerivedDlg, CTestDlg)
    ON_WM_TIMER()
END_MESSAGE_MAP()

class CHostDlg : public CDialog {
public:
    CHostDlg() : CDialog(kHostDialog) {}
    // A plain CWnd is enough: DDX_Control binds it to control 1001, and its properties are reached
    // through InvokeHelper.
    CWnd m_ctl;
    int events = 0;
    std::function<void(CHostDlg&)> onInit;
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        if (onInit) onInit(*this);
        return TRUE;
    }

protected:
    void DoDataExchange(CDataExchange* dx) override {
        CDialog::DoDataExchange(dx);
        DDX_Control(dx, 1001, m_ctl);
    }
    // Reached through the event-sink table, which ties event 1 of control 1001 to it; the message
    // map of this class is empty.
    void OnControlEvent() { ++events; }
    DECLARE_MESSAGE_MAP()
    DECLARE_EVENTSINK_MAP()
};

BEGIN_MESSAGE_MAP(CHostDlg, CDialog)
END_MESSAGE_MAP()

BEGIN_EVENTSINK_MAP(CHostDlg, CDialog)
    ON_EVENT(CHostDlg, 1001, 1, OnControlEvent, VTS_NONE)
END_EVENTSINK_MAP()

class FrameworkDialog : public testsupport::DialogScreenTest {
protected:
    void SetUp() override {
        DialogScreenTest::SetUp();
        // SetUp runs for each test, but the templates and the control class are registered only
        // once in the process. The flag is set first, so a registration that fails is not repeated
        // by the next test.
        static bool once = false;
        if (!once) {
            once = true;
            const auto kStatic = NameOrOrdinal::fromOrdinal(DLG_CLASS_STATIC);
            const auto kButtonClass = NameOrOrdinal::fromOrdinal(DLG_CLASS_BUTTON);
            DialogTemplate t = baseTemplate(200, 100);
            // The static text has no WS_TABSTOP, so the button takes the focus at the start. It is
            // an ordinary push button, so the template itself names no default button.
            t.items = {
                DialogItem(kStatic, 500, 10, 10, 100, 8, WS_CHILD | WS_VISIBLE | SS_LEFT,
                           NameOrOrdinal::fromString("Text")),
                DialogItem(kButtonClass, kButton, 10, 30, 60, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON,
                           NameOrOrdinal::fromString("&Steer"))};
            registerTemplate(kTestDialog, t);

            // 431 x 393 units were chosen with odd numbers on purpose of use: at 1.5 pixels a unit
            // both come out at a half pixel, which makes the rounding visible.
            DialogTemplate g = baseTemplate(431, 393);
            g.items = {DialogItem(kButtonClass, kButton, 335, 328, 25, 25, WS_CHILD | WS_VISIBLE | WS_TABSTOP,
                                  NameOrOrdinal::fromString("x"))};
            registerTemplate(kGeometryDialog, g);

            DialogTemplate u = baseTemplate(200, 100);
            DialogItemTemplate unknown = DialogItem(kButtonClass, 1001, 10, 10, 20, 20,
                                                    WS_CHILD | WS_VISIBLE | WS_TABSTOP, NameOrOrdinal::fromString(""));
            // Built as a button and then given a class name that nothing registers.
            unknown.windowClass = NameOrOrdinal::fromString("{648A5600-0000-0000-0000-00000000DEAD}");
            // The known button stands after the unknown item, so it exists only if creation goes
            // on past the item left out.
            u.items = {unknown, DialogItem(kButtonClass, kButton, 10, 40, 60, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP,
                                           NameOrOrdinal::fromString("ok"))};
            registerTemplate(kUnknownClassDialog, u);

            plat::RegisterControlClass(kTestControlClass, [] { return std::make_unique<TestControl>(); });
            DialogTemplate h = baseTemplate(200, 100);
            DialogItemTemplate hosted = DialogItem(kButtonClass, 1001, 10, 10, 20, 20,
                                                   WS_CHILD | WS_VISIBLE | WS_TABSTOP, NameOrOrdinal::fromString(""));
            hosted.windowClass = NameOrOrdinal::fromString("{11111111-2222-3333-4444-555555555555}");
            h.items = {hosted};
            registerTemplate(kHostDialog, h);
            std::string error;
            // The value travels from here through the initialisation data of control 1001 into
            // loadState, and the test reads it back as property 3.
            LONG state = 2400;
            std::vector<std::uint8_t> bytes(4);
            std::memcpy(bytes.data(), &state, 4);
            auto init = plat::ResourceDialogInit::write({{1001, WM_OCC_LOADFROMSTREAM, bytes}}, &error);
            ASSERT_TRUE(init) << error;
            plat::RegisterResource(240, kHostDialog, std::move(*init));

            // Static, so the span handed over still points at valid bytes after SetUp has
            // returned.
            static const std::uint8_t garbage[] = {0x01, 0x00, 0xFF, 0xFF, 0x00};
            plat::RegisterResource(5, kMalformedDialog, plat::ResourceSpan{garbage, sizeof garbage});
        }
    }
};

// The dialog keyboard interface and the close requests, one case a row.
struct KeyboardCase {
    // Press goes through key(), AltHeld injects only the key going down with Alt held, and
    // CloseRequest is an event of the window itself, for which vk is not used.
    enum class Input { Press, AltHeld, CloseRequest };
    struct Step {
        Input input;
        UINT vk;
    };
    const char* what;
    bool focusOnStatic;  // focus on the static text: no button has it
    std::vector<Step> steps;
    INT_PTR result;
    int clicks;
    UINT sysCommand;  // the system command that ended the run, 0 if none
};

TEST_F(FrameworkDialog, KeyboardAndCloseRequestsEndTheRunOrClickTheButton) {
    using In = KeyboardCase::Input;
    // In the second row the button has the focus: each Enter clicks it, the dialog stays, and
    // Escape then ends the run, hence two clicks and Cancel. In the first row the focus is on the
    // static text, so Enter falls to the default id, OK.
    const KeyboardCase cases[] = {
        {"Enter without a focused button gives OK", true, {{In::Press, VK_RETURN}}, IDOK, 0, 0},
        {"Enter on the focused button clicks it and the dialog stays",
         false,
         {{In::Press, VK_RETURN}, {In::Press, VK_RETURN}, {In::Press, VK_ESCAPE}},
         IDCANCEL,
         2,
         0},
        {"Space clicks the focused button", false, {{In::Press, VK_SPACE}, {In::Press, VK_ESCAPE}}, IDCANCEL, 1, 0},
        {"the close request gives Cancel", false, {{In::CloseRequest, 0}}, IDCANCEL, 0, SC_CLOSE},
        {"Alt+F4 gives Cancel", false, {{In::AltHeld, VK_MENU}, {In::AltHeld, VK_F4}}, IDCANCEL, 0, SC_CLOSE},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        CTestDlg dlg;
        // OnInitDialog must answer FALSE here, or the dialog would move the focus back to its
        // first tab stop.
        dlg.initFocusDefault = !k.focusOnStatic;
        dlg.onInit = [&](CTestDlg& d) {
            if (k.focusOnStatic) ::SetFocus(::GetDlgItem(d.m_hWnd, 500));
            // The whole sequence is queued during initialisation and consumed by the modal loop
            // once onInit has returned.
            for (const auto& step : k.steps) {
                if (step.input == In::Press) {
                    key(step.vk);
                } else if (step.input == In::AltHeld) {
                    screen->injectKey(step.vk, true, false, true);
                } else {
                    plat::InputEvent close;
                    close.type = plat::InputType::CloseRequest;
                    close.window = d.m_hWnd;
                    screen->injectEvent(close);
                }
            }
        };
        EXPECT_EQ(dlg.DoModal(), k.result);
        EXPECT_EQ(dlg.clicks, k.clicks);
        // A 0 in the row skips the check; it does not prove that no system command came.
        if (k.sysCommand) {
            EXPECT_EQ(dlg.lastSysCommand, k.sysCommand);
        }
        EXPECT_EQ(dlg.m_hWnd, nullptr) << "the window is gone after the run";
        EXPECT_FALSE(watchdogFired()) << "the run ended only on the watchdog";
    }
}

TEST_F(FrameworkDialog, TablesFallBackToTheBaseThenToDefaultProcessing) {
    CDerivedDlg dlg;
    LRESULT defId = 0;
    dlg.onInit = [&](CTestDlg& d) {
        ::SetTimer(d.m_hWnd, 7, 1, nullptr);
        // Nobody's table has DM_GETDEFID: default dialog processing answers.
        defId = ::SendMessageA(d.m_hWnd, DM_GETDEFID, 0, 0);
    };
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_GE(dlg.paints, 1) << "the base class's paint entry runs for the derived class";
    EXPECT_GE(dlg.timers, 1) << "the derived class's own entry runs";
    // The reply holds the default id in its low word and the flag DC_HASDEFID in its high word. No
    // button of the template is a default one, and still the answer is IDOK, which is also what
    // Enter gives when no button has the focus.
    EXPECT_EQ(LOWORD(static_cast<DWORD_PTR>(defId)), IDOK);
    EXPECT_EQ(HIWORD(static_cast<DWORD_PTR>(defId)), static_cast<WORD>(DC_HASDEFID));
}

TEST_F(FrameworkDialog, ThePreFilterSeesEachKeyDownOnceAndIsObeyed) {
    CTestDlg dlg;
    dlg.swallowKey = VK_SPACE;  // swallowed: the button must not see it
    // The keys are injected before the window exists and wait in the queue until the modal loop
    // reads them.
    key('A');
    key(VK_SPACE);
    key(VK_ESCAPE);
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    // 'A', Space and Escape: the swallowed Space is counted as well. The button has the focus, so
    // a Space that got through would have clicked it.
    EXPECT_EQ(dlg.keyDowns, 3);
    EXPECT_EQ(dlg.clicks, 0);
}

TEST_F(FrameworkDialog, AHandlerThatThrowsIsReportedOnceAndTheLoopGoesOn) {
    CTestDlg dlg;
    // Two failing messages and then a harmless one: afters becomes 1 only if the loop survives
    // both exceptions.
    dlg.onInit = [](CTestDlg& d) {
        ::PostMessageA(d.m_hWnd, WM_TEST_BOOM, 0, 0);
        ::PostMessageA(d.m_hWnd, WM_TEST_BOOM, 0, 0);
        ::PostMessageA(d.m_hWnd, WM_TEST_AFTER, 0, 0);
    };
    // Escape is injected before the messages are posted, yet they have to be handled before it
    // ends the run, or afters would stay 0.
    key(VK_ESCAPE);
    // Capturing begins before the run, because the report is written while the loop is going.
    testsupport::CaptureStderr();
    INT_PTR result = dlg.DoModal();
    std::string err = testsupport::CapturedStderr();
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(dlg.afters, 1);
    std::size_t first = err.find("the handler failed");
    ASSERT_NE(first, std::string::npos) << err;
    EXPECT_EQ(err.find("the handler failed", first + 1), std::string::npos) << "a repeat is counted, not reprinted";
}

TEST_F(FrameworkDialog, SystemMenuOpensOnAltSpaceAndSendsAnAppendedItem) {
    CTestDlg dlg;
    dlg.onInit = [](CTestDlg& d) {
        // FALSE asks for the menu so that it can be changed; TRUE would put the standard one back.
        CMenu* menu = d.GetSystemMenu(FALSE);
        ASSERT_NE(menu, nullptr);
        menu->AppendMenu(MF_SEPARATOR);
        // The low four bits of the id are zero because Windows keeps those bits of WM_SYSCOMMAND
        // for itself: 0x0010 & 0xFFF0 is still 0x0010.
        menu->AppendMenu(MF_STRING, 0x0010, "&Test entry");
    };
    // Alt goes down, Space is pressed and released while Alt is held, and then Alt is let go, as a
    // keyboard would send it.
    screen->injectKey(VK_MENU, true, false, true);
    screen->injectKey(VK_SPACE, true, false, true);
    screen->injectKey(VK_SPACE, false, false, true);
    screen->injectKey(VK_MENU, false);
    // T is the mnemonic of the appended item and goes to the open menu. Choosing the item closes
    // the menu, so the Escape that follows reaches the dialog and ends it.
    key('T');
    key(VK_ESCAPE);
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(dlg.lastSysCommand, 0x0010u);
}

TEST_F(FrameworkDialog, SystemMenuOpensOnRightClickAndCloseEndsTheDialog) {
    CTestDlg dlg;
    dlg.onInit = [this](CTestDlg& d) {
        RECT r;
        ::GetWindowRect(d.m_hWnd, &r);
        // A spot near the lower right corner, inside the frame and away from the text and the
        // button, so the click meets the dialog itself. It is computed in onInit because the
        // window has its place only then.
        screen->injectMouseMove(POINT{r.right - 20, r.bottom - 10});
        screen->injectButton(2, true);
        screen->injectButton(2, false);
        // C picks Close in the menu. If the menu did not open, nothing here would end the run.
        key('C');
    };
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(dlg.lastSysCommand, SC_CLOSE);
}

TEST_F(FrameworkDialog, AMissingStringLoadsEmpty) {
    CString s("previous");
    EXPECT_FALSE(s.LoadString(4242));
    EXPECT_TRUE(s.IsEmpty());
}

TEST_F(FrameworkDialog, DialogUnitsFollowTheFontsBaseUnits) {
    CTestDlg dlg(kGeometryDialog);
    RECT client{}, button{};
    // Starts as the client area's corner and is turned into screen coordinates, since
    // GetWindowRect gives the button's place on the screen.
    POINT origin{0, 0};
    dlg.onInit = [&](CTestDlg& d) {
        ::GetClientRect(d.m_hWnd, &client);
        ::GetWindowRect(::GetDlgItem(d.m_hWnd, kButton), &button);
        ::ClientToScreen(d.m_hWnd, &origin);
        ::PostMessageA(d.m_hWnd, WM_COMMAND, IDCANCEL, 0);
    };
    dlg.DoModal();
    // 9 points are 12 pixels at 96 dots an inch: 9 * 96 / 72.
    SIZE base = plat::FontBaseUnits(plat::CreateFontHandle("宋体", 12, 400, false));
    EXPECT_EQ(base.cx, 6);
    EXPECT_EQ(base.cy, 12);
    // Four horizontal units make one base width and eight vertical units one base height: 431 * 6
    // / 4 = 646.5 becomes 647, and 393 * 12 / 8 = 589.5 becomes 590.
    EXPECT_EQ(client.right, 647);
    EXPECT_EQ(client.bottom, 590);
    // 328 * 12 / 8 is exactly 492, so no rounding enters here.
    EXPECT_EQ(button.top - origin.y, 492);
    EXPECT_EQ(button.left - origin.x, 503);  // 335 units, rounded half up
}

struct CentreCase {
    const char* what;
    RECT workArea;
    POINT expectedTopLeft;
};

TEST_F(FrameworkDialog, ADialogWithoutAPositionIsCentredOnTheWorkArea) {
    // 647 x 590 client plus the in-memory frame (3, 22, 3, 3): 653 x 615.
    const CentreCase cases[] = {
        {"full screen", {0, 0, 1024, 768}, {185, 76}},
        {"work area above a task bar", {0, 0, 1024, 728}, {185, 56}},
        {"work area to the right of a panel", {100, 0, 1024, 768}, {235, 76}},
        {"smaller than the dialog", {0, 0, 600, 500}, {0, 0}},
        {"smaller and offset", {50, 40, 600, 500}, {50, 40}},
    };
    for (const auto& k : cases) {
        // Set before the dialog is made, because its position is worked out from the work area of
        // that moment.
        screen->setWorkArea(k.workArea);
        CTestDlg dlg(kGeometryDialog);
        RECT r{};
        dlg.onInit = [&](CTestDlg& d) {
            ::GetWindowRect(d.m_hWnd, &r);
            ::PostMessageA(d.m_hWnd, WM_COMMAND, IDCANCEL, 0);
        };
        dlg.DoModal();
        // Half the room left, rounded down: (1024 - 653) / 2 = 185 and (768 - 615) / 2 = 76. With
        // the panel it is 100 + (924 - 653) / 2 = 235. When the room is negative the dialog keeps
        // to the work area's left or top edge.
        EXPECT_EQ(r.left, k.expectedTopLeft.x) << k.what;
        EXPECT_EQ(r.top, k.expectedTopLeft.y) << k.what;
    }
}

struct LateFrameCase {
    const char* what;
    RECT workArea;
    plat::FrameExtents frame;
};

// Placed while the window manager had not said which frame it draws (no
// frame reckoned with), the dialog stands against the work area's edge by
// its client area; the frame that comes once it is shown must not push its
// caption past that edge.
TEST_F(FrameworkDialog, AFrameThatComesOnlyOnceTheDialogIsShownKeepsItsCaptionOnTheWorkArea) {
    // In the first row the 590-pixel client area stands at (600 - 590) / 2 = 5, so a caption of 20
    // would begin at -15. In the second the work area is only 570 high, so the client area starts
    // at its top, 30, and the caption would begin at 10.
    const LateFrameCase cases[] = {
        {"a 1024 x 600 screen", {0, 0, 1024, 600}, {1, 20, 1, 1}},
        {"below a panel", {0, 30, 1024, 600}, {1, 20, 1, 1}},
        {"right of a panel, a thick frame", {400, 0, 1024, 600}, {5, 29, 5, 5}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        screen->setWorkArea(k.workArea);
        // No frame is known at placing time, so window and client area are the same rectangle at
        // first.
        screen->setFrameExtents(plat::FrameExtents{0, 0, 0, 0});
        CTestDlg dlg(kGeometryDialog);
        RECT placed{}, framed{}, client{};
        dlg.onInit = [&](CTestDlg& d) {
            ::GetWindowRect(d.m_hWnd, &placed);
            // Plays the window manager's late answer: the frame it draws, reported for a window
            // that already has its place.
            plat::InputEvent ev;
            ev.type = plat::InputType::FrameChanged;
            ev.window = d.m_hWnd;
            ev.frame = k.frame;
            screen->injectEvent(ev);
            // onInit runs before the modal loop, so the queue is emptied by hand here; otherwise
            // the frame event would not be handled before the second measurement.
            MSG m;
            while (::PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageA(&m);
            ::GetWindowRect(d.m_hWnd, &framed);
            POINT origin{0, 0};
            ::ClientToScreen(d.m_hWnd, &origin);
            ::GetClientRect(d.m_hWnd, &client);
            // The client rectangle starts at 0, 0; adding the origin puts it into screen
            // coordinates, comparable with framed.
            client = RECT{origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
            ::PostMessageA(d.m_hWnd, WM_COMMAND, IDCANCEL, 0);
        };
        dlg.DoModal();
        // Guards the case itself: if the frame fitted without a move, the checks below would pass
        // without testing anything.
        ASSERT_TRUE(placed.left - k.frame.left < k.workArea.left || placed.top - k.frame.top < k.workArea.top)
            << "in this case the frame does not reach past the edge";
        EXPECT_GE(framed.left, k.workArea.left);
        EXPECT_GE(framed.top, k.workArea.top) << "the caption left the work area";
        // The window has to grow by exactly the frame around the client area, and the client area
        // keeps its width: the dialog is moved, not squeezed.
        EXPECT_EQ(client.left - framed.left, k.frame.left);
        EXPECT_EQ(client.top - framed.top, k.frame.top);
        EXPECT_EQ(client.right - client.left, 647);
    }
}

TEST_F(FrameworkDialog, AnUnknownControlClassIsLeftOutAndReported) {
    CTestDlg dlg(kUnknownClassDialog);
    // Both start at the opposite of what is expected, so a hook that never ran makes the test
    // fail.
    bool hasButton = false, hasUnknown = true;
    dlg.onInit = [&](CTestDlg& d) {
        hasButton = ::GetDlgItem(d.m_hWnd, kButton) != nullptr;
        hasUnknown = ::GetDlgItem(d.m_hWnd, 1001) != nullptr;
        ::PostMessageA(d.m_hWnd, WM_COMMAND, IDCANCEL, 0);
    };
    testsupport::CaptureStderr();
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    std::string err = testsupport::CapturedStderr();
    EXPECT_TRUE(hasButton);
    EXPECT_FALSE(hasUnknown);
    EXPECT_NE(err.find("{648A5600-0000-0000-0000-00000000DEAD}"), std::string::npos) << err;
}

TEST_F(FrameworkDialog, AMalformedOrMissingTemplateIsRefused) {
    testsupport::CaptureStderr();
    CTestDlg bad(kMalformedDialog);
    // -1 is distinct from the results of a run, IDOK and IDCANCEL: no window was opened at all.
    EXPECT_EQ(bad.DoModal(), -1);
    CTestDlg missing(4321);
    EXPECT_EQ(missing.DoModal(), -1);
    std::string err = testsupport::CapturedStderr();
    EXPECT_NE(err.find("dialog 9005"), std::string::npos) << err;
    EXPECT_NE(err.find("dialog 4321"), std::string::npos) << err;
}

struct ExtentCase {
    const char* what;
    SHORT cx, cy;  // dialog units; 9-point 宋体 makes one 1.5 pixels
    bool opens;
    const char* report;  // on stderr when it does not open
};

TEST_F(FrameworkDialog, ADialogNoScreenCouldShowIsRefusedBeforeItsWindowIsMade) {
    constexpr WORD kSizedDialog = 9006;
    // At 1.5 pixels a unit the sizes are 10000 -> 15000, which still opens, 20000 -> 30000 and
    // 32767 -> about 49150, which do not. The negative rows expect the size to be quoted in the
    // report as it was read.
    const ExtentCase cases[] = {
        {"the 16-bit limit both ways", 32767, 32767, false, "larger than any screen"},
        {"too wide", 32767, 50, false, "larger than any screen"},
        {"too tall", 50, 20000, false, "larger than any screen"},
        {"wide but below the limit", 10000, 50, true, nullptr},
        {"negative width", -1, 50, false, "negative size -1 x 50"},
        {"negative height", 50, -32768, false, "negative size 50 x -32768"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // A valid small template is written first and its size patched afterwards, low byte first:
        // -1 becomes FF FF.
        DialogTemplate t = baseTemplate(10, 10);
        std::string error;
        auto bytes = plat::DialogTemplateWriter::write(t, &error);
        ASSERT_TRUE(bytes) << error;
        // The extended header's width and height, written over: the writer
        // itself refuses negative ones.
        (*bytes)[22] = static_cast<std::uint8_t>(k.cx & 0xFF), (*bytes)[23] = static_cast<std::uint8_t>(k.cx >> 8);
        (*bytes)[24] = static_cast<std::uint8_t>(k.cy & 0xFF), (*bytes)[25] = static_cast<std::uint8_t>(k.cy >> 8);
        // Each row registers under the same id, so the newest registration has to take the place
        // of the one before.
        plat::RegisterResource(5, kSizedDialog, std::vector<std::uint8_t>(bytes->begin(), bytes->end()));
        CTestDlg dlg(kSizedDialog);
        RECT r{};
        dlg.onInit = [&](CTestDlg& d) {
            ::GetWindowRect(d.m_hWnd, &r);
            ::PostMessageA(d.m_hWnd, WM_COMMAND, IDCANCEL, 0);
        };
        testsupport::CaptureStderr();
        const INT_PTR result = dlg.DoModal();
        const std::string err = testsupport::CapturedStderr();
        if (k.opens) {
            EXPECT_EQ(result, IDCANCEL);
            // 10000 units give 15000 pixels, and the in-memory frame adds 3 on the left and 3 on
            // the right.
            EXPECT_EQ(r.right - r.left, 15000 + 6) << "1.5 pixels a unit and the frame";
        } else {
            EXPECT_EQ(result, -1);
            // r keeps its zeros because onInit, which would fill it, runs only once a window
            // exists.
            EXPECT_EQ(r.right - r.left, 0) << "no window was made";
            EXPECT_NE(err.find("dialog 9006"), std::string::npos) << err;
            EXPECT_NE(err.find(k.report), std::string::npos) << err;
        }
        EXPECT_FALSE(watchdogFired());
    }
}

TEST_F(FrameworkDialog, HostedControlsAreCreatedBoundAndCalledByDispatchId) {
    CHostDlg dlg;
    int before = TestControl::loads;
    // The two start values are the reverse of the expected ones, so a call that wrote nothing
    // would be noticed.
    BOOL openBefore = TRUE, openAfter = FALSE;
    LONG stored = 0;
    std::string refusal;
    LONG refusalCode = 0;
    dlg.onInit = [&](CHostDlg& d) {
        ASSERT_NE(d.m_ctl.m_hWnd, nullptr) << "DDX_Control bound the control";
        HWND bound = d.m_ctl.m_hWnd;
        // Runs DoDataExchange a second time on a wrapper that is already bound; DDX_Control has to
        // leave the binding alone.
        d.UpdateData(FALSE);
        EXPECT_EQ(d.m_ctl.m_hWnd, bound) << "a second exchange changes nothing";
        d.m_ctl.InvokeHelper(20, plat::DISPATCH_PROPERTYGET, VT_BOOL, &openBefore, nullptr);
        // The parameter list is a string of type bytes ended by 0; it tells InvokeHelper how to
        // read the arguments that follow.
        static const BYTE boolParam[] = {VT_BOOL, 0};
        d.m_ctl.InvokeHelper(20, plat::DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, boolParam, TRUE);
        d.m_ctl.InvokeHelper(20, plat::DISPATCH_PROPERTYGET, VT_BOOL, &openAfter, nullptr);
        d.m_ctl.InvokeHelper(3, plat::DISPATCH_PROPERTYGET, VT_I4, &stored, nullptr);
        COleVariant text("R");
        static const BYTE variantParam[] = {VT_VARIANT, 0};
        // The text travels as a VARIANT holding a BSTR, which is the type the control insists on
        // for property 19.
        d.m_ctl.InvokeHelper(19, plat::DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, variantParam,
                             static_cast<const VARIANT*>(&text));
        // The cast holds because this class id is registered with a factory that makes TestControl
        // objects.
        auto* control = static_cast<TestControl*>(plat::HostedControlFromWindow(bound));
        EXPECT_EQ(control->text, u"R");
        control->refuse = true;
        // Set back directly, not through the property, so that the next call is a real change from
        // false to true and meets the refusal.
        control->open = false;
        try {
            d.m_ctl.InvokeHelper(20, plat::DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, boolParam, TRUE);
        } catch (const COleDispatchException& e) {
            refusal = e.m_strDescription.GetString();
            refusalCode = e.m_scError;
        }
        ::PostMessageA(d.m_hWnd, WM_COMMAND, IDCANCEL, 0);
    };
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(TestControl::loads, before + 1) << "the stored state was loaded from the initialisation data";
    EXPECT_FALSE(openBefore);
    EXPECT_TRUE(openAfter);
    EXPECT_EQ(stored, 2400);
    // Property 19 was set once, so exactly one event is due; calls to property 20 raise none.
    EXPECT_EQ(dlg.events, 1) << "the control's event reached the event-sink table";
    EXPECT_EQ(refusal, "Invalid port number");
    EXPECT_EQ(refusalCode, 8002);
}

TEST_F(FrameworkDialog, AnUnboundWrapperRefusesPropertyCalls) {
    CWnd unbound;
    BOOL value = FALSE;
    // The wrapper has no window and so no control to ask; the call must throw and not answer a
    // value silently.
    EXPECT_THROW(unbound.InvokeHelper(20, plat::DISPATCH_PROPERTYGET, VT_BOOL, &value, nullptr), COleDispatchException);
}

TEST_F(FrameworkDialog, RunTimeClassRecords) {
    const CRuntimeClass* cls = RUNTIME_CLASS(CWnd);
    EXPECT_STREQ(cls->m_lpszClassName, "CWnd");
    // 0xFFFF is the schema number of a class that can be created by name but not serialised.
    EXPECT_EQ(cls->m_wSchema, 0xFFFFu);
    EXPECT_TRUE(cls->IsDerivedFrom(RUNTIME_CLASS(CCmdTarget)));
    EXPECT_TRUE(RUNTIME_CLASS(CDialog)->IsDerivedFrom(RUNTIME_CLASS(CWnd)));
    // CreateObject hands over a raw pointer that the caller owns, so it goes straight into a
    // unique_ptr.
    std::unique_ptr<CObject> made(cls->CreateObject());
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->IsKindOf(RUNTIME_CLASS(CWnd)));
}

}  // namespace
