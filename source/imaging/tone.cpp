/*
 * Derives tone data from the scan settings: a gamma curve, and the two data-segment values that
 * UpdateToneFlags refreshes together, so it must run again after a setting they depend on changes.
 */
#include "source/imaging/tone.h"

#include <cmath>

#include "source/data_segment.h"

void BuildGammaTable(int16_t gamma, uint8_t table[256]) {
    if (gamma <= 0) gamma = 100;  // a settings file may hold anything; never divide by zero
    const double e = 100.0 / gamma;
    const double step = 1.0 / 255.0;  // rounded to a double once
    for (int i = 0; i < 256; ++i) {
        double x = i * step;
        double v = 255.0 * std::pow(x, e);
        // Truncated, not rounded: for gamma 200 the exponent is 0.5, entry 64 comes to 127.75 and
        // 127 is stored.
        table[i] = static_cast<uint8_t>(static_cast<int>(v));
    }
}

int16_t GammaRuleApplies(const ScanSettingsRecord& s) {
    return (s.EnableGamma && s.Gamma != 100 && !IsBitMode(CurrentMode(s))) ? 1 : 0;
}

uint8_t ComputeBrightnessByte(const ScanSettingsRecord& s) {
    if (!s.EnableBrightness) return 0;
    return static_cast<uint8_t>(CurrentBrightness(s) & 0xFF);
}

void UpdateToneFlags() {
    DataSegment& d = ds();
    d.GammaInCapture = GammaRuleApplies(d.ScanSettings);
    d.BrightnessByte = ComputeBrightnessByte(d.ScanSettings);
}
