// The one record of current scan settings, the mode table and the length helpers.
#pragma once

#include <cstdint>

// Scan modes, numbered as everywhere in the source.
enum ScanMode : int16_t {
    ModeColor = 0,
    ModeGray = 1,
    ModeMesh = 2,
    ModeSpiral = 3,
    ModeBayer = 4,
    ModeUserDefine = 5,
    ModeLineart = 6,
    ModeOcrGray = 7,
    ModeOcrLineart = 8,
};
constexpr int kModeCount = 9;
constexpr int kModelCount = 3;

// Ranges of the single-value settings: their dialogs' scroll bars and typed
// values, and what the settings file may set.
struct ValueRange {
    int16_t min, max;
};
inline constexpr ValueRange kBrightnessRange{-128, 127};
inline constexpr ValueRange kWarmUpRange{0, 60};
inline constexpr ValueRange kTimeOutRange{0, 120};
inline constexpr ValueRange kGammaRange{1, 1000};             // hundredths
inline constexpr ValueRange kResolutionRange{100, 800};       // in steps of kResolutionStep
inline constexpr int16_t kResolutionStep = 100;
inline constexpr int16_t kOcrResolutionMax = 400;             // the OCR modes of model 2
// The card's base port: the menu offers 100H to 3C0H in steps of 40H, and a
// card jumpered elsewhere in the I/O space (set by a host) works as well.
inline constexpr ValueRange kPortRange{0x100, 0x3FC};
inline constexpr int16_t kIrqLines[8] = {3, 4, 5, 7, 10, 11, 12, 15};
inline constexpr ValueRange kWidthRangeInches{1, 413}, kWidthRangeCm{2, 1049};
inline constexpr ValueRange kLengthRangeInches{1, 2000}, kLengthRangeCm{2, 5080};
// Whether a model offers a mode: the gray model has no colour, and only the
// colour-400 model has the two OCR modes.
bool ModelOffersMode(int model, int mode);

struct ScanSettingsRecord;
// The highest resolution the record's mode allows: 400 dpi in the OCR modes
// of the colour-400 model, else 800.
int16_t MostResolution(const ScanSettingsRecord& s);

struct ScanSettingsRecord {
    int16_t Irq = 5;
    int16_t Port = 0x100;
    int16_t Interpolation = 0;
    int16_t Type = 1;
    int16_t Mode[kModelCount] = {0, 1, 0};
    int16_t PixelClass = 1;
    int16_t Width = 413;
    int16_t Height = 200;
    int16_t ImageRows = 0;
    int16_t XResolution = 200;
    int16_t YResolution = 200;
    int16_t WarmUp = 15;
    int16_t TimeOut = 60;
    int16_t EnableGamma = 0;
    int16_t Gamma = 100;
    int16_t EnableBrightness = 0;
    int16_t Brightness[kModelCount][kModeCount] = {};
    int16_t UseInch = 1;
    uint8_t PatternWidth = 8;
    uint8_t PatternHeight = 8;
    uint8_t Pattern[64] = {};
    int16_t Left = 0;
    int16_t Right = 413;
    int16_t Synchronize = 1;
};

struct SettingsState {
    ScanSettingsRecord ScanSettings;
};

// Pixel class of a mode: 3 colour, 1 gray, 0 one bit per pixel; -1 for a mode out of the table.
int16_t PixelClassOfMode(int mode);
// One bit per pixel: the halftones, line art and OCR line art.
inline bool IsBitMode(int mode) { return PixelClassOfMode(mode) == 0; }

// The mode of the current model. A model number out of range reads as model 1
// and a mode out of range as gray, so no caller indexes past the tables.
int16_t CurrentMode(const ScanSettingsRecord& s);
// The brightness of the current model and mode, with the same fallback.
int16_t& CurrentBrightness(ScanSettingsRecord& s);
int16_t CurrentBrightness(const ScanSettingsRecord& s);

// length x dpi / 100: the signed 16 x 16-bit product as 32 bits, divided as
// unsigned 32-bit, used as 16 bits.
int16_t LengthToPixels(int16_t length, int16_t dpi);
// Unpadded bytes of a row: 3p in colour, (p + 7) >> 3 in the 1-bit modes, p in gray.
int16_t LengthToBytes(int16_t length, int16_t dpi, int mode);

// Lengths between centimetres and inches (hundredths either way), rounded.
constexpr double kCentimetresToInches = 0.39370078740157477;
constexpr double kInchesToCentimetres = 2.54;
int16_t ConvertLength(int16_t length, double factor);
