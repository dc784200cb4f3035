// twacquire's scan options: the transfer, the output, the simulated machine
// and the scan settings a user needs without the dialog.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

struct ScanOptions {
    std::string xfer = "file";    // native, memory or file
    std::string out = "scan.tif"; // format from the extension: .bmp, .tif/.tiff, .png
    bool rows = false;            // the row stream on standard output (row_stream.h) instead
    // The simulated machine.
    std::string page;             // empty: the project's test chart
    std::string model = "gray800";
    std::string port = "100";     // hex
    int irq = 5;
    double speed = 2.0;           // inches per second
    // Scan settings; unset ones stay as the source keeps them.
    std::string mode;
    int dpi = 0;
    double length = 0;            // inches
    int timeout = -1;             // seconds without a line before the scan ends; -1: unset
    int warmup = -1;              // seconds of warm-up (colour models) before the time-out runs
};

void AddScanOptions(CLI::App& app, ScanOptions& options);

// Checks the options against each other; false with a one-line reason.
bool CheckScanOptions(const ScanOptions& options, std::string* error);

// Plugs the simulated card into this process's machine; false with a reason.
bool BootScanMachine(const ScanOptions& options, std::string* error);

// Writes the scanner model, port and IRQ (so that the source drives the card
// as it is jumpered) and the settings given into the source's settings file
// Trevolux.Set in the Windows directory; false with a reason.
bool WriteScanSettings(const ScanOptions& options, std::string* error);

// --out - : the image goes to standard output as PNM.
inline constexpr const char* kStandardOutput = "-";

// The output format from the path's extension: "bmp", "tiff", "png", "pnm"
// for standard output, or empty.
std::string OutputFormat(const std::string& path);
