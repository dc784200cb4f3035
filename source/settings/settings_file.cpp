/*
 * Moves the scan settings between the record in memory and a profile file, and turns typed or
 * stored text into numbers. Tables pair key names with record fields, so reading and writing share
 * one list of names. A read overlays the file's values on the record, then pulls them into range
 * against a copy taken beforehand, and only then derives the gamma table and pixel class. A save
 * collects its keys first and hands them over in a single call.
 */
#include "source/settings/settings_file.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "platform/kernel/profile.h"
#include "source/data_segment.h"
#include "source/imaging/tone.h"

const char kSettingsFile[] = "Trevolux.Set";
const char kGeneralSection[] = "Trevolux.Ds";
// Indexed by model number, so the order must match the Type values and the first index of Mode and
// Brightness.
const char* const kModelSections[kModelCount] = {"Color800Scanner", "Gray800Scanner", "Color400Scanner"};
// Indexed by ScanMode; an entry out of order would load one mode's brightness into another.
const char* const kBrightnessKeys[kModeCount] = {
    "ColorBrightness",         "GrayBrightness",         "MeshHalfToneBrightness",
    "SpiralHalfToneBrightness", "BayerHalfToneBrightness", "UserHalfToneBrightness",
    "LineArtBrightness",       "OCRGrayBrightness",      "OCRLineArtBrightness"};

