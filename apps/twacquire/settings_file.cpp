#include "apps/twacquire/settings_file.h"

#include <algorithm>

#include "platform/kernel/profile.h"

const std::vector<std::string> kModeNames = {"color", "gray", "mesh", "spiral", "bayer", "user", "lineart", "ocr-gray",
                                             "ocr-lineart"};

const char* const kBrightnessKeys[9] = {
    "ColorBrightness",         "GrayBrightness",         "MeshHalfToneBrightness",
    "SpiralHalfToneBrightness", "BayerHalfToneBrightness", "UserHalfToneBrightness",
    "LineArtBrightness",       "OCRGrayBrightness",      "OCRLineArtBrightness"};

int ModeNumber(const std::string& name) {
    const auto it = std::find(kModeNames.begin(), kModeNames.end(), name);
    return it == kModeNames.end() ? -1 : static_cast<int>(it - kModeNames.begin());
}

bool IsBitMode(int mode) { return mode >= 2 && mode <= 8 && mode != kOcrGrayMode; }

int ReadSetting(const char* section, const char* key, int fallback) {
    return static_cast<int>(plat::GetPrivateProfileInt(section, key, fallback, kSettingsFile));
}

bool WriteSetting(const char* section, const char* key, long value) {
    return plat::WritePrivateProfileString(section, key, std::to_string(value).c_str(), kSettingsFile) != 0;
}
