// The source's settings file as twacquire reads and writes it: Trevolux.Set
// in the Windows directory, its general section and the model sections, and
// the mode names the options use.
#pragma once

#include <string>
#include <vector>

inline constexpr const char* kSettingsFile = "Trevolux.Set";
inline constexpr const char* kGeneral = "Trevolux.Ds";
inline constexpr const char* kModelSections[3] = {"Color800Scanner", "Gray800Scanner", "Color400Scanner"};

// The brightness key of each mode, in every model section.
extern const char* const kBrightnessKeys[9];

// Scan modes as the source numbers them in its settings file.
extern const std::vector<std::string> kModeNames;
constexpr int kColorMode = 0, kGrayMode = 1, kOcrGrayMode = 7, kOcrLineartMode = 8;

int ModeNumber(const std::string& name);  // -1 for a name not in the list
// One bit per pixel: the halftones, line art and OCR line art.
bool IsBitMode(int mode);

// A run's settings are one edit of the file: BeginSettingsEdit takes the
// file's lock (other runs wait) and reads it once; ReadSetting then sees the
// file with the values written so far, WriteSetting keeps each value, and
// CommitSettingsEdit writes them all in one go. The lock is held until
// ReleaseSettingsLock, so that the source reads at its opening what this run
// wrote and no other run's values. Without an edit, WriteSetting writes at once.
void BeginSettingsEdit();
bool CommitSettingsEdit(std::string* error);
void DiscardSettingsEdit();  // the values kept so far are dropped; the lock goes
void ReleaseSettingsLock();

int ReadSetting(const char* section, const char* key, int fallback);
bool WriteSetting(const char* section, const char* key, long value);