namespace {

// The member pointer lets one loop reach any int16_t field of whichever record it is given.
struct IntKey {
    const char* key;
    int16_t ScanSettingsRecord::*field;
};

// The file is read once per ReadSettings; every key is looked up in it.
int16_t ReadInt(const plat::ProfileText& file, const char* section, const char* key, int16_t current) {
    // The current value is passed as the default, so a key missing from the file leaves the
    // setting as it was.
    return static_cast<int16_t>(plat::ProfileInt(file, section, key, current));
}

void ReadKeys(const plat::ProfileText& file, ScanSettingsRecord& s, std::span<const IntKey> keys) {
    for (const IntKey& k : keys) s.*k.field = ReadInt(file, kGeneralSection, k.key, s.*k.field);
}

plat::ProfileChange Change(const char* section, const char* key, int16_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    return plat::ProfileChange{section, key, text};
}

void WriteKeys(std::vector<plat::ProfileChange>& out, const ScanSettingsRecord& s, std::span<const IntKey> keys) {
    for (const IntKey& k : keys) out.push_back(Change(kGeneralSection, k.key, s.*k.field));
}

// Type is read from here with the other hardware keys; it later decides which model's mode sets
// the resolution limit and the pixel class.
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
// The key strings are the file format: respelling one, even the odd-looking last, would leave
// values already saved under it unread.
const IntKey kFrameKeys[] = {
    {"Left", &ScanSettingsRecord::Left},
    {"Right", &ScanSettingsRecord::Right},
    {"Synchronizom", &ScanSettingsRecord::Synchronize},
};

// Fills the 8 by 8 pattern from the keys Pattern1 to Pattern8, one row each. A missing key yields
// the default row, so without Pattern3 entries 16 to 23 all become 128.
void ReadPatternRows(const plat::ProfileText& file, ScanSettingsRecord& s) {
    char defaultRow[64] = "";
    // Each number takes four characters, so the eight fill 32 of the 64 bytes and the terminator
    // still fits.
    for (int i = 0; i < 8; ++i) std::snprintf(defaultRow + 4 * i, sizeof defaultRow - 4 * i, "%4d", 128);
    for (int row = 0; row < 8; ++row) {
        char key[16];
        std::snprintf(key, sizeof key, "Pattern%d", row + 1);
        char text[64];
        plat::ProfileString(file, kGeneralSection, key, defaultRow, text, sizeof text);
        // A row with fewer than eight numbers keeps the previous values of
        // the entries it does not reach, so nothing is read past the record.
        int column = 0;
        char* save = nullptr;
        // strtok_r treats a run of spaces as one separator, so numbers padded to a column width
        // parse like single-spaced ones. It cuts up text in place, which is why the row is copied
        // afresh each time round.
        for (char* token = strtok_r(text, " ", &save); token && column < 8; token = strtok_r(nullptr, " ", &save))
            s.Pattern[8 * row + column++] = static_cast<uint8_t>(ParseInteger(token) & 0xFF);
    }
}

int16_t Clamp(int16_t v, ValueRange r) { return std::clamp(v, r.min, r.max); }
int16_t Flag(int16_t v) { return v != 0 ? 1 : 0; }

// A resolution on the dialogs' steps: the nearest of 100, 200, ... up to `most`.
int16_t KeepResolution(int16_t dpi, int16_t most) {
    // Adding half a step before the integer division rounds to the nearest step, with halves going
    // up: 250 becomes 300 / 100 = 3, so 300 dpi, while 249 gives 200. Clamping first turns 0 or a
    // negative number into 100.
    const int nearest = (std::clamp<int>(dpi, kResolutionRange.min, most) + kResolutionStep / 2) / kResolutionStep;
    return static_cast<int16_t>(std::min(nearest * kResolutionStep, static_cast<int>(most)));
}

// Values from the file within the ranges the menus and dialogs offer: a
// hand-edited or damaged file never scans at 0 or -1 dpi, an IRQ the card
// cannot raise, or a mode the model does not have. A choice that is not on
// its menu keeps the value before the file was read (`before`); a number
// goes to the nearest end of its range.
void KeepInRanges(ScanSettingsRecord& s, const ScanSettingsRecord& before) {
    if (std::find(std::begin(kIrqLines), std::end(kIrqLines), s.Irq) == std::end(kIrqLines)) s.Irq = before.Irq;
    if (s.Port < kPortRange.min || s.Port > kPortRange.max) s.Port = before.Port;
    if (s.Interpolation != 0 && s.Interpolation != 1) s.Interpolation = before.Interpolation;
    // The earlier value is checked too, with model 1 as the last resort, because Type is used
    // afterwards as an array index.
    if (s.Type < 0 || s.Type >= kModelCount) s.Type = before.Type >= 0 && before.Type < kModelCount ? before.Type : 1;
    static const int16_t kInitialModes[kModelCount] = {ModeColor, ModeGray, ModeColor};
    // Each model keeps its own mode, so all are checked, not just the current one. If the earlier
    // mode is not offered either, the model's initial mode is taken.
    for (int model = 0; model < kModelCount; ++model)
        if (!ModelOffersMode(model, s.Mode[model]))
            s.Mode[model] = ModelOffersMode(model, before.Mode[model]) ? before.Mode[model] : kInitialModes[model];
    // UseInch is settled before the lengths because it selects the inch or centimetre range for
    // them.
    s.UseInch = Flag(s.UseInch);
    s.Width = Clamp(s.Width, s.UseInch ? kWidthRangeInches : kWidthRangeCm);
    s.Height = Clamp(s.Height, s.UseInch ? kLengthRangeInches : kLengthRangeCm);
    // Needs Type and Mode already repaired: the limit depends on both, and is 400 instead of 800
    // for model 2 in an OCR mode.
    const int16_t most = MostResolution(s);
    s.XResolution = KeepResolution(s.XResolution, most);
    s.YResolution = KeepResolution(s.YResolution, most);
    s.WarmUp = Clamp(s.WarmUp, kWarmUpRange);
    s.TimeOut = Clamp(s.TimeOut, kTimeOutRange);
    s.EnableGamma = Flag(s.EnableGamma);
    s.Gamma = Clamp(s.Gamma, kGammaRange);
    s.EnableBrightness = Flag(s.EnableBrightness);
    for (auto& model : s.Brightness)
        for (int16_t& b : model) b = Clamp(b, kBrightnessRange);
    // The frame on the 4.13-inch strip, at least one hundredth wide.
    s.Left = std::clamp<int16_t>(s.Left, 0, kWidthRangeInches.max - 1);
    // Left was held to 412 at most, so the lower bound Left + 1 cannot pass the upper bound 413,
    // which std::clamp requires. A Left of 500 ends as the frame 412 to 413.
    s.Right = std::clamp<int16_t>(s.Right, static_cast<int16_t>(s.Left + 1), kWidthRangeInches.max);
    s.Synchronize = Flag(s.Synchronize);
}

}  // namespace

