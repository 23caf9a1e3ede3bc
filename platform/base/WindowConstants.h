// Constants of the window system the program is written against: message
// numbers, styles, resource kinds, commands, metrics, virtual-key codes,
// colours. Every value here is ours; where a value must match published
// platform conventions (message numbers, style bits, virtual-key codes), it
// is written out explicitly.
#pragma once

#include "platform/base/Types.h"

// ---- window messages -------------------------------------------------------
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_ENABLE = 0x000A;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_GETTEXTLENGTH = 0x000E;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_ACTIVATEAPP = 0x001C;
constexpr UINT WM_CANCELMODE = 0x001F;
constexpr UINT WM_SETCURSOR = 0x0020;
constexpr UINT WM_QUERYDRAGICON = 0x0037;
constexpr UINT WM_ICONERASEBKGND = 0x0027;
constexpr UINT WM_NEXTDLGCTL = 0x0028;
constexpr UINT WM_SETFONT = 0x0030;
constexpr UINT WM_GETFONT = 0x0031;
constexpr UINT WM_NCDESTROY = 0x0082;
constexpr UINT WM_GETDLGCODE = 0x0087;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_SYSKEYUP = 0x0105;
constexpr UINT WM_SYSCHAR = 0x0106;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_INITMENUPOPUP = 0x0117;
constexpr UINT WM_CTLCOLORDLG = 0x0136;
constexpr UINT WM_CTLCOLORSTATIC = 0x0138;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_MBUTTONDOWN = 0x0207;
constexpr UINT WM_MBUTTONUP = 0x0208;
constexpr UINT WM_CAPTURECHANGED = 0x0215;
constexpr UINT WM_ENTERSIZEMOVE = 0x0231;
constexpr UINT WM_EXITSIZEMOVE = 0x0232;
constexpr UINT WM_USER = 0x0400;
// Messages a program defines for itself, between its own windows.
constexpr UINT WM_APP = 0x8000;
// The dialog framework's request to a hosted control: load your state from
// the stream that follows (the dialog's initialisation data carry it).
constexpr UINT WM_OCC_LOADFROMSTREAM = 0x0376;
// A game controller, posted by the window system to the active window
// (platform/window/GamepadInput.h). The stick and the D-pad: a steering
// letter, wParam its byte ('R', 'F', 'H', 'L'), each one a push; a button
// mapped to a byte: wParam the byte, sent as a key's would be; the stick
// back at rest (or its controller gone): whatever the window sent of it
// and the line still holds is no longer wanted.
constexpr UINT WM_GAMEPADSTEER = 0x0390;
constexpr UINT WM_GAMEPADBUTTON = 0x0391;
constexpr UINT WM_GAMEPADSTOP = 0x0392;

// Equal to WM_CAP_START (both 0x0400), so the number alone does not tell what is asked; send it to
// a dialog and to no other kind of window.
constexpr UINT DM_GETDEFID = WM_USER + 0;
constexpr UINT DM_SETDEFID = WM_USER + 1;

// Pointer-move and button flags (first parameter of pointer messages).
constexpr UINT MK_LBUTTON = 0x0001;
// These are bits to be tested with &, since several may be set at once: a left drag with Control
// held gives 0x0001 | 0x0008 = 0x0009, which equals neither constant.
constexpr UINT MK_RBUTTON = 0x0002;
constexpr UINT MK_SHIFT = 0x0004;
constexpr UINT MK_CONTROL = 0x0008;
constexpr UINT MK_MBUTTON = 0x0010;

// WM_ACTIVATE's first parameter: how the window became active, or that it
// no longer is.
constexpr UINT WA_INACTIVE = 0;
constexpr UINT WA_ACTIVE = 1;
constexpr UINT WA_CLICKACTIVE = 2;

// ---- window styles -----------------------------------------------------------
constexpr DWORD WS_OVERLAPPED = 0x00000000;
// The top bit: as a LONG this style turns negative, so keep style words in a DWORD when testing or
// shifting them.
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_MINIMIZE = 0x20000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_DISABLED = 0x08000000;
constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
constexpr DWORD WS_MAXIMIZE = 0x01000000;
// Two bits, WS_BORDER | WS_DLGFRAME (0x00800000 + 0x00400000). A test for a caption must compare
// (style & WS_CAPTION) == WS_CAPTION, because a window with a mere border also gives a nonzero
// result.
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_BORDER = 0x00800000;
constexpr DWORD WS_DLGFRAME = 0x00400000;
constexpr DWORD WS_VSCROLL = 0x00200000;
constexpr DWORD WS_HSCROLL = 0x00100000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_THICKFRAME = 0x00040000;
// This bit and the next are shared with WS_MINIMIZEBOX and WS_MAXIMIZEBOX below. On a control they
// mean group and tab stop, on a window with a caption the two boxes, so look at the kind of window
// before reading them.
constexpr DWORD WS_GROUP = 0x00020000;
constexpr DWORD WS_TABSTOP = 0x00010000;
constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;

