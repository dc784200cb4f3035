#include "source/settings/settings_file.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "platform/kernel/profile.h"
#include "source/data_segment.h"
#include "source/imaging/tone.h"

const char kSettingsFile[] = "Trevolux.Set";
const char kGeneralSection[] = "Trevolux.Ds";
const char* const kModelSections[kModelCount] = {"Color800Scanner", "Gray800Scanner", "Color400Scanner"};
const char* const kBrightnessKeys[kModeCount] = {
    "ColorBrightness",         "GrayBrightness",         "MeshHalfToneBrightness",
    "SpiralHalfToneBrightness", "BayerHalfToneBrightness", "UserHalfToneBrightness",
    "LineArtBrightness",       "OCRGrayBrightness",      "OCRLineArtBrightness"};

namespace {

struct IntKey {
    const char* key;
    int16_t ScanSettingsRecord::*field;
};

int16_t ReadInt(const char* section, const char* key, int16_t current) {
    return static_cast<int16_t>(plat::GetPrivateProfileInt(section, key, current, kSettingsFile));
}

void ReadKeys(ScanSettingsRecord& s, std::span<const IntKey> keys) {
    for (const IntKey& k : keys) s.*k.field = ReadInt(kGeneralSection, k.key, s.*k.field);
}

void WriteKeys(const ScanSettingsRecord& s, std::span<const IntKey> keys) {
    for (const IntKey& k : keys) WriteSettingValue(kGeneralSection, k.key, s.*k.field, kSettingsFile);
}

const IntKey kHardwareKeys[] = {
    {"IRQ", &ScanSettingsRecord::Irq},
    {"Port", &ScanSettingsRecord::Port},
    {"Interpolation", &ScanSettingsRecord::Interpolation},
    {"Type", &ScanSettingsRecord::Type},
};
const IntKey kScanKeys[] = {
    {"Width", &ScanSettingsRecord::Width},
    {"Height", &ScanSettingsRecord::Height},
    {"X-Resolution", &ScanSettingsRecord::XResolution},
    {"Y-Resolution", &ScanSettingsRecord::YResolution},
    {"WarmUp", &ScanSettingsRecord::WarmUp},
    {"TimeOut", &ScanSettingsRecord::TimeOut},
    {"Enable Gamma", &ScanSettingsRecord::EnableGamma},
    {"Gamma", &ScanSettingsRecord::Gamma},
};
const IntKey kEnableBrightnessKey[] = {{"Enable Brightness", &ScanSettingsRecord::EnableBrightness}};
const IntKey kUseInchKey[] = {{"UseInch", &ScanSettingsRecord::UseInch}};
const IntKey kFrameKeys[] = {
    {"Left", &ScanSettingsRecord::Left},
    {"Right", &ScanSettingsRecord::Right},
    {"Synchronizom", &ScanSettingsRecord::Synchronize},
};

void ReadPatternRows(ScanSettingsRecord& s) {
    char defaultRow[64] = "";
    for (int i = 0; i < 8; ++i) std::snprintf(defaultRow + 4 * i, sizeof defaultRow - 4 * i, "%4d", 128);
    for (int row = 0; row < 8; ++row) {
        char key[16];
        std::snprintf(key, sizeof key, "Pattern%d", row + 1);
        char text[64];
        plat::GetPrivateProfileString(kGeneralSection, key, defaultRow, text, sizeof text, kSettingsFile);
        // A row with fewer than eight numbers keeps the previous values of
        // the entries it does not reach, so nothing is read past the record.
        int column = 0;
        char* save = nullptr;
        for (char* token = strtok_r(text, " ", &save); token && column < 8; token = strtok_r(nullptr, " ", &save))
            s.Pattern[8 * row + column++] = static_cast<uint8_t>(ParseInteger(token) & 0xFF);
    }
}

}  // namespace

int16_t ParseInteger(const char* text) {
    char work[64];
    std::snprintf(work, sizeof work, "%s", text ? text : "");
    const char* p = work;
    while (*p == ' ' || *p == '\t') ++p;
    bool negative = false;
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    int32_t value = 0;
    while (*p >= '0' && *p <= '9') {
        value = static_cast<int32_t>(static_cast<uint32_t>(value) * 10u + static_cast<uint32_t>(*p++ - '0'));
        value &= 0xFFFF;  // a 16-bit result; longer numbers wrap as the 16-bit reader did
    }
    return static_cast<int16_t>(negative ? -value : value);
}

