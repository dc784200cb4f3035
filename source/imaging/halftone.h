// Ordered dithering of 8-bit gray samples to packed bits against an 8 x 8
// threshold matrix: the three built-in matrices and the user's pattern.
#pragma once

#include <cstdint>

#include "source/settings/scan_settings.h"

// Width, height and 64 thresholds row by row (value 8 r + c is row r,
// column c): the layout of the user pattern in the settings and in pattern files.
struct PatternRecord {
    uint8_t Width;
    uint8_t Height;
    uint8_t Values[64];
};
static_assert(sizeof(PatternRecord) == 66);

extern const PatternRecord MeshMatrix;
extern const PatternRecord SpiralMatrix;
extern const PatternRecord BayerMatrix;
// A plain threshold at 128: the pattern editor's Default when no default file can be read.
extern const PatternRecord BuiltinPattern;

// The 64 thresholds for the current mode: Mesh, Spiral, Bayer, or the user
// pattern of `settings` for User Define; null in the modes that are not halftones.
const uint8_t* MatrixForMode(const ScanSettingsRecord& settings);

// Dithers `count` samples into (count + 7) / 8 bytes at `destination`: bit
// 7 - c of each byte is set (white) when the sample is at least the
// threshold in column c of matrix row `row` (taken mod 8). Column 0 falls on
// the first sample. Bits after the last sample stay 0. A count of 0 writes nothing.
void DitherRow(const uint8_t* samples, uint16_t count, const uint8_t* matrix, uint16_t row,
               uint8_t* destination);

// The same rule one sample at a time: the reference the fast form is checked against.
void DitherRowPlain(const uint8_t* samples, uint16_t count, const uint8_t* matrix, uint16_t row,
                    uint8_t* destination);