// Extended styles live in a word of their own (GWL_EXSTYLE) and reuse bit values of the plain
// styles: WS_EX_CONTROLPARENT equals WS_TABSTOP. Mixing the two words compiles without complaint.
constexpr DWORD WS_EX_DLGMODALFRAME = 0x00000001;
constexpr DWORD WS_EX_TOPMOST = 0x00000008;
constexpr DWORD WS_EX_TOOLWINDOW = 0x00000080;
constexpr DWORD WS_EX_CONTROLPARENT = 0x00010000;
constexpr DWORD WS_EX_APPWINDOW = 0x00040000;

constexpr DWORD DS_ABSALIGN = 0x01;
constexpr DWORD DS_SYSMODAL = 0x02;
// In the platform's dialog template this bit says that font data follow the title. A reader that
// ignores it takes the wrong offset for the first item.
constexpr DWORD DS_SETFONT = 0x40;
constexpr DWORD DS_MODALFRAME = 0x80;
constexpr DWORD DS_CENTER = 0x0800;

constexpr DWORD SS_LEFT = 0x00000000;
constexpr DWORD SS_CENTER = 0x00000001;
constexpr DWORD SS_RIGHT = 0x00000002;
constexpr DWORD SS_ICON = 0x00000003;
// The low five bits hold one type number, not flags: SS_CENTER | SS_RIGHT would be 3, which is
// SS_ICON. Mask first, then compare: 0x83 & 0x1F = 3 is an icon, with SS_NOPREFIX left outside the
// mask.
constexpr DWORD SS_TYPEMASK = 0x0000001F;
constexpr DWORD SS_NOPREFIX = 0x00000080;

constexpr DWORD BS_PUSHBUTTON = 0x00000000;
constexpr DWORD BS_DEFPUSHBUTTON = 0x00000001;
// Here too the type is a number under a mask. BS_PUSHBUTTON is 0, so it can be found by comparing
// the masked value and not by testing a bit.
constexpr DWORD BS_TYPEMASK = 0x0000000F;

// Travels in the high word of WM_COMMAND's first parameter, hence WORD, as HIWORD returns. Being
// 0, it leaves that parameter equal to the bare control id.
constexpr WORD BN_CLICKED = 0;
constexpr UINT BM_GETSTATE = 0x00F2;
constexpr UINT BM_SETSTATE = 0x00F3;
constexpr UINT BM_SETSTYLE = 0x00F4;
constexpr UINT BM_CLICK = 0x00F5;
constexpr UINT STM_SETICON = 0x0170;
constexpr UINT STM_GETICON = 0x0171;

// A frame with a caption around a group of controls (a "Button" style).
constexpr DWORD BS_GROUPBOX = 0x00000007;

// ---- edit and combo boxes ----------------------------------------------------
constexpr const char* WC_EDIT = "Edit";
constexpr const char* WC_COMBOBOX = "ComboBox";
// The open list of a combo box: a popup window of its own.
constexpr const char* WC_COMBOLIST = "ComboLBox";

constexpr DWORD ES_LEFT = 0x0000;
constexpr DWORD ES_MULTILINE = 0x0004;
constexpr DWORD ES_AUTOVSCROLL = 0x0040;
constexpr DWORD ES_AUTOHSCROLL = 0x0080;
constexpr DWORD ES_READONLY = 0x0800;

constexpr UINT EM_GETSEL = 0x00B0;
constexpr UINT EM_SETSEL = 0x00B1;
constexpr UINT EM_LINESCROLL = 0x00B6;
constexpr UINT EM_SCROLLCARET = 0x00B7;
constexpr UINT EM_GETLINECOUNT = 0x00BA;
constexpr UINT EM_GETFIRSTVISIBLELINE = 0x00CE;
constexpr UINT EM_SETREADONLY = 0x00CF;

constexpr WORD EN_SETFOCUS = 0x0100;
constexpr WORD EN_KILLFOCUS = 0x0200;
constexpr WORD EN_CHANGE = 0x0300;

constexpr DWORD CBS_SIMPLE = 0x0001;
constexpr DWORD CBS_DROPDOWN = 0x0002;
constexpr DWORD CBS_DROPDOWNLIST = 0x0003;
constexpr DWORD CBS_TYPEMASK = 0x0003;
constexpr DWORD CBS_SORT = 0x0100;

