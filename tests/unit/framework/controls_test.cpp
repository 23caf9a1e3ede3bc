// A dialog of the framework using the edit field and the drop-down list the
// framework way: wrappers bound with DDX_Control, the text and the
// selection exchanged with DDX_Text and DDX_CBIndex, the notifications
// through the message table, the dialog-item calls; run modally and driven
// from the keyboard.
#include <string>
#include <vector>

#include "tests/unit/support/DialogTestSupport.h"
#include "framework/Afx.h"
#include "platform/resource/DialogTemplateWriter.h"
#include "platform/resource/ResourceRegistry.h"
#include "tests/unit/support/StderrCapture.h"

namespace {

using plat::DialogItem;
using plat::NameOrOrdinal;

constexpr WORD kDevicesLike = 9201;
// kMissing belongs to no item of the template; the tests use it to reach for a control that is not
// there.
constexpr int kMount = 1101, kPath = 1102, kMissing = 1199;

// Called from each test's SetUp, but registers once in the process. The flag is set before the
// work, so a failed registration is not tried again, and the ASSERT leaves only this function.
void registerOnce() {
    static bool done = false;
    if (done) return;
    done = true;
    const DWORD child = WS_CHILD | WS_VISIBLE;
    plat::DialogTemplate t;
    t.form = plat::DialogTemplateForm::Extended;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | WS_VISIBLE;
    t.cx = 200;
    t.cy = 80;
    t.caption = "Devices";
    t.font.pointSize = 9;
    t.font.face = "\xE5\xAE\x8B\xE4\xBD\x93";
    // The order counts: the list is the first tab stop and starts with the focus, so Down acts on
    // it and one Tab reaches the edit field.
    t.items = {
        DialogItem(NameOrOrdinal::fromOrdinal(DLG_CLASS_COMBOBOX), kMount, 10, 10, 120, 60,
                   child | CBS_DROPDOWNLIST | WS_TABSTOP, NameOrOrdinal::fromString("")),
        DialogItem(NameOrOrdinal::fromOrdinal(DLG_CLASS_EDIT), kPath, 10, 30, 120, 14,
                   child | ES_AUTOHSCROLL | WS_TABSTOP, NameOrOrdinal::fromString("")),
        DialogItem(NameOrOrdinal::fromOrdinal(DLG_CLASS_BUTTON), IDOK, 140, 60, 50, 14,
                   child | BS_DEFPUSHBUTTON | WS_TABSTOP, NameOrOrdinal::fromString("OK")),
    };
    std::string error;
    auto bytes = plat::DialogTemplateWriter::write(t, &error);
    ASSERT_TRUE(bytes) << error;
    plat::RegisterResource(RT_DIALOG, kDevicesLike, std::move(*bytes));
}

// The members hold the starting values of the exchange: m_mount = 1 selects "/dev/ttyUSB0" on
// loading. Tests set the two hooks before DoModal and read the members and counters after it.
class CDevicesLikeDlg : public CDialog {
public:
    CDevicesLikeDlg() : CDialog(kDevicesLike) {}

    CComboBox m_mountList;
    CEdit m_pathEdit;
    int m_mount = 1;
    CString m_path = "/dev/ttyS0";
    std::vector<int> selChanges;  // the selection at each CBN_SELCHANGE
    int pathChanges = 0;
    std::function<void(CDevicesLikeDlg&)> onInit;
    std::function<void()> onPathFocus;

