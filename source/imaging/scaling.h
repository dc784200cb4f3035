// Horizontal widening of stored rows and the preview's pixel sub-sampling.
#pragma once

#include <cstdint>

// Widens one row by F = xScaleFactor + 1 (2 to 8); nothing for a factor of 0
// or above 7. Pixel class 0: every source bit becomes F bits, rowBytes output
// bytes in all. Classes 1 and 3: widthPx / F source pixels, each byte
// interpolated on its own, ((F - k) p + k q) / F for output k of a pixel, the
// last source pixel blended with itself; output pixels past F x (widthPx / F)
// keep what the row held. `source` is a copy of the row's start and must not
// overlap `row`.
void EnlargeRow(const uint8_t* source, uint8_t* row, int16_t pixelClass, uint16_t xScaleFactor,
                uint32_t widthPx, uint16_t bytesPerPixel, uint32_t rowBytes);
// The same rule byte by byte: the reference the fast form is checked against.
void EnlargeRowPlain(const uint8_t* source, uint8_t* row, int16_t pixelClass, uint16_t xScaleFactor,
                     uint32_t widthPx, uint16_t bytesPerPixel, uint32_t rowBytes);

// Keeps pixels 0, step, 2 step, ... of `pixels` pixels of bytesPerPixel bytes,
// one after the other at `destination`: (pixels + step - 1) / step pixels.
// Source and destination may be the same buffer.
void SubsamplePixels(const uint8_t* source, uint8_t* destination, uint32_t pixels, uint16_t bytesPerPixel,
                     uint16_t step);