constexpr UINT CB_ADDSTRING = 0x0143;
constexpr UINT CB_DELETESTRING = 0x0144;
constexpr UINT CB_GETCOUNT = 0x0146;
constexpr UINT CB_GETCURSEL = 0x0147;
constexpr UINT CB_GETLBTEXT = 0x0148;
constexpr UINT CB_GETLBTEXTLEN = 0x0149;
constexpr UINT CB_INSERTSTRING = 0x014A;
constexpr UINT CB_RESETCONTENT = 0x014B;
constexpr UINT CB_FINDSTRING = 0x014C;
constexpr UINT CB_SETCURSEL = 0x014E;
constexpr UINT CB_SHOWDROPDOWN = 0x014F;
constexpr UINT CB_GETITEMDATA = 0x0150;
constexpr UINT CB_SETITEMDATA = 0x0151;
constexpr UINT CB_GETDROPPEDSTATE = 0x0157;
constexpr UINT CB_FINDSTRINGEXACT = 0x0158;
constexpr LRESULT CB_ERR = -1;

constexpr WORD CBN_SELCHANGE = 1;
constexpr WORD CBN_SETFOCUS = 3;
constexpr WORD CBN_KILLFOCUS = 4;
constexpr WORD CBN_DROPDOWN = 7;
constexpr WORD CBN_CLOSEUP = 8;
constexpr WORD CBN_SELENDOK = 9;
constexpr WORD CBN_SELENDCANCEL = 10;

constexpr LRESULT DLGC_WANTARROWS = 0x0001;
constexpr LRESULT DLGC_WANTTAB = 0x0002;
constexpr LRESULT DLGC_WANTALLKEYS = 0x0004;
constexpr LRESULT DLGC_HASSETSEL = 0x0008;
constexpr LRESULT DLGC_WANTCHARS = 0x0080;
constexpr LRESULT DLGC_DEFPUSHBUTTON = 0x0010;
constexpr LRESULT DLGC_UNDEFPUSHBUTTON = 0x0020;
constexpr LRESULT DLGC_STATIC = 0x0100;
constexpr LRESULT DLGC_BUTTON = 0x2000;

// Dialog command ids.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

// ---- resources ------------------------------------------------------------------
// Numeric resource types.
constexpr WORD RT_ICON = 3;
constexpr WORD RT_DIALOG = 5;
constexpr WORD RT_STRING = 6;
constexpr WORD RT_GROUP_ICON = 14;  // here: a whole .ico file image
constexpr WORD RT_VERSION = 16;
constexpr WORD RT_DLGINIT = 240;
constexpr WORD VS_VERSION_INFO = 1;  // the id of the version block
constexpr WORD LANG_NEUTRAL = 0x0000;
// A whole language identifier, the primary language in the low ten bits and the sublanguage above:
// 0x0804 is (2 << 10) | 4, and 0x0409 below is (1 << 10) | 9. Do not combine it with a sublanguage
// again.
constexpr WORD LANG_CHINESE_PRC = 0x0804;
constexpr WORD LANG_ENGLISH_US = 0x0409;
// Version blocks name their string tables by language and code page as eight hex digits, so with
// LANG_CHINESE_PRC the key is 080404B0.
constexpr WORD CP_UTF16LE = 1200;  // 0x04B0

// Version block: fixed-info values.
constexpr DWORD VS_FFI_SIGNATURE = 0xFEEF04BD;
constexpr DWORD VS_FFI_STRUCVERSION = 0x00010000;
constexpr DWORD VS_FF_DEBUG = 0x00000001;
constexpr DWORD VS_FFI_FILEFLAGSMASK = 0x0000003F;
constexpr DWORD VOS__WINDOWS32 = 0x00000004;
constexpr DWORD VFT_APP = 0x00000001;

// Names of the predefined window classes.
constexpr const char* WC_BUTTON = "Button";
constexpr const char* WC_STATIC = "Static";
// The dialog's strip of device states (platform/controls/StatusStrip.h).
constexpr const char* WC_STATUSSTRIP = "StatusStrip";
// The status strip's note: lParam a UTF-8 text (null or empty for none) the
// strip shows on its last row until another replaces it, a device's fresh
// notice only going before it.
constexpr UINT SSM_SETNOTE = 0x0400 + 0x60;
constexpr const char* WC_DIALOG = "#32770";
constexpr const char* WC_MENU = "#32768";

