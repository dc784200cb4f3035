// Taking captured lines out of the line ring as image rows: the crop, the
// colour byte order of model 2, the line-art bit alignment and the halftone
// dithering.
#pragma once

#include <cstdint>

#include "source/settings/scan_settings.h"

struct LineGeometry {
    uint16_t lineBytes;   // bytes (modes 0, 1, 6, 7, 8) or samples (modes 2 to 5) taken per line
    uint16_t leftOffset;  // start of the wanted part in the captured line, in bytes
};

// Horizontal dpi at which the card delivers lines for these settings.
int16_t CaptureXResolution(const ScanSettingsRecord& settings);

// The wanted part of each captured line at capture resolution dpi.
LineGeometry ComputeLineGeometry(const ScanSettingsRecord& settings, int16_t dpi);

// Takes up to maxLines lines out of the ring (never across its wrap) and
// writes their rows one after the other at `destination`: count bytes per row
// in the byte and line-art modes, (count + 7) / 8 in the halftone modes.
// Returns the lines taken, 0 when the ring is empty.
uint16_t FetchLines(const ScanSettingsRecord& settings, uint8_t* destination, uint16_t maxLines, uint16_t count,
                    uint16_t leftOffset, int16_t dpi);

// Line art: `count` bytes starting at src realigned so that the pixel at bit
// 7 - s of src[0] becomes bit 7 of the first byte. lastPixels is the number
// of valid pixels in the last output byte (0 for 8): when s > 0 and they all
// come from src[count - 1], that byte is formed from it alone and src[count]
// is not read.
void ShiftLineBits(const uint8_t* src, uint8_t* out, uint16_t count, unsigned s, unsigned lastPixels);
void ShiftLineBitsPlain(const uint8_t* src, uint8_t* out, uint16_t count, unsigned s, unsigned lastPixels);
// A line-art line's realignment: s = Left's pixels mod 8, lastPixels = the
// width's pixels mod 8 (at the capture resolution).
struct BitShift {
    unsigned s;
    unsigned lastPixels;
};
BitShift LineArtShift(const ScanSettingsRecord& settings, int16_t dpi);
// The realignment reads src[count], the byte after the wanted ones.
bool ShiftReadsNextByte(unsigned s, unsigned lastPixels);

// Model 2 colour: every 3-byte group (b0, b1, b2) of `count` bytes becomes
// (b1, b2, b0) in place in the ring slot and is copied to out.
void RotateColorBytes(uint8_t* line, uint8_t* out, uint16_t count);
void RotateColorBytesPlain(uint8_t* line, uint8_t* out, uint16_t count);
