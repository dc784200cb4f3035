// The display's device capabilities and the records of device-independent
// bitmaps. The display is true colour; a setting makes it report 8 or 4 bits
// per pixel so that the palette paths of the preview run.
#pragma once

#include "platform/types.h"

namespace plat {

// GetDeviceCaps indices this layer answers.
constexpr int BITSPIXEL = 12;
constexpr int PLANES = 14;
constexpr int NUMCOLORS = 24;

// Colour depth the display reports (default 24). Values outside 1..32 are ignored.
void SetDisplayBitsPerPixel(int bits);
int GetDisplayBitsPerPixel();

// An information context for the display ("DISPLAY"): a capability query
// that needs no window. Returns FALSE when no such context can be made.
BOOL DisplayInfoAvailable();
// Device capability of the display's information context; 0 for an index
// that is not answered.
int GetDisplayDeviceCaps(int index);

// ---- test setting ----
// While set, no information context for the display can be made.
void SetDisplayInfoUnavailableForTests(bool unavailable);

#pragma pack(push, 2)
struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};

struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};
#pragma pack(pop)
static_assert(sizeof(BITMAPINFOHEADER) == 40);
static_assert(sizeof(RGBQUAD) == 4);

constexpr DWORD BI_RGB = 0;
constexpr UINT DIB_RGB_COLORS = 0;
constexpr UINT DIB_PAL_COLORS = 1;

}  // namespace plat
