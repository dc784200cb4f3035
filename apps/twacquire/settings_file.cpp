/*
 * Maps mode names to numbers and buffers a run's settings in the static g_edit. During an edit,
 * writes collect in a list, and reads search that list before the snapshot taken under the lock;
 * outside one, both go straight to the file. Committing ends the buffering but keeps the lock,
 * which goes only with a release or a discard.
 */
#include "apps/twacquire/settings_file.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "apps/twacquire/whole_file.h"
#include "platform/kernel/profile.h"
#include "platform/kernel/windir.h"

// The position is the mode number: "mesh" is 2 and "ocr-gray" is 7. kBrightnessKeys has the same
// order, so the two lists and the header's mode constants must change together.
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

// Mode 7 lies within 2..8 but is gray, hence the exception; the -1 of an unknown name gives false.
bool IsBitMode(int mode) { return mode >= 2 && mode <= 8 && mode != kOcrGrayMode; }

namespace {

struct SettingsEdit {
    std::unique_ptr<plat::ProfileLock> lock;
    bool active = false;
    plat::ProfileText file;
    std::vector<plat::ProfileChange> changes;
};
SettingsEdit g_edit;

}  // namespace

void BeginSettingsEdit() {
    g_edit.lock = std::make_unique<plat::ProfileLock>(kSettingsFile);
    g_edit.file = plat::ReadProfile(kSettingsFile);
    g_edit.changes.clear();
    g_edit.active = true;
}

bool CommitSettingsEdit(std::string* error) {
    // Cleared so that a value left by an earlier call is not reported as the cause; a failure that
    // sets none is reported as EIO.
    errno = 0;
    const bool ok = !g_edit.active || g_edit.changes.empty() ||
                    plat::WritePrivateProfileKeys(g_edit.changes, kSettingsFile) != 0;
    const int err = errno;
    g_edit.active = false;
    g_edit.changes.clear();
    if (!ok)
        *error = "cannot write the settings file: " +
                 WriteProblem(err ? err : EIO, plat::PathInWindowsDirectory(kSettingsFile)) +
                 " (the Windows directory is $TREVOLUX_WINDIR, else ~/.config/trevolux)";
    return ok;
}

void DiscardSettingsEdit() {
    g_edit.active = false;
    g_edit.changes.clear();
    ReleaseSettingsLock();
}

void ReleaseSettingsLock() { g_edit.lock.reset(); }

int ReadSetting(const char* section, const char* key, int fallback) {
    if (!g_edit.active) return static_cast<int>(plat::GetPrivateProfileInt(section, key, fallback, kSettingsFile));
    // Newest first: a key written as 10 and then 20 in one edit reads as 20.
    for (auto it = g_edit.changes.rbegin(); it != g_edit.changes.rend(); ++it)
        if (strcasecmp(it->section.c_str(), section) == 0 && strcasecmp(it->key.c_str(), key) == 0)
            return static_cast<int>(plat::ProfileTextToInt(it->value));
    return static_cast<int>(plat::ProfileInt(g_edit.file, section, key, fallback));
}

bool WriteSetting(const char* section, const char* key, long value) {
    if (g_edit.active) {
        g_edit.changes.push_back(plat::ProfileChange{section, key, std::to_string(value)});
        return true;
    }
    return plat::WritePrivateProfileKeys({plat::ProfileChange{section, key, std::to_string(value)}}, kSettingsFile) != 0;
}
