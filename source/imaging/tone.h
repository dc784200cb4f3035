// Tone mapping: the gamma table, the rule that puts gamma into the capture
// handler, and the brightness byte the card gets.
#pragma once

#include <cstdint>

#include "source/settings/scan_settings.h"

// Fills the 256 entries for gamma g (hundredths): 255 x (i/255)^(100/g),
// truncated. A gamma of 0 or below is not a gamma: the table for 100 is built.
void BuildGammaTable(int16_t gamma, uint8_t table[256]);

// 1 when gamma is on, not 100, and the mode is colour, gray or OCR gray.
int16_t GammaRuleApplies(const ScanSettingsRecord& s);
// The low byte of the current model's and mode's brightness when enabled, else 0.
uint8_t ComputeBrightnessByte(const ScanSettingsRecord& s);

// Recompute GammaInCapture and BrightnessByte of the data segment from the settings.
void UpdateToneFlags();
