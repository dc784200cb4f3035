/*
 * Declares the scan's command-line options, checks them against each other and applies them in two
 * places that must agree: the simulated card and the source's settings file. BootScanMachine sets
 * the card up with the model, port and IRQ, and WriteScanSettings stores the same three for the
 * source. Both read the port without looking at ParsePort's result, so CheckScanOptions has to
 * accept the options first. Limits that depend on the unit are left to CheckSettingOptions.
 */
#include "apps/twacquire/scan_options.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "apps/twacquire/settings_file.h"
#include "devices/machine.h"

namespace {

// The lines the source can route to the card (the scan dialog's IRQ menu);
// it would scan any other at IRQ 5, where the card does not raise.
const std::vector<int> kRoutableIrqs = {3, 4, 5, 7, 10, 11, 12, 15};

// Takes hex with or without a trailing h: "2A0" and "2A0h" both give 672. A lone "h" is kept and
// fails as no number. On failure *port is left as it was, so the callers' preset stays.
bool ParsePort(const std::string& text, int* port) {
    std::string t = text;
    if (t.size() > 1 && (t.back() == 'h' || t.back() == 'H')) t.pop_back();
    char* end = nullptr;
    long v = std::strtol(t.c_str(), &end, 16);
    // *end must be the terminator, which refuses trailing text such as "2A0x"; a number too large
    // for long is clamped by strtol and then fails the range.
    if (t.empty() || *end != '\0' || v < 0x100 || v > 0x3FC) return false;
    *port = static_cast<int>(v);
    return true;
}

// NaN passes every range check (each comparison is false): a number must be a number.
const CLI::Validator kFinite(
    [](const std::string& text) {
        double v = 0;
        // A CLI11 validator accepts by returning an empty string and refuses by returning the
        // message.
        return CLI::detail::lexical_cast(text, v) && std::isfinite(v) ? std::string() : "not a finite number: " + text;
    },
    "", "FINITE");

}  // namespace

void AddScanOptions(CLI::App& app, ScanOptions& o) {
    app.add_option("--xfer", o.xfer, "transfer mechanism: native (the application writes the image), memory (strips "
                                     "assembled by the application) or file (the source writes BMP or TIFF)")
        ->check(CLI::IsMember({"native", "memory", "file"}))
        ->capture_default_str();
    app.add_option("--out", o.out, "output file; the format follows the extension: .bmp, .tif/.tiff, or .png "
                                   "(PNG with --xfer native or memory); - writes PNM to standard output (with "
                                   "--xfer native or memory; several images follow one another)")
        ->capture_default_str();
    app.add_flag("--rows", o.rows, "write the image to standard output row by row while the hand moves, in the "
                                   "row stream the SANE backend reads (a native transfer; --xfer and --out are unused)");
    auto* machine = app.add_option_group("Simulated machine");
    machine->add_option("--page", o.page, "page image under the scanner (PNG, BMP, TIFF; default: the test chart)");
    machine->add_option("--model", o.model, "scanner on the card: gray800, color800 or color400")
        ->check(CLI::IsMember({"gray800", "color800", "color400"}))
        ->capture_default_str();
    machine->add_option("--port", o.port, "card base port, hex (jumper; the source is set to match)")->capture_default_str();
    machine->add_option("--irq", o.irq, "card interrupt line: 3, 4, 5, 7, 10, 11, 12 or 15 (jumper; the source is set to match)")
        ->capture_default_str();
    machine->add_option("--speed", o.speed, "speed of the hand down the page, inches per second")
        ->check(kFinite)
        ->check(CLI::Range(0.05, 50.0))
        ->capture_default_str();
    auto* settings = app.add_option_group(
        "Scan settings",
        "Written into the source's settings file Trevolux.Set in the Windows directory before the scan (they stay "
        "there, as the dialog keeps them); settings not given stay as the file has them, except the frame: the whole "
        "strip unless --frame or --keep-frame");
    settings->add_option("--mode", o.mode,
                         "scan mode: color, gray, mesh, spiral, bayer, user, lineart (every model; no color on gray800), "
                         "ocr-gray, ocr-lineart (color400 only)")
        ->check(CLI::IsMember(kModeNames));
    // No validator here: 0 stands for not given, and CheckScanOptions tests the range and the
    // steps of 100.
    settings->add_option("--dpi", o.dpi, "resolution across and down, 100 to 800 in steps of 100");
    // The limits depend on --cm, which may come later on the command line, so CheckSettingOptions
    // applies them after parsing.
    settings->add_option("--length", o.length, "scan length in inches, 0.01 to 20 (in cm with --cm, 0.02 to 50.8)")
        ->check(kFinite);
    // The default of -1 lies outside the range and so can only mean not given, while 0 is a value
    // that gets written.
    settings->add_option("--timeout", o.timeout, "seconds without a line before the scan ends (0 to 120)")
        ->check(CLI::Range(0, 120));
    settings->add_option("--warmup", o.warmup,
                         "seconds of warm-up on the colour scanners before the time-out starts (0 to 60)")
        ->check(CLI::Range(0, 60));
}

