// The live preview of a scan in the scan dialog: control 1112, one drawn row
// for every yStep lines, at most frameW pixels wide, wrapping at its bottom.
// Without a scan dialog nothing is drawn; the progress still moves.
#pragma once

#include <cstdint>

#include "platform/types.h"
#include "platform/user/user.h"
#include "source/pipeline/scan_session.h"
#include "source/settings/scan_settings.h"

struct PreviewLine {
    plat::HWND control = nullptr;
    plat::HDC dc = nullptr;
    plat::RECT client{};
    int32_t y = 0;
    int16_t srcW = 0;    // pixels of a line as captured
    int16_t frameW = 0;  // Right - Left; 0 or less: no line is drawn
    int16_t xStep = 0;
    int16_t yStep = 1;
    int16_t drawW = 0;
    plat::HPALETTE previousPalette = nullptr;
    int previousStretchMode = 0;
    bool drawing = false;
};

// Control, device context, blank preview, geometry, palette and stretch mode.
void BeginPreview(PreviewLine& p, const ScanSettingsRecord& s, const PipelineImage& image, const ScanBuffers& b);
// Whether the line `lineCounter` gets a preview row.
bool PreviewDue(const PreviewLine& p, uint32_t lineCounter, bool yDoubling);
// Progress rows x 100 / height, and the row buffer's line drawn at y when the
// scan dialog is the active window; y moves on either way. swapForDisplay:
// the colour line is red, green, blue and is turned for the display.
void DrawPreviewLine(PreviewLine& p, const ScanSettingsRecord& s, ScanBuffers& b, bool swapForDisplay,
                     uint32_t rows, uint32_t height);
// Stretch mode and palette back, device context released.
void EndPreview(PreviewLine& p);