// Predefined window-class ordinals of dialog template items.
constexpr WORD DLG_CLASS_BUTTON = 0x0080;
// In the platform's dialog template an ordinal follows a 0xFFFF word; without that word the field
// is a class name as text.
constexpr WORD DLG_CLASS_EDIT = 0x0081;
constexpr WORD DLG_CLASS_STATIC = 0x0082;
constexpr WORD DLG_CLASS_LISTBOX = 0x0083;
constexpr WORD DLG_CLASS_SCROLLBAR = 0x0084;
constexpr WORD DLG_CLASS_COMBOBOX = 0x0085;

// ---- system commands -----------------------------------------------------------
constexpr UINT SC_SIZE = 0xF000;
// The platform may use the low four bits of WM_SYSCOMMAND's first parameter, so mask with 0xFFF0
// before comparing: 0xF012 & 0xFFF0 = 0xF010, a move.
constexpr UINT SC_MOVE = 0xF010;
constexpr UINT SC_MINIMIZE = 0xF020;
constexpr UINT SC_MAXIMIZE = 0xF030;
constexpr UINT SC_CLOSE = 0xF060;
constexpr UINT SC_KEYMENU = 0xF100;
constexpr UINT SC_RESTORE = 0xF120;

// ---- menus ------------------------------------------------------------------
constexpr UINT MF_STRING = 0x0000;
constexpr UINT MF_GRAYED = 0x0001;
constexpr UINT MF_DISABLED = 0x0002;
// Zero, so it cannot be tested for: an item is named by command id whenever MF_BYPOSITION is
// absent.
constexpr UINT MF_BYCOMMAND = 0x0000;
constexpr UINT MF_BYPOSITION = 0x0400;
constexpr UINT MF_SEPARATOR = 0x0800;

// ---- system metrics -----------------------------------------------------------
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CXDLGFRAME = 7;
constexpr int SM_CYDLGFRAME = 8;
constexpr int SM_CXICON = 11;
constexpr int SM_CYICON = 12;
constexpr int SM_CXCURSOR = 13;
constexpr int SM_CYCURSOR = 14;
constexpr int SM_CYCAPTION = 4;
constexpr int SM_CXSMICON = 49;
constexpr int SM_CYSMICON = 50;

constexpr UINT SPI_GETWORKAREA = 0x0030;

// ---- window icons -------------------------------------------------------------
constexpr UINT WM_SETICON = 0x0080;
constexpr UINT WM_GETICON = 0x007F;
constexpr WPARAM ICON_SMALL = 0;
constexpr WPARAM ICON_BIG = 1;

// ---- ShowWindow -------------------------------------------------------------------
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_RESTORE = 9;

// ---- SetWindowPos -------------------------------------------------------------------
constexpr UINT SWP_NOSIZE = 0x0001;
// These flags say what to leave alone. SWP_NOSIZE | SWP_NOMOVE (0x0003) still changes the stacking
// order and activation, and passing 0 applies the lot.
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_NOACTIVATE = 0x0010;

// ---- GetWindowLongPtr indices -------------------------------------------------------
constexpr int GWLP_WNDPROC = -4;
// Negative indices name values the window system keeps; indices from 0 up are byte offsets into
// the window's extra bytes.
constexpr int GWLP_ID = -12;
constexpr int GWL_STYLE = -16;
constexpr int GWL_EXSTYLE = -20;
constexpr int GWLP_USERDATA = -21;
constexpr int DWLP_MSGRESULT = 0;
// The offset assumes 8-byte pointers: the message result takes bytes 0 to 7, the dialog procedure
// 8 to 15, and the user value starts at 16.
constexpr int DWLP_USER = 16;

// ---- GetWindow relations ---------------------------------------------------------------
constexpr UINT GW_HWNDNEXT = 2;
constexpr UINT GW_HWNDPREV = 3;
constexpr UINT GW_OWNER = 4;
constexpr UINT GW_CHILD = 5;

// ---- window hooks ---------------------------------------------------------------------
constexpr int WH_CBT = 5;
// Comes as the code argument of a WH_CBT HOOKPROC while a window is being made; by platform
// convention a nonzero answer stops the creation.
constexpr int HCBT_CREATEWND = 3;

// ---- peek flags ---------------------------------------------------------------------------
constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;

