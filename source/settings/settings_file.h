// The settings file "Trevolux.Set" in the Windows directory.
#pragma once

#include <cstdint>

#include "source/settings/scan_settings.h"

// Names the settings file with its sections and keys, and declares the calls that load, save and
// parse settings.
extern const char kSettingsFile[];   // "Trevolux.Set"
extern const char kGeneralSection[]; // "Trevolux.Ds"
extern const char* const kModelSections[kModelCount];
extern const char* const kBrightnessKeys[kModeCount];

// Keys absent from the file mostly keep the values already in s, so fill it beforehand.
int ReadSettings(ScanSettingsRecord& s);
void WriteSettings(const ScanSettingsRecord& s);
void WriteSettingValue(const char* section, const char* key, int16_t value, const char* file);

int16_t ParseInteger(const char* text);
double ParseReal(const char* text);