    // The wrappers are bound during the base call. Before it the list can be reached only by its
    // control id, and SetItemData through the wrapper has to come after it.
    BOOL OnInitDialog() override {
        // Items first: the exchange of the base initialisation selects one.
        for (const char* s : {"/dev/ttyS0", "/dev/ttyUSB0", "None"})
            SendDlgItemMessage(kMount, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
        CDialog::OnInitDialog();
        m_mountList.SetItemData(2, 0xBEEF);
        if (onInit) onInit(*this);
        return TRUE;
    }

protected:
    // Runs in both directions: on loading the members go to the controls, on OK the controls go
    // back to the members. Loading the text counts as a change of the field, loading the selection
    // does not count as a change of the list.
    void DoDataExchange(CDataExchange* dx) override {
        CDialog::DoDataExchange(dx);
        DDX_Control(dx, kMount, m_mountList);
        DDX_Control(dx, kPath, m_pathEdit);
        DDX_CBIndex(dx, kMount, m_mount);
        DDX_Text(dx, kPath, m_path);
    }
    void OnMountChange() { selChanges.push_back(m_mountList.GetCurSel()); }
    void OnPathChange() { ++pathChanges; }
    void OnPathFocus() {
        if (onPathFocus) onPathFocus();
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CDevicesLikeDlg, CDialog)
    ON_CBN_SELCHANGE(kMount, OnMountChange)
    ON_EN_CHANGE(kPath, OnPathChange)
    ON_CONTROL(EN_SETFOCUS, kPath, OnPathFocus)
END_MESSAGE_MAP()

class FrameworkControls : public testsupport::DialogScreenTest {
protected:
    void SetUp() override {
        DialogScreenTest::SetUp();
        registerOnce();
    }
};

TEST_F(FrameworkControls, TheDialogLoadsChangesAndSavesTextAndSelection) {
    CDevicesLikeDlg dlg;
    // -2 is neither an index nor CB_ERR, so a hook that never ran cannot pass for a result.
    int loadedSel = -2;
    CString loadedText, item, viaCall;
    DWORD_PTR data = 0;
    int found = -2, count = 0;
    dlg.onInit = [&](CDevicesLikeDlg& d) {
        loadedSel = d.m_mountList.GetCurSel();
        loadedText = d.m_pathEdit.GetWindowText();
        d.m_mountList.GetLBText(1, item);
        data = d.m_mountList.GetItemData(2);
        // The search ignores case, so "NONE" finds "None" at index 2; -1 starts it at the first
        // item.
        found = d.m_mountList.FindStringExact(-1, "NONE");
        count = d.m_mountList.GetCount();
        d.GetDlgItemText(kPath, viaCall);
        // The operator: Down in the list, Tab to the field, then (once the
        // field has the focus, and with it the text input) a new path and
        // Enter.
        key(VK_DOWN);
        key(VK_TAB);
    };
    dlg.onPathFocus = [&] {
        screen->injectText("/dev/pts/7");
        key(VK_RETURN);
    };
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_FALSE(watchdogFired());
    EXPECT_EQ(loadedSel, 1) << "DDX_CBIndex loaded the member";
    EXPECT_EQ(loadedText, "/dev/ttyS0") << "DDX_Text loaded the member";
    EXPECT_EQ(viaCall, "/dev/ttyS0");
    EXPECT_EQ(item, "/dev/ttyUSB0");
    EXPECT_EQ(data, 0xBEEFu);
    EXPECT_EQ(found, 2);
    EXPECT_EQ(count, 3);
    // Down moved the selection from 1 to 2. The handler asks the list itself, so the list must
    // hold the new index before it notifies.
    EXPECT_EQ(dlg.selChanges, std::vector<int>{2}) << "one change, seen with the new selection";
    // "/dev/pts/7" has ten characters. The first replaces the selected old text, and that counts
    // as one change, not as a deletion and an insertion.
    EXPECT_EQ(dlg.pathChanges, 1 + 10) << "the loading's, then one a typed character";
    EXPECT_EQ(dlg.m_mount, 2) << "OK saved the selection";
    EXPECT_EQ(dlg.m_path, "/dev/pts/7") << "OK saved the text that replaced the selected one";
}

TEST_F(FrameworkControls, TheWrappersAndDialogItemCallsAreOneMessageEach) {
    CDevicesLikeDlg dlg;
    dlg.onInit = [&](CDevicesLikeDlg& d) {
        // Three items with index 1 selected at the start. The new one lands at 3; inserting at 0
        // moves the selection to 2; DeleteString answers the number of items left, 4, not an
        // index.
        EXPECT_EQ(d.m_mountList.AddString("/dev/ttyACM0"), 3);
        EXPECT_EQ(d.m_mountList.InsertString(0, "first"), 0);
        EXPECT_EQ(d.m_mountList.GetCurSel(), 2) << "the selection moved with its item";
        EXPECT_EQ(d.m_mountList.DeleteString(0), 4);
        // Clearing the selection answers CB_ERR although it worked.
        EXPECT_EQ(d.m_mountList.SetCurSel(-1), CB_ERR);
        EXPECT_EQ(d.m_mountList.GetCurSel(), CB_ERR);
        CString none = "unchanged";
        // There is no item 9: the text handed in is emptied, not left as it was.
        d.m_mountList.GetLBText(9, none);
        EXPECT_TRUE(none.IsEmpty());
        d.m_mountList.ShowDropDown();
        EXPECT_TRUE(d.m_mountList.GetDroppedState());
        d.m_mountList.ShowDropDown(FALSE);
        EXPECT_FALSE(d.m_mountList.GetDroppedState());
        d.m_mountList.ResetContent();
        EXPECT_EQ(d.m_mountList.GetCount(), 0);

        d.SetDlgItemText(kPath, "abc def");
        // An end of -1 means the end of the text, so the selection runs from 4 to 7, the length of
        // "abc def".
        d.m_pathEdit.SetSel(4, -1);
        int a = 0, b = 0;
        d.m_pathEdit.GetSel(a, b);
        EXPECT_EQ(a, 4);
        EXPECT_EQ(b, 7);
        EXPECT_EQ(d.SendDlgItemMessage(kPath, WM_GETTEXTLENGTH), 7);
        EXPECT_EQ(d.SendDlgItemMessage(kMissing, WM_GETTEXTLENGTH), 0);
        EXPECT_TRUE(d.m_pathEdit.SetReadOnly());
        EXPECT_EQ(d.m_pathEdit.GetLineCount(), 1);
        CString missing = "x";
        EXPECT_EQ(d.GetDlgItemText(kMissing, missing), 0);
        EXPECT_TRUE(missing.IsEmpty());
        ::PostMessageA(d.m_hWnd, WM_COMMAND, IDCANCEL, 0);
    };
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    // By now the field holds "abc def" and the list is empty, but ending with Cancel runs no
    // saving exchange.
    EXPECT_EQ(dlg.m_path, "/dev/ttyS0") << "Cancel saves nothing";
}

// A control the dialog lacks: said once, and the member left as it was.
TEST_F(FrameworkControls, AnExchangeWithAMissingControlIsToldAndChangesNothing) {
    class CMissingDlg : public CDevicesLikeDlg {
    public:
        CString m_other = "kept";
        int m_otherSel = 5;

    protected:
        void DoDataExchange(CDataExchange* dx) override {
            // The base exchange comes first, so the controls that exist are still bound and loaded
            // although the two calls after it find nothing.
            CDevicesLikeDlg::DoDataExchange(dx);
            DDX_Text(dx, kMissing, m_other);
            DDX_CBIndex(dx, kMissing, m_otherSel);
        }
    } dlg;
    // OK and not Cancel, so that the saving direction meets the missing control as well.
    dlg.onInit = [](CDevicesLikeDlg& d) { ::PostMessageA(d.m_hWnd, WM_COMMAND, IDOK, 0); };
    testsupport::CaptureStderr();
    EXPECT_EQ(dlg.DoModal(), IDOK);
    const std::string err = testsupport::CapturedStderr();
    EXPECT_EQ(dlg.m_other, "kept");
    EXPECT_EQ(dlg.m_otherSel, 5);
    const std::size_t first = err.find("control 1199 is not in the dialog");
    EXPECT_NE(first, std::string::npos) << err;
    // Two exchanges fail on loading and two on saving, four in all, yet the message may appear
    // only once.
    EXPECT_EQ(err.find("control 1199 is not in the dialog", first + 1), std::string::npos) << err;
}

}  // namespace
