// State of the setting dialogs, About and the halftone pattern editor.
#pragma once

#include <cstdint>

#include "source/imaging/halftone.h"

struct EditResolutionCopy {
    int16_t X = 200;
    int16_t Y = 200;
    int16_t Sync = 1;
};

struct EditorState {
    // Working copies of the setting dialogs: loaded at each opening.
    EditResolutionCopy EditResolution;
    int16_t EditBrightness = 0;
    int16_t EditGamma = 100;
    int16_t EditWarmUp = 15;
    int16_t EditTimeOut = 60;
    int16_t GammaBoxWidth = 0;   // CW: the curve box's inner width
    int16_t GammaBoxHeight = 0;  // CH
    // Pattern editor.
    PatternRecord EditPattern{8, 8, {}};
    char PatternFileName[144] = "";
    char PatternFileSpec[32] = "*.BMP";
};
