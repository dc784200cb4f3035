/*
 * Answers questions about a settings record without letting a bad model or mode number index past
 * the tables. The record helpers go through CurrentMode, and LengthToBytes builds on
 * LengthToPixels, so row sizes follow the same truncated pixel count.
 */
#include "source/settings/scan_settings.h"

#include <cmath>

int16_t PixelClassOfMode(int mode) {
    static const int16_t kClass[kModeCount] = {3, 1, 0, 0, 0, 0, 0, 1, 0};
    if (mode < 0 || mode >= kModeCount) return -1;
    return kClass[mode];
}

bool ModelOffersMode(int model, int mode) {
    if (model < 0 || model >= kModelCount || mode < 0 || mode >= kModeCount) return false;
    if (mode == ModeColor) return model != 1;
    if (mode == ModeOcrGray || mode == ModeOcrLineart) return model == 2;
    return true;
}

int16_t MostResolution(const ScanSettingsRecord& s) {
    const int16_t mode = CurrentMode(s);
    return s.Type == 2 && (mode == ModeOcrGray || mode == ModeOcrLineart) ? kOcrResolutionMax : kResolutionRange.max;
}

// Returns a reference into the record, so assigning to the result changes the stored brightness of
// the current model and mode.
int16_t& CurrentBrightness(ScanSettingsRecord& s) {
    const int type = s.Type >= 0 && s.Type < kModelCount ? s.Type : 1;
    return s.Brightness[type][CurrentMode(s)];
}

int16_t CurrentBrightness(const ScanSettingsRecord& s) {
    return CurrentBrightness(const_cast<ScanSettingsRecord&>(s));
}

int16_t ConvertLength(int16_t length, double factor) {
    // Adding 0.5 before floor rounds to nearest: 413 hundredths of an inch times 2.54 is 1049.02,
    // giving 1049.
    return static_cast<int16_t>(std::floor(length * factor + 0.5));
}

int16_t CurrentMode(const ScanSettingsRecord& s) {
    int type = (s.Type >= 0 && s.Type < kModelCount) ? s.Type : 1;
    int16_t mode = s.Mode[type];
    return (mode >= 0 && mode < kModeCount) ? mode : int16_t{ModeGray};
}

int16_t LengthToPixels(int16_t length, int16_t dpi) {
    int32_t product = static_cast<int32_t>(length) * static_cast<int32_t>(dpi);
    uint32_t quotient = static_cast<uint32_t>(product) / 100u;
    return static_cast<int16_t>(quotient);
}

int16_t LengthToBytes(int16_t length, int16_t dpi, int mode) {
    int16_t p = LengthToPixels(length, dpi);
    switch (mode) {
        case ModeColor: return static_cast<int16_t>(3 * p);
        case ModeGray:
        case ModeOcrGray: return p;
        // Eight pixels share a byte and a partial byte counts whole: 413 at 200 dpi is 826 pixels,
        // so 104 bytes.
        default: return static_cast<int16_t>((p + 7) >> 3);
    }
}
