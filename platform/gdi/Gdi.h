// Drawing: device contexts over window surfaces, text, icons and
// device-independent bitmaps.
//
// A device context (HDC) is a view of a Surface: an origin (where the
// context's (0,0) lands on the surface) and one clip rectangle (surface
// coordinates). The window system makes contexts for client areas and paint
// messages; everything here only draws through them. All functions run on
// the UI thread. A null or stale HDC makes a function fail (0/FALSE) without
// touching any pixel.
//
// Coordinates are logical pixels. On a surface of scale s (the screen's
// integer scale) everything is drawn s times larger and sharp: text from
// the font at s times its pixel height, icons from their largest fitting
// image, lines and frames s pixels wide. Text measurements answer logical
// pixels that hold the text as drawn. Only the calls of "pictures drawn
// straight into a context" count the surface's own (device) pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/GdiTypes.h"
#include "platform/gdi/Surface.h"
#include "platform/base/WinTypes.h"

struct TEXTMETRICA {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
};

// ---- the program-facing drawing calls ---------------------------------------------
// Scales the source rectangle of a DIB (source y counted from the bottom row of
// the picture, as the format defines it) onto the destination rectangle.
// Draws 24-bit BI_RGB only; any other format, a null pointer, a zero or
// negative size, or a usage other than DIB_RGB_COLORS draws nothing and
// answers 0. Answers the number of source scan lines drawn.
int StretchDIBits(HDC hdc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc, int srcWidth,
                  int srcHeight, const void* bits, const BITMAPINFO* bmi, UINT usage, DWORD rop);
// Text in UTF-8; len -1 means up to the terminating zero. The top-left corner of
// the first character cell stands at (x, y).
BOOL TextOutA(HDC hdc, int x, int y, LPCSTR text, int len);
BOOL GetTextExtentPoint32A(HDC hdc, LPCSTR text, int len, SIZE* size);
BOOL GetTextMetricsA(HDC hdc, TEXTMETRICA* tm);
COLORREF SetTextColor(HDC hdc, COLORREF color);
COLORREF SetBkColor(HDC hdc, COLORREF color);
int SetBkMode(HDC hdc, int mode);
HFONT SelectFont(HDC hdc, HFONT font);  // answers the previous font
BOOL DrawIcon(HDC hdc, int x, int y, HICON icon);
BOOL DrawIconEx(HDC hdc, int x, int y, HICON icon, int width, int height);
DWORD GetSysColor(int index);
BOOL DestroyIcon(HICON icon);
BOOL DeleteFont(HFONT font);

namespace plat {

// ---- contexts (used by the window system) ---------------------------------------
// origin and clip in logical surface coordinates.
HDC CreateSurfaceDC(Surface* surface, POINT origin, RECT clip);
void DeleteSurfaceDC(HDC hdc);
bool IsDC(HDC hdc);
// Narrow the clip further (logical surface coordinates).
void IntersectDCClip(HDC hdc, const RECT& clip);
// Device pixels per logical pixel of the context, each way; 0 for no context.
int ContextScale(HDC hdc);

// ---- fonts ------------------------------------------------------------------
// A font by face name and character height in pixels (the em square).
// Faces of the Song/Ming family ("宋体", "SimSun", "新宋体", "NSimSun") are
// matched to an installed Ming/Song CJK face, others through fontconfig; a
// face that matches nothing falls back to any CJK-capable face. Never null
// while any font is installed; null (and a message) otherwise.
HFONT CreateFontHandle(const std::string& faceUtf8, int pixelHeight, int weight, bool italic);
// The system font: what a fresh context draws with.
HFONT SystemFont();
// Starts looking up and opening the system font on a thread of its own, so
// that fontconfig's configuration and the face are ready by the first
// paint while the display connects. Every other font call waits for it
// first; so does EndFontLookup, which Stop() must reach before the process
// ends. Without a thread the lookup happens at the first font call.
void BeginFontLookup();
void EndFontLookup();
bool FontMetrics(HFONT font, TEXTMETRICA* tm);
// Dialog base units: average width of the letters A-Z and a-z (rounded as
// the dialog manager does), and the character height.
SIZE FontBaseUnits(HFONT font);
// The face file fontconfig chose, for diagnostics.
std::string FontFile(HFONT font);

// ---- solid drawing for controls ------------------------------------------------
void FillSolid(HDC hdc, const RECT& r, COLORREF color);
// Classic 3-D frames: raised (a button at rest), sunken (pressed).
void DrawRaisedFrame(HDC hdc, const RECT& r, bool thickDefault);
void DrawSunkenFrame(HDC hdc, const RECT& r);
void DrawFocusRectDotted(HDC hdc, const RECT& r);
// Text with an access-key underline under the character after '&'
// (unless noPrefix), clipped to r, wrapped at word and CJK boundaries when
// wrap is set. Colours and mode from the context.
void DrawLabel(HDC hdc, const RECT& r, const std::string& utf8, bool wrap, bool noPrefix, bool centre);

// ---- pictures drawn straight into a context -----------------------------------------
// Here r counts device pixels from the context's origin: a picture shown
// pixel for pixel at any scale.
// The context's own pixels under r, lent for writing 32-bit pixels
// 0x??RRGGBB (the top byte is not colour), the top row first, *pitch
// pixels apart; r is marked for the screen. Null, with nothing marked,
// unless the context may draw on all of r (draw another way then).
std::uint32_t* LendPixels(HDC hdc, const RECT& r, int* pitch);
// The pixels under r (wholly inside the context's surface) read back as a
// 24-bit bottom-up DIB of r's size at out (DibImageBytes24 bytes). false,
// with nothing written, otherwise.
bool ReadDib24(HDC hdc, const RECT& r, std::uint8_t* out);
// A 24-bit BI_RGB DIB drawn with each of its pixels as zoom x zoom device
// pixels (zoom >= 1), its top-left at device pixel (x, y) from the
// context's origin, inside the clip; what StretchDIBits accepts, it
// accepts. Answers the scan lines drawn.
int DrawDibDevicePixels(HDC hdc, int x, int y, int zoom, const void* bits, const BITMAPINFO* bmi);

// ---- icons --------------------------------------------------------------------
// An icon from a .ico file image in memory: the entry whose size fits
// (width, height) best is chosen. Malformed data are refused with null and a
// reason in *error; nothing is read past the end of the data.
HICON CreateIconFromIcoData(const std::uint8_t* data, std::size_t size, int width, int height, std::string* error);
bool IconSize(HICON icon, int* width, int* height);
// The icon's pixels with straight alpha, for a window manager's icon.
bool IconArgb(HICON icon, IconPixels* out);
// Icons made and not yet destroyed. UI thread.
std::size_t LiveIconCount();

}  // namespace plat
