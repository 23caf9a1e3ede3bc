// The dialog manager's own parts: dialog units and constants (the start-up
// registers its window class through WindowServices.h). Its calls
// (CreateDialogFromTemplate, DefDlgProcA, IsDialogMessageA, ...) are
// declared in WinApi.h.
//
// UI thread only.
#pragma once

#include "platform/window/WinApi.h"

constexpr LRESULT DC_HASDEFID = 0x534B;
constexpr const char* kDialogClassName = WC_DIALOG;

namespace plat {

// Horizontal and vertical base units of a dialog font (pixels for 4 x 8
// dialog units). The system font's when the template sets none.
SIZE DialogBaseUnitsOf(HWND dlg);
// Dialog units to pixels, rounded half away from zero.
int DialogUnitsToPixels(int units, int base, int per);

}  // namespace plat
