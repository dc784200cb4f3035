// twacquire's options for the settings the source keeps beyond the scanner,
// mode and resolution: the crop frame and the unit, the length, the
// resolutions apart, brightness, gamma and interpolation, each with the
// range and step of the source's dialog; and --show-settings.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

#include "apps/twacquire/scan_options.h"

struct SettingOptions {
    int xdpi = 0, ydpi = 0;     // 0: as --dpi or the file
    std::string frame;          // LEFT:RIGHT in the option unit; empty: the whole strip
    bool keepFrame = false;     // the frame saved in the file instead
    bool cm = false;            // option lengths in centimetres; the source's unit becomes cm
    bool inch = false;          // the source's unit becomes inches
    std::string brightness;     // -128..127 (enables it) or "off"
    std::string gamma;          // 0.01..10.00 (enables it) or "off"
    std::string interpolation;  // "linear"
    bool show = false;          // --show-settings
};

void AddSettingOptions(CLI::App& app, SettingOptions& options);

// Checks the values against the dialog's ranges and the scanner (with the
// mode the file holds when --mode is not given); false with a one-line reason.
bool CheckSettingOptions(const ScanOptions& scan, const SettingOptions& options, std::string* error);

// Writes the run's frame, unit, length, resolutions and tone into the
// settings file (after WriteScanSettings). In a bit mode the frame's edges
// snap to multiples of 0.32 in for this scan, as the dialog snaps them, and
// *said tells the user; `forDialog`: the dialog will show and snap it itself.
bool WriteSettingOptions(const ScanOptions& scan, const SettingOptions& options, bool forDialog, std::string* said,
                         std::string* error);

// After the scan: the frame goes back into the file as asked, not as snapped.
void RestoreAskedFrame();

// --show-settings: prints the settings a scan would use (the file with the
// options applied) without scanning and without changing the file.
int ShowSettings(const ScanOptions& scan, const SettingOptions& options);
