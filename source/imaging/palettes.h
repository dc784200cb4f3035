// The preview palettes, the palette copy and the display's colour depth.
// Every palette here is a logical palette with palVersion 300h and peFlags 0.
#pragma once

#include <cstdint>

#include "platform/gdi/palette.h"

// (0, 0, 0), (255, 255, 255): black at 0, white at 1, as every 1-bit image.
plat::HPALETTE CreateBlackWhitePalette();
// 256 grays, entry i = (i, i, i).
plat::HPALETTE CreateGrayPalette();
// The 16 standard colours of a 4-bit display.
plat::HPALETTE CreateStandard16Palette();
// The 256-colour palette: system colours, the 6 x 6 x 6 cube, grays, system colours.
plat::HPALETTE CreateScanColorPalette();
// Each of the four returns 0 when memory for the LOGPALETTE cannot be had.

// 0 with *copy = a new palette holding the same entries; -1 when memory
// fails, -2 when palette is none (*copy = 0 in both).
int16_t CopyPalette(plat::HPALETTE palette, plat::HPALETTE* copy);

// Planes x bits per pixel of the display; 0 when no information context for
// the display can be made.
int16_t DisplayBitsPerPixel();
