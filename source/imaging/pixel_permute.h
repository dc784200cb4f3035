// Reordering the three bytes of every pixel of a colour line: the red and
// blue exchange of bitmaps and the colour byte rotation of model 2.
#pragma once

#include <cstdint>

// Out byte c of each pixel = in byte Order[c] of the same pixel.
struct PixelOrder {
    uint8_t Order[3];
};

// Writes `pixels` reordered pixels to `first` and, when not null, to `second`.
// `first` may be `source`; `second` must not overlap either.
void PermutePixels(const uint8_t* source, uint8_t* first, uint8_t* second, uint32_t pixels, const PixelOrder& order);
