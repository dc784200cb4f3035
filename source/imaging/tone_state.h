// Tone data the card and the capture handler use.
#pragma once

#include <cstdint>

struct ToneState {
    uint8_t GammaTable[256];
    uint8_t BrightnessByte = 0;

    ToneState() {
        for (int i = 0; i < 256; ++i) GammaTable[i] = static_cast<uint8_t>(i);
    }
};
