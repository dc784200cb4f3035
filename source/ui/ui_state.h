// State of the scan dialog, its preview, crop frame and progress line.
// (PreviewPalette, shared with the pipelines, is in pipeline_state.h.)
#pragma once

#include <cstdint>

#include "platform/user/user.h"

struct UiState {
    int16_t DialogActive = 0;       // last activation state reported to the scan dialog
    int16_t MaxWidth = 413;         // hundredths of the unit: 413 inches, 1049 centimetres
    int16_t MinLength = 1;
    int16_t MaxLength = 2000;
    int16_t XResolutionMin = 100;
    int16_t YResolutionMin = 100;
    int16_t XResolutionMax = 800;
    int16_t YResolutionMax = 800;
    int16_t ColorItemPresent = 1;   // "&Color" (32) is in the Scan Mode menu
    int16_t OcrItemsPresent = 1;    // the separator, 39 and 40 are in the Scan Mode menu
    int16_t LengthTextByProgram = 0;  // the length edit's text is being set by the dialog itself

    plat::RECT PreviewRect{};       // control 1112 in the dialog's client coordinates
    uint16_t LastDraggedEdge = 1105;
    char StatusText[256] = "";
    char ScanOutcome[96] = "";      // why the last scan gave no image or lost lines: shown until the next scan
    int16_t ProgressPercent = 0;
    plat::HWND StatusDialog = nullptr;
};
