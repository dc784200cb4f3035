// GDI, the Windows 3.x drawing interface as this system uses it: device
// contexts and drawing (here; drawn with Qt in qt/gdi.cpp), logical palettes
// (palette.h) and the display's capabilities and bitmap records
// (display.h). The preview, the dialogs and the native image use it.
//
// GDI: device contexts that draw into a retained image per top-level window
// (a child window's context draws into its part of that image, clipped to
// it, as on a screen), pens, brushes, fonts, lines, polygons, pixels, text,
// mapping modes, logical palettes selected and realised, and the drawing of
// device-independent bitmaps. On a display set to 8 or 4 bits per pixel
// (gdi/display.h) every colour drawn is the nearest one of the system
// palette: the static colours plus the realised logical palette.
#pragma once

#include <cstdint>

#include "platform/gdi/display.h"
#include "platform/gdi/palette.h"
#include "platform/user/user.h"

namespace plat {

using COLORREF = DWORD;
constexpr COLORREF RGB(int r, int g, int b) {
    return static_cast<COLORREF>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr BYTE GetRValue(COLORREF c) { return static_cast<BYTE>(c & 0xFF); }
constexpr BYTE GetGValue(COLORREF c) { return static_cast<BYTE>((c >> 8) & 0xFF); }
constexpr BYTE GetBValue(COLORREF c) { return static_cast<BYTE>((c >> 16) & 0xFF); }
constexpr COLORREF PALETTEINDEX(WORD i) { return 0x01000000u | i; }
constexpr COLORREF PALETTERGB(int r, int g, int b) { return 0x02000000u | RGB(r, g, b); }

struct GdiObject;
using HGDIOBJ = GdiObject*;
using HPEN = GdiObject*;
using HBRUSH = GdiObject*;
using HFONT = GdiObject*;

struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
};

struct TEXTMETRIC {
    int tmHeight;
    int tmAscent;
    int tmDescent;
    int tmInternalLeading;
    int tmExternalLeading;
    int tmAveCharWidth;
    int tmMaxCharWidth;
};

struct SIZE {
    LONG cx;
    LONG cy;
};

struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];  // the colour table follows (or WORD palette indices with DIB_PAL_COLORS)
};

// System colours (the defaults of a fresh Windows 3.1).
constexpr int COLOR_SCROLLBAR = 0;
constexpr int COLOR_BACKGROUND = 1;
constexpr int COLOR_ACTIVECAPTION = 2;
constexpr int COLOR_INACTIVECAPTION = 3;
constexpr int COLOR_MENU = 4;
constexpr int COLOR_WINDOW = 5;
constexpr int COLOR_WINDOWFRAME = 6;
constexpr int COLOR_MENUTEXT = 7;
constexpr int COLOR_WINDOWTEXT = 8;
constexpr int COLOR_CAPTIONTEXT = 9;
constexpr int COLOR_ACTIVEBORDER = 10;
constexpr int COLOR_INACTIVEBORDER = 11;
constexpr int COLOR_APPWORKSPACE = 12;
constexpr int COLOR_HIGHLIGHT = 13;
constexpr int COLOR_HIGHLIGHTTEXT = 14;
constexpr int COLOR_BTNFACE = 15;
constexpr int COLOR_BTNSHADOW = 16;
constexpr int COLOR_GRAYTEXT = 17;
constexpr int COLOR_BTNTEXT = 18;
constexpr int COLOR_INACTIVECAPTIONTEXT = 19;
constexpr int COLOR_BTNHIGHLIGHT = 20;
COLORREF GetSysColor(int index);

// Stock objects.
constexpr int WHITE_BRUSH = 0;
constexpr int LTGRAY_BRUSH = 1;
constexpr int GRAY_BRUSH = 2;
constexpr int DKGRAY_BRUSH = 3;
constexpr int BLACK_BRUSH = 4;
constexpr int NULL_BRUSH = 5;
constexpr int HOLLOW_BRUSH = NULL_BRUSH;
constexpr int WHITE_PEN = 6;
constexpr int BLACK_PEN = 7;
constexpr int NULL_PEN = 8;
constexpr int ANSI_VAR_FONT = 12;
constexpr int SYSTEM_FONT = 13;
constexpr int DEFAULT_PALETTE = 15;
HGDIOBJ GetStockObject(int index);

constexpr int PS_SOLID = 0;
constexpr int PS_DASH = 1;
constexpr int PS_DOT = 2;
constexpr int PS_NULL = 5;
HPEN CreatePen(int style, int width, COLORREF color);
HBRUSH CreateSolidBrush(COLORREF color);
// A font by face name and height in pixels (negative: character height).
HFONT CreateFont(int height, int weight, const char* face);
constexpr int FW_NORMAL = 400;
constexpr int FW_BOLD = 700;
// The font of a dialog template's face and point size (kept for the library's life).
HFONT DialogFont(const char* face, int points);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// Stock objects are never deleted; an object selected into a context is not either.
BOOL DeleteObject(HGDIOBJ object);
// The brush a class background names: a colour index + 1, or a brush handle.
HBRUSH BrushOfBackground(uintptr_t background);
size_t GdiObjectsInUse();

// Device contexts.
HDC GetDC(HWND window);
// The menu bar of a top-level window with a menu: the strip above its
// client area, (0, 0) at the strip's top-left, SM_CYMENU high. USER draws
// the bar with it; null without a menu.
HDC GetMenuBarDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
// Sends WM_ERASEBKGND when the update region asked for it; the context is
// clipped to the update rectangle, which EndPaint validates.
HDC BeginPaint(HWND window, PAINTSTRUCT* ps);
BOOL EndPaint(HWND window, const PAINTSTRUCT* ps);
size_t DeviceContextsInUse();

COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF SetBkColor(HDC dc, COLORREF color);
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;
int SetBkMode(HDC dc, int mode);

// Lines end before their last point, as GDI's do.
DWORD MoveTo(HDC dc, int x, int y);  // the previous position, x in the low word
BOOL MoveToEx(HDC dc, int x, int y, POINT* previous);
BOOL LineTo(HDC dc, int x, int y);
BOOL Polyline(HDC dc, const POINT* points, int count);
BOOL Polygon(HDC dc, const POINT* points, int count);
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
int FrameRect(HDC dc, const RECT* rect, HBRUSH brush);
// The dotted outline that marks the control with the keyboard focus.
int DrawFocusRect(HDC dc, const RECT* rect);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF color);
COLORREF GetPixel(HDC dc, int x, int y);  // CLR_INVALID outside the context
constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

using LINEDDAPROC = void (*)(int x, int y, LPARAM data);
// Calls `proc` for every point of the line from (x1, y1) to (x2, y2), the last excluded.
void LineDDA(int x1, int y1, int x2, int y2, LINEDDAPROC proc, LPARAM data);

BOOL TextOut(HDC dc, int x, int y, const char* text, int length);
constexpr UINT DT_LEFT = 0x0000;
constexpr UINT DT_CENTER = 0x0001;
constexpr UINT DT_RIGHT = 0x0002;
constexpr UINT DT_VCENTER = 0x0004;
constexpr UINT DT_BOTTOM = 0x0008;
constexpr UINT DT_WORDBREAK = 0x0010;
constexpr UINT DT_SINGLELINE = 0x0020;
constexpr UINT DT_NOCLIP = 0x0100;
constexpr UINT DT_CALCRECT = 0x0400;
constexpr UINT DT_NOPREFIX = 0x0800;
int DrawText(HDC dc, const char* text, int length, RECT* rect, UINT format);  // the text height
BOOL GetTextMetrics(HDC dc, TEXTMETRIC* tm);
BOOL GetTextExtentPoint(HDC dc, const char* text, int length, SIZE* size);
DWORD GetTextExtent(HDC dc, const char* text, int length);  // width low, height high

// Mapping modes: device = (logical - window origin) x viewport extent / window extent + viewport origin.
constexpr int MM_TEXT = 1;
constexpr int MM_LOMETRIC = 2;
constexpr int MM_HIMETRIC = 3;
constexpr int MM_LOENGLISH = 4;
constexpr int MM_HIENGLISH = 5;
constexpr int MM_TWIPS = 6;
constexpr int MM_ISOTROPIC = 7;
constexpr int MM_ANISOTROPIC = 8;
int SetMapMode(HDC dc, int mode);
int GetMapMode(HDC dc);
DWORD SetWindowOrg(HDC dc, int x, int y);
DWORD SetWindowExt(HDC dc, int x, int y);
DWORD SetViewportOrg(HDC dc, int x, int y);
DWORD SetViewportExt(HDC dc, int x, int y);
BOOL LPtoDP(HDC dc, POINT* points, int count);
BOOL DPtoLP(HDC dc, POINT* points, int count);

// Palettes.
HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL forceBackground);
UINT RealizePalette(HDC dc);  // entries of the logical palette mapped into the system palette
BOOL UnrealizeObject(HPALETTE palette);
BOOL UnrealizeObject(HGDIOBJ object);
UINT GetNearestPaletteIndex(HPALETTE palette, COLORREF color);
// The system palette's entries (8-bit display: 256, 4-bit: 16, true colour: 0).
UINT GetSystemPaletteEntries(HDC dc, UINT start, UINT count, PALETTEENTRY* out);

constexpr int BLACKONWHITE = 1;
constexpr int WHITEONBLACK = 2;
constexpr int COLORONCOLOR = 3;
int SetStretchBltMode(HDC dc, int mode);
int GetStretchBltMode(HDC dc);

constexpr DWORD SRCCOPY = 0x00CC0020;
// Bitmaps of 1, 4, 8 or 24 bits, BI_RGB, bottom-up (positive height) or top-down.
int StretchDIBits(HDC dc, int xDest, int yDest, int wDest, int hDest, int xSrc, int ySrc, int wSrc, int hSrc,
                  const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop);
int SetDIBitsToDevice(HDC dc, int xDest, int yDest, int width, int height, int xSrc, int ySrc, UINT startScan,
                      UINT scanLines, const void* bits, const BITMAPINFO* info, UINT usage);

constexpr int HORZRES = 8;
constexpr int VERTRES = 10;
constexpr int LOGPIXELSX = 88;
constexpr int LOGPIXELSY = 90;
constexpr int RASTERCAPS = 38;
constexpr int SIZEPALETTE = 104;
constexpr int NUMRESERVED = 106;
constexpr int RC_PALETTE = 0x0100;
constexpr int RC_STRETCHDIB = 0x2000;
int GetDeviceCaps(HDC dc, int index);

// ---- the retained images ----
// The colour of a pixel of a window's retained image, in the window's client
// coordinates (CLR_INVALID outside it).
COLORREF GetWindowPixel(HWND window, int x, int y);
// Drawing operations done so far (lines, fills, text, bitmaps, pixels).
unsigned long GdiOperationCount();

}  // namespace plat