double ParseReal(const char* text) {
    char work[64];
    std::snprintf(work, sizeof work, "%s", text ? text : "");
    const char* p = work;
    while (*p == ' ' || *p == '\t') ++p;
    // Only the decimal form is taken: sign, digits, point, fraction, exponent.
    const char* start = p;
    const char* q = p;
    if (*q == '+' || *q == '-') ++q;
    const char* digits = q;
    while (*q >= '0' && *q <= '9') ++q;
    if (*q == '.') {
        ++q;
        while (*q >= '0' && *q <= '9') ++q;
    }
    if (q == digits || (q == digits + 1 && *digits == '.')) return 0.0;
    if (*q == 'e' || *q == 'E') {
        const char* e = q + 1;
        if (*e == '+' || *e == '-') ++e;
        if (*e >= '0' && *e <= '9') {
            while (*e >= '0' && *e <= '9') ++e;
            q = e;
        }
    }
    std::string number(start, q);
    return std::strtod(number.c_str(), nullptr);
}

void WriteSettingValue(const char* section, const char* key, int16_t value, const char* file) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    plat::WritePrivateProfileString(section, key, text, file);
}

int ReadSettings(ScanSettingsRecord& s) {
    ReadKeys(s, kHardwareKeys);
    for (int model = 0; model < kModelCount; ++model)
        s.Mode[model] = ReadInt(kModelSections[model], "Mode", s.Mode[model]);
    ReadKeys(s, kScanKeys);
    // Outside the dialogs' ranges a warm-up or time-out never counts down
    // to its end (a negative time-out: a scan without lines would wait forever).
    s.WarmUp = std::clamp(s.WarmUp, kWarmUpRange.min, kWarmUpRange.max);
    s.TimeOut = std::clamp(s.TimeOut, kTimeOutRange.min, kTimeOutRange.max);
    BuildGammaTable(s.Gamma, ds().GammaTable);
    ReadKeys(s, kEnableBrightnessKey);
    for (int model = 0; model < kModelCount; ++model)
        for (int mode = 0; mode < kModeCount; ++mode)
            s.Brightness[model][mode] = ReadInt(kModelSections[model], kBrightnessKeys[mode], s.Brightness[model][mode]);
    ReadKeys(s, kUseInchKey);
    s.PatternWidth = static_cast<uint8_t>(plat::GetPrivateProfileInt(kGeneralSection, "Pattern Width", s.PatternWidth, kSettingsFile));
    s.PatternHeight = static_cast<uint8_t>(plat::GetPrivateProfileInt(kGeneralSection, "Pattern Height", s.PatternHeight, kSettingsFile));
    ReadKeys(s, kFrameKeys);
    ReadPatternRows(s);

    // A model out of 0..2 from the file would index past the tables: it
    // falls back to the gray model. A mode out of 0..8 keeps the class.
    if (s.Type < 0 || s.Type >= kModelCount) s.Type = 1;
    int16_t mode = s.Mode[s.Type];
    if (const int16_t pixelClass = PixelClassOfMode(mode); pixelClass >= 0) s.PixelClass = pixelClass;
    return 0;
}

void WriteSettings(const ScanSettingsRecord& s) {
    WriteKeys(s, kHardwareKeys);
    for (int model = 0; model < kModelCount; ++model)
        WriteSettingValue(kModelSections[model], "Mode", s.Mode[model], kSettingsFile);
    WriteKeys(s, kScanKeys);
    WriteKeys(s, kEnableBrightnessKey);
    for (int model = 0; model < kModelCount; ++model)
        for (int mode = 0; mode < kModeCount; ++mode)
            WriteSettingValue(kModelSections[model], kBrightnessKeys[mode], s.Brightness[model][mode], kSettingsFile);
    WriteKeys(s, kUseInchKey);
    WriteKeys(s, kFrameKeys);
}
