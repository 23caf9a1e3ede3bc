// The dialog manager: dialogs built from templates, dialog units, default
// dialog processing and the dialog keyboard interface.
//
// UI thread only.
#pragma once

#include <string>

#include "platform/resource/DialogTemplate.h"
#include "platform/window/WinApi.h"

constexpr LRESULT DC_HASDEFID = 0x534B;
constexpr const char* kDialogClassName = "#32770";

// Default processing of a dialog window: background, close as Cancel, the
// default button, the focus kept across activation, the system menu on a
// right-click.
LRESULT DefDlgProcA(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
// The dialog keyboard interface for one queued message. Answers TRUE when the
// message was meant for the dialog or one of its controls, which then has
// been handled (and dispatched where it needed to be).
BOOL IsDialogMessageA(HWND dlg, LPMSG msg);
HWND GetNextDlgTabItem(HWND dlg, HWND ctl, BOOL previous);
HWND GetNextDlgGroupItem(HWND dlg, HWND ctl, BOOL previous);
BOOL MapDialogRect(HWND dlg, LPRECT rect);

namespace plat {

// Creates the dialog frame (visible only when the template says so), its
// font and controls in template order, hosted controls with their stored
// state from dialog `dialogId`'s initialisation data, then sends
// WM_INITDIALOG (first tab-stop control, initParam) and, when that answers
// nonzero, puts the focus on that control. A dialog whose template gives no
// position of its own is centred on the work area, kept inside it as far as
// it fits. Null when the frame cannot be made. Items that cannot be created
// are left out and reported on stderr, once per dialog and class.
HWND CreateDialogFromTemplate(const DialogTemplate& tpl, WORD dialogId, HWND owner, LPARAM initParam);

// Horizontal and vertical base units of a dialog font (pixels for 4 x 8
// dialog units). The system font's when the template sets none.
SIZE DialogBaseUnitsOf(HWND dlg);
// Dialog units to pixels, rounded half away from zero.
int DialogUnitsToPixels(int units, int base, int per);

void RegisterDialogClass();

}  // namespace plat