// ---- virtual-key codes (the platform's published table) ---------------------------
constexpr UINT VK_LBUTTON = 0x01;
constexpr UINT VK_RBUTTON = 0x02;
constexpr UINT VK_BACK = 0x08;
constexpr UINT VK_TAB = 0x09;
constexpr UINT VK_CLEAR = 0x0C;
constexpr UINT VK_RETURN = 0x0D;
constexpr UINT VK_SHIFT = 0x10;
constexpr UINT VK_CONTROL = 0x11;
// The Alt key, despite the name; the key that opens a context menu is VK_APPS.
constexpr UINT VK_MENU = 0x12;
constexpr UINT VK_PAUSE = 0x13;
constexpr UINT VK_CAPITAL = 0x14;
constexpr UINT VK_ESCAPE = 0x1B;
constexpr UINT VK_SPACE = 0x20;
constexpr UINT VK_PRIOR = 0x21;
constexpr UINT VK_NEXT = 0x22;
constexpr UINT VK_END = 0x23;
constexpr UINT VK_HOME = 0x24;
constexpr UINT VK_LEFT = 0x25;
constexpr UINT VK_UP = 0x26;
constexpr UINT VK_RIGHT = 0x27;
constexpr UINT VK_DOWN = 0x28;
constexpr UINT VK_SNAPSHOT = 0x2C;
constexpr UINT VK_INSERT = 0x2D;
constexpr UINT VK_DELETE = 0x2E;
// '0'..'9' are 0x30..0x39 and 'A'..'Z' are 0x41..0x5A.
constexpr UINT VK_LWIN = 0x5B;
constexpr UINT VK_RWIN = 0x5C;
constexpr UINT VK_APPS = 0x5D;
constexpr UINT VK_NUMPAD0 = 0x60;
// The digits are consecutive, so a key in this range gives its digit by subtraction: 0x65 -
// VK_NUMPAD0 = 5.
constexpr UINT VK_NUMPAD9 = 0x69;
constexpr UINT VK_MULTIPLY = 0x6A;
constexpr UINT VK_ADD = 0x6B;
constexpr UINT VK_SEPARATOR = 0x6C;
constexpr UINT VK_SUBTRACT = 0x6D;
constexpr UINT VK_DECIMAL = 0x6E;
constexpr UINT VK_DIVIDE = 0x6F;
constexpr UINT VK_F1 = 0x70;
// Function keys are consecutive, Fn being VK_F1 + n - 1: F4 is 0x70 + 3 and F10 is 0x70 + 9 =
// 0x79.
constexpr UINT VK_F4 = 0x73;
constexpr UINT VK_F10 = 0x79;
constexpr UINT VK_F12 = 0x7B;
constexpr UINT VK_NUMLOCK = 0x90;
constexpr UINT VK_SCROLL = 0x91;
// The characters noted here and below are those of the US layout; other layouts put other
// characters on these keys, so take text from WM_CHAR.
constexpr UINT VK_OEM_1 = 0xBA;       // ;:
constexpr UINT VK_OEM_PLUS = 0xBB;    // =+
constexpr UINT VK_OEM_COMMA = 0xBC;   // ,<
constexpr UINT VK_OEM_MINUS = 0xBD;   // -_
constexpr UINT VK_OEM_PERIOD = 0xBE;  // .>
constexpr UINT VK_OEM_2 = 0xBF;       // /?
constexpr UINT VK_OEM_3 = 0xC0;       // `~
constexpr UINT VK_OEM_4 = 0xDB;       // [{
constexpr UINT VK_OEM_5 = 0xDC;       // \|
constexpr UINT VK_OEM_6 = 0xDD;       // ]}
constexpr UINT VK_OEM_7 = 0xDE;       // '"

// ---- global memory --------------------------------------------------------------------
constexpr UINT GMEM_FIXED = 0x0000;
// With this flag the platform's allocator returns a handle that must be locked to get an address;
// with GMEM_FIXED, which is 0, the result is the address itself.
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;

// ---- colours of the classic 3-D look -------------------------------------------------
constexpr int COLOR_WINDOW = 5;
// These are indices into the system's colour table, not colours. Both are plain integers, so
// COLOR_BTNFACE used as a COLORREF would pass unnoticed as RGB(15, 0, 0), nearly black.
constexpr int COLOR_WINDOWTEXT = 8;
constexpr int COLOR_BTNFACE = 15;
// A second name for index 15, so a switch cannot have a case for both names.
constexpr int COLOR_3DFACE = COLOR_BTNFACE;
constexpr int COLOR_BTNSHADOW = 16;
constexpr int COLOR_GRAYTEXT = 17;
constexpr int COLOR_BTNTEXT = 18;
constexpr int COLOR_3DHIGHLIGHT = 20;
constexpr int COLOR_3DDKSHADOW = 21;
constexpr int COLOR_3DLIGHT = 22;
constexpr int COLOR_HIGHLIGHT = 13;
constexpr int COLOR_HIGHLIGHTTEXT = 14;
constexpr int COLOR_MENU = 4;
constexpr int COLOR_MENUTEXT = 7;