bool CheckScanOptions(const ScanOptions& o, std::string* error) {
    int model = dev::kGray800, port = 0;
    dev::ParseScannerModel(o.model, &model);
    // The comma expression stores the reason and then returns false. The checks stop at the first
    // one that fails, so *error holds a single reason.
    if (!ParsePort(o.port, &port)) return *error = "--port wants a hex port from 100 to 3FC, e.g. 100 or 2A0", false;
    if (std::find(kRoutableIrqs.begin(), kRoutableIrqs.end(), o.irq) == kRoutableIrqs.end())
        return *error = "--irq " + std::to_string(o.irq) + ": the source serves IRQ 3, 4, 5, 7, 10, 11, 12 or 15", false;
    // Without --mode the number is -1, which equals no mode, so the tests of mode against model
    // below are passed over.
    const int mode = o.mode.empty() ? -1 : ModeNumber(o.mode);
    if (mode == kColorMode && model == dev::kGray800) return *error = "the gray800 scanner has no color mode", false;
    if ((mode == kOcrGrayMode || mode == kOcrLineartMode) && model != dev::kColor400)
        return *error = "only the color400 scanner has the OCR modes", false;
    // A value such as 150 is in range but leaves a remainder of 50 and is refused.
    if (o.dpi != 0 && (o.dpi < 100 || o.dpi > 800 || o.dpi % 100 != 0))
        return *error = "--dpi wants 100, 200, ... or 800", false;
    const std::string format = OutputFormat(o.out);
    if (format.empty()) return *error = "--out wants a name ending in .bmp, .tif, .tiff or .png, or - for standard output", false;
    if (format == "png" && o.xfer == "file")
        return *error = "the file transfer writes BMP or TIFF; for PNG use --xfer native or memory", false;
    if (format == "pnm" && o.xfer == "file")
        return *error = "the file transfer writes a file; for --out - use --xfer native or memory", false;
    return true;
}

bool BootScanMachine(const ScanOptions& o, std::string* error) {
    dev::MachineOptions m;
    int port = 0x100;
    ParsePort(o.port, &port);
    // ParsePort allows at most 0x3FC, so the port fits in 16 bits.
    m.card = static_cast<uint16_t>(port);
    m.irq = o.irq;
    dev::ParseScannerModel(o.model, &m.model);
    // DefaultPagePath may come back empty too, which is why the path is tested again after the
    // choice.
    m.page = o.page.empty() ? dev::DefaultPagePath() : o.page;
    if (m.page.empty()) return *error = "the test chart samples/chart.png was not found; give a page with --page", false;
    m.speed = o.speed;
    return dev::BootMachine(m, error);
}

bool WriteScanSettings(const ScanOptions& o, std::string* error) {
    int model = dev::kGray800, port = 0x100;
    dev::ParseScannerModel(o.model, &model);
    ParsePort(o.port, &port);
    // Each step is joined with &&, so after a failed write no later one is tried and ok stays
    // false.
    bool ok = WriteSetting(kGeneral, "Type", model) && WriteSetting(kGeneral, "Port", port) &&
              WriteSetting(kGeneral, "IRQ", o.irq);
    // The mode is kept in the section of the model, so another model's saved mode is left alone.
    if (!o.mode.empty()) ok = ok && WriteSetting(kModelSections[model], "Mode", ModeNumber(o.mode));
    // Both axes get the same value here; WriteSettingOptions must run later for --xdpi and --ydpi
    // to override it.
    if (o.dpi) ok = ok && WriteSetting(kGeneral, "X-Resolution", o.dpi) && WriteSetting(kGeneral, "Y-Resolution", o.dpi);
    // Tested with >= 0 rather than for non-zero, because 0 seconds is a valid request.
    if (o.timeout >= 0) ok = ok && WriteSetting(kGeneral, "TimeOut", o.timeout);
    if (o.warmup >= 0) ok = ok && WriteSetting(kGeneral, "WarmUp", o.warmup);
    // The length, the frame and the unit follow in WriteSettingOptions.
    if (!ok) *error = "cannot write the settings file Trevolux.Set in the Windows directory";
    return ok;
}

std::string OutputFormat(const std::string& path) {
    if (path == kStandardOutput) return "pnm";
    const size_t dot = path.rfind('.');
    // A slash after the last dot means that the dot belongs to a folder: "out.d/scan" has no
    // extension.
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return "";
    std::string ext = path.substr(dot + 1);
    // The parameter is unsigned char because tolower is undefined for negative values, which a
    // plain char may hold. "SCAN.TIF" is thus taken as tiff.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext == "bmp") return "bmp";
    if (ext == "tif" || ext == "tiff") return "tiff";
    if (ext == "png") return "png";
    return "";
}