// Reads blanks, one optional sign and then digits, stopping at the first other character, so
// "12abc" gives 12. Null text or text without digits gives 0.
int16_t ParseInteger(const char* text) {
    char work[64];
    std::snprintf(work, sizeof work, "%s", text ? text : "");
    const char* p = work;
    while (*p == ' ' || *p == '\t') ++p;
    bool negative = false;
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    int32_t value = 0;
    while (*p >= '0' && *p <= '9') {
        // The mask below keeps value under 65536 between rounds, so the multiplication cannot
        // overflow 32 bits however long the number is. "70000" comes out as 70000 - 65536 = 4464.
        value = static_cast<int32_t>(static_cast<uint32_t>(value) * 10u + static_cast<uint32_t>(*p++ - '0'));
        value &= 0xFFFF;  // a 16-bit result; longer numbers wrap as the 16-bit reader did
    }
    return static_cast<int16_t>(negative ? -value : value);
}

// Marks off the longest decimal number by hand and gives only that part to strtod, which by itself
// would also accept hexadecimal, "inf" and "nan". Thus "0x10" reads as 0.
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
    // No digit was found, either nothing at all or a lone point; ".5" and "5." both pass.
    if (q == digits || (q == digits + 1 && *digits == '.')) return 0.0;
    if (*q == 'e' || *q == 'E') {
        // The exponent counts only if a digit follows it; otherwise q stays in front of the letter
        // and "2e" reads as 2.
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

// Saves a single key at once, in a file the caller names, without touching the rest of the record.
void WriteSettingValue(const char* section, const char* key, int16_t value, const char* file) {
    plat::WritePrivateProfileKeys({Change(section, key, value)}, file);
}

int ReadSettings(ScanSettingsRecord& s) {
    const plat::ProfileText file = plat::ReadProfile(kSettingsFile);
    // Must be copied before the first key is read, since KeepInRanges falls back on these values
    // for choices that are not valid.
    const ScanSettingsRecord before = s;
    ReadKeys(file, s, kHardwareKeys);
    for (int model = 0; model < kModelCount; ++model)
        s.Mode[model] = ReadInt(file, kModelSections[model], "Mode", s.Mode[model]);
    ReadKeys(file, s, kScanKeys);
    ReadKeys(file, s, kEnableBrightnessKey);
    for (int model = 0; model < kModelCount; ++model)
        for (int mode = 0; mode < kModeCount; ++mode)
            s.Brightness[model][mode] =
                ReadInt(file, kModelSections[model], kBrightnessKeys[mode], s.Brightness[model][mode]);
    ReadKeys(file, s, kUseInchKey);
    s.PatternWidth = static_cast<uint8_t>(plat::ProfileInt(file, kGeneralSection, "Pattern Width", s.PatternWidth));
    s.PatternHeight = static_cast<uint8_t>(plat::ProfileInt(file, kGeneralSection, "Pattern Height", s.PatternHeight));
    ReadKeys(file, s, kFrameKeys);
    ReadPatternRows(file, s);
    // Has to come before the next two steps: the gamma table is built from the clamped Gamma, and
    // Type indexes Mode for the pixel class.
    KeepInRanges(s, before);
    BuildGammaTable(s.Gamma, ds().GammaTable);
    s.PixelClass = PixelClassOfMode(s.Mode[s.Type]);
    return 0;
}

void WriteSettings(const ScanSettingsRecord& s) {
    // One save is one change of the file: every key under one lock, one rename.
    std::vector<plat::ProfileChange> keys;
    // Values go out as they stand in the record; range checks happen on reading.
    WriteKeys(keys, s, kHardwareKeys);
    for (int model = 0; model < kModelCount; ++model) keys.push_back(Change(kModelSections[model], "Mode", s.Mode[model]));
    WriteKeys(keys, s, kScanKeys);
    WriteKeys(keys, s, kEnableBrightnessKey);
    for (int model = 0; model < kModelCount; ++model)
        for (int mode = 0; mode < kModeCount; ++mode)
            keys.push_back(Change(kModelSections[model], kBrightnessKeys[mode], s.Brightness[model][mode]));
    WriteKeys(keys, s, kUseInchKey);
    WriteKeys(keys, s, kFrameKeys);
    plat::WritePrivateProfileKeys(keys, kSettingsFile);
}
