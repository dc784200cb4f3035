// The backend's option table: SANE's standard options for the hand scanner,
// their values, and what a scan with them gives.
#pragma once

#include <sane/sane.h>

#include <string>
#include <vector>

#include "sane/cards.h"

namespace trevolux_sane {

// The count first, then groups and options in the order front ends show them.
enum OptionIndex {
    kNumOptions,
    kModeGroup,
    kMode,
    kHalftonePattern,
    kResolution,
    kPreview,
    kXResolution,
    kYResolution,
    kGeometryGroup,
    kTlX,
    kTlY,
    kBrX,
    kBrY,
    kEnhancementGroup,
    kBrightness,
    kGamma,
    kMachineGroup,
    kPage,
    kHandSpeed,
    kTimeOut,
    kOptionCount
};

struct Options {
    SANE_Option_Descriptor desc[kOptionCount]{};
    SANE_Word word[kOptionCount]{};        // integer and fixed-point values
    std::string text[kOptionCount];        // string values
    std::vector<SANE_String_Const> modes;  // the model's modes, null-terminated
    // Resolutions as a list (count first): front ends such as simple-scan
    // read a range's step as a unit. The OCR modes end the list at 400.
    SANE_Word resolutions[9] = {8, 100, 200, 300, 400, 500, 600, 700, 800};
    int model = kGray800;
};

// One scan as the source's settings describe it.
struct ScanRequest {
    int model = kGray800;
    int mode = 1;          // the source's mode number, 0 colour ... 8 OCR line art
    int xdpi = 200, ydpi = 200;
    int left = 0, right = 413;  // the crop frame across the strip, hundredths of an inch
    int height = 200;           // the scan length, hundredths of an inch: the latest end
    int top = 0;                // rows above this (hundredths of an inch) are not passed on
    int brightness = 0;         // -127 .. 127
    int gamma = 100;            // hundredths
    std::string page;
    double speed = 2.0;
    int timeOut = 1;            // seconds without a line before the scan ends
};

// The table for a card, with its defaults.
void InitOptions(Options& o, const Card& card);

// sane_control_option over the table.
SANE_Status ControlOption(Options& o, SANE_Int index, SANE_Action action, void* value, SANE_Int* info);

// The scan the current values ask for (the frame as the source will send it).
ScanRequest RequestOf(const Options& o);

// The image such a scan gives: lines -1, as the length is known only when
// the hand stops (at the length, the end of the page, or anywhere).
SANE_Parameters ParametersOf(const ScanRequest& r);
// Rows of the helper's image above tl-y, which are not passed on.
int SkippedRows(const ScanRequest& r);

// One bit per pixel: the halftones, line art and OCR line art.
bool IsBitMode(int mode);

}  // namespace trevolux_sane
