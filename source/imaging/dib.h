// Packed device-independent bitmaps: one moveable, zero-initialised global
// block holding the BITMAPINFOHEADER, the colour table and the rows, each
// row padded to a multiple of 4 bytes.
#pragma once

#include <cstdint>

#include "platform/types.h"

// ((width x bitsPerPixel + 31) / 32) x 4.
uint32_t PaddedRowBytes(int32_t width, int16_t bitsPerPixel);

// The image block: header, gray-ramp colour table (none for 24 bits), zeroed
// rows. Handle of the unlocked block, or 0 when it cannot be allocated or
// locked, or when the sizes are negative or do not fit in 32 bits.
plat::HGLOBAL CreatePackedDib(int32_t width, int32_t height, int16_t bitsPerPixel);
// A bitmap drawn with palette indices: the colour table holds the 16-bit
// indices 0, 1, 2, ... (256 of them for 24 bits); biSizeImage is 0.
plat::HGLOBAL CreateIndexRowDib(int32_t width, int32_t height, int16_t bitsPerPixel);

// Reverses the row order in place through a buffer of one padded row.
// 0 (also for heights 0 and 1); -1 and the bitmap as it was when the block
// cannot be locked, does not hold the rows its header names, or no memory is
// left for the row buffer.
int16_t FlipDibRows(plat::HGLOBAL dib);
// The same exchange of rows on pixels already at hand, through `scratch` of at
// least one row.
void ReverseRows(uint8_t* pixels, uint32_t rows, uint32_t rowBytes, uint8_t* scratch);

// Exchanges bytes 0 and 2 of every 3-byte pixel; source and destination may be the same.
void SwapRedBlue(const uint8_t* source, uint8_t* destination, uint32_t pixels);
void SwapRedBluePlain(const uint8_t* source, uint8_t* destination, uint32_t pixels);
