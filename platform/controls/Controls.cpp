#include "platform/controls/Controls.h"

#include "platform/controls/ComboBox.h"
#include "platform/controls/ControlInstances.h"
#include "platform/controls/DropDownList.h"
#include "platform/controls/EditControl.h"
#include "platform/controls/GroupBox.h"
#include "platform/controls/PushButton.h"
#include "platform/controls/StaticControl.h"
#include "platform/controls/StatusStrip.h"

namespace plat {

namespace {

// The "Button" class serves push buttons and group boxes: the style a
// button is made with decides which of the two it is for good.
LRESULT buttonProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    const bool groupBox = ControlInstances<GroupBox>::find(hwnd) ||
                          (!ControlInstances<PushButton>::find(hwnd) &&
                           (static_cast<DWORD>(GetWindowLongPtrA(hwnd, GWL_STYLE)) & BS_TYPEMASK) == BS_GROUPBOX);
    return groupBox ? GroupBox::wndProc(hwnd, msg, wp, lp) : PushButton::wndProc(hwnd, msg, wp, lp);
}

void registerClass(const char* name, WNDPROC proc) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = proc;
    wc.lpszClassName = name;
    RegisterClassA(&wc);
}

}  // namespace

void RegisterStandardControls() {
    registerClass(PushButton::kClassName, buttonProc);
    registerClass(StaticControl::kClassName, StaticControl::wndProc);
    registerClass(StatusStrip::kClassName, StatusStrip::wndProc);
    registerClass(EditControl::kClassName, EditControl::wndProc);
    registerClass(ComboBox::kClassName, ComboBox::wndProc);
    registerClass(DropDownList::kClassName, DropDownList::wndProc);
}

}  // namespace plat
