#include "apps/twacquire/scan_options.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "devices/machine.h"
#include "platform/profile.h"

namespace {

constexpr const char* kSettingsFile = "Trevolux.Set";
constexpr const char* kGeneral = "Trevolux.Ds";
const char* const kModelSections[3] = {"Color800Scanner", "Gray800Scanner", "Color400Scanner"};

// Scan modes as the source numbers them in its settings file.
const std::vector<std::string> kModeNames = {"color", "gray", "mesh", "spiral", "bayer", "user", "lineart", "ocr-gray",
                                             "ocr-lineart"};
constexpr int kColorMode = 0, kOcrGrayMode = 7, kOcrLineartMode = 8;

int ModeNumber(const std::string& name) {
    const auto it = std::find(kModeNames.begin(), kModeNames.end(), name);
    return it == kModeNames.end() ? -1 : static_cast<int>(it - kModeNames.begin());
}

bool ParsePort(const std::string& text, int* port) {
    std::string t = text;
    if (t.size() > 1 && (t.back() == 'h' || t.back() == 'H')) t.pop_back();
    char* end = nullptr;
    long v = std::strtol(t.c_str(), &end, 16);
    if (t.empty() || *end != '\0' || v < 0x100 || v > 0x3FC) return false;
    *port = static_cast<int>(v);
    return true;
}

bool Write(const char* section, const char* key, long value) {
    return plat::WritePrivateProfileString(section, key, std::to_string(value).c_str(), kSettingsFile) != 0;
}

int ReadGeneral(const char* key, int fallback) {
    return static_cast<int>(plat::GetPrivateProfileInt(kGeneral, key, fallback, kSettingsFile));
}

// The frame as the source's dialog leaves it in a bit mode: edges on
// multiples of 32 hundredths of an inch (4.13 in becomes 3.84). Without the
// dialog the source scans the frame the file holds, so it is snapped here.
bool SnapFrameForBitModes(int model) {
    const int mode = static_cast<int>(plat::GetPrivateProfileInt(kModelSections[model], "Mode", 1, kSettingsFile));
    if (mode < 2 || mode > 8 || mode == kOcrGrayMode) return true;
    const bool inch = ReadGeneral("UseInch", 1) != 0;
    const int width = ReadGeneral("Width", 413);
    const int left = std::clamp(ReadGeneral("Left", 0), 0, 413);
    const int inches = inch ? width : static_cast<int>(std::floor(width * 0.39370078740157477 + 0.5));
    const int snappedLeft = left & ~31, snappedRight = std::min(left + inches, 413) & ~31;
    const int frame = snappedRight - snappedLeft;
    return Write(kGeneral, "Left", snappedLeft) && Write(kGeneral, "Right", snappedRight) &&
           Write(kGeneral, "Width", inch ? frame : static_cast<int>(std::floor(frame * 2.54)));
}

}  // namespace

void AddScanOptions(CLI::App& app, ScanOptions& o) {
    app.add_option("--xfer", o.xfer, "transfer mechanism: native (the application writes the image), memory (strips "
                                     "assembled by the application) or file (the source writes BMP or TIFF)")
        ->check(CLI::IsMember({"native", "memory", "file"}))
        ->capture_default_str();
    app.add_option("--out", o.out, "output file; the format follows the extension: .bmp, .tif/.tiff, or .png "
                                   "(PNG with --xfer native or memory)")
        ->capture_default_str();
    auto* machine = app.add_option_group("Simulated machine");
    machine->add_option("--page", o.page, "page image under the scanner (PNG, BMP, TIFF; default: the test chart)");
    machine->add_option("--model", o.model, "scanner on the card: gray800, color800 or color400")
        ->check(CLI::IsMember({"gray800", "color800", "color400"}))
        ->capture_default_str();
    machine->add_option("--port", o.port, "card base port, hex (jumper; the source is set to match)")->capture_default_str();
    machine->add_option("--irq", o.irq, "card interrupt line (jumper; the source is set to match)")
        ->check(CLI::Range(2, 15))
        ->capture_default_str();
    machine->add_option("--speed", o.speed, "speed of the hand down the page, inches per second")
        ->check(CLI::Range(0.05, 50.0))
        ->capture_default_str();
    auto* settings = app.add_option_group(
        "Scan settings",
        "Written into the source's settings file Trevolux.Set in the Windows directory before the scan (they stay "
        "there, as the dialog keeps them); settings not given stay as the file has them");
    settings->add_option("--mode", o.mode,
                         "scan mode: color, gray, mesh, spiral, bayer, user, lineart (every model; no color on gray800), "
                         "ocr-gray, ocr-lineart (color400 only)")
        ->check(CLI::IsMember(kModeNames));
    settings->add_option("--dpi", o.dpi, "resolution across and down, 100 to 800 in steps of 100");
    settings->add_option("--length", o.length, "scan length in inches (0.01 to 20)");
}

bool CheckScanOptions(const ScanOptions& o, std::string* error) {
    int model = dev::kGray800, port = 0;
    dev::ParseScannerModel(o.model, &model);
    if (!ParsePort(o.port, &port)) return *error = "--port wants a hex port from 100 to 3FC, e.g. 100 or 2A0", false;
    const int mode = o.mode.empty() ? -1 : ModeNumber(o.mode);
    if (mode == kColorMode && model == dev::kGray800) return *error = "the gray800 scanner has no color mode", false;
    if ((mode == kOcrGrayMode || mode == kOcrLineartMode) && model != dev::kColor400)
        return *error = "only the color400 scanner has the OCR modes", false;
    if (o.dpi != 0 && (o.dpi < 100 || o.dpi > 800 || o.dpi % 100 != 0))
        return *error = "--dpi wants 100, 200, ... or 800", false;
    if (o.length != 0 && (o.length < 0.01 || o.length > 20.0)) return *error = "--length wants 0.01 to 20 inches", false;
    const std::string format = OutputFormat(o.out);
    if (format.empty()) return *error = "--out wants a name ending in .bmp, .tif, .tiff or .png", false;
    if (format == "png" && o.xfer == "file")
        return *error = "the file transfer writes BMP or TIFF; for PNG use --xfer native or memory", false;
    return true;
}

bool BootScanMachine(const ScanOptions& o, std::string* error) {
    dev::MachineOptions m;
    int port = 0x100;
    ParsePort(o.port, &port);
    m.card = static_cast<uint16_t>(port);
    m.irq = o.irq;
    dev::ParseScannerModel(o.model, &m.model);
    m.page = o.page.empty() ? dev::DefaultPagePath() : o.page;
    if (m.page.empty()) return *error = "the test chart samples/chart.png was not found; give a page with --page", false;
    m.speed = o.speed;
    return dev::BootMachine(m, error);
}

bool WriteScanSettings(const ScanOptions& o, std::string* error) {
    int model = dev::kGray800, port = 0x100;
    dev::ParseScannerModel(o.model, &model);
    ParsePort(o.port, &port);
    bool ok = Write(kGeneral, "Type", model) && Write(kGeneral, "Port", port) && Write(kGeneral, "IRQ", o.irq);
    if (!o.mode.empty()) ok = ok && Write(kModelSections[model], "Mode", ModeNumber(o.mode));
    if (o.dpi) ok = ok && Write(kGeneral, "X-Resolution", o.dpi) && Write(kGeneral, "Y-Resolution", o.dpi);
    if (o.length != 0) {
        // Lengths are kept in the unit the file says; the length given is in inches.
        const int useInch = static_cast<int>(plat::GetPrivateProfileInt(kGeneral, "UseInch", 1, kSettingsFile));
        int width = static_cast<int>(plat::GetPrivateProfileInt(kGeneral, "Width", 413, kSettingsFile));
        if (useInch == 0) width = static_cast<int>(std::floor(width * 0.39370078740157477 + 0.5));
        ok = ok && Write(kGeneral, "UseInch", 1) && Write(kGeneral, "Width", std::min(width, 413)) &&
             Write(kGeneral, "Height", std::lround(o.length * 100));
    }
    if (ok) ok = SnapFrameForBitModes(model);
    if (!ok) *error = "cannot write the settings file Trevolux.Set in the Windows directory";
    return ok;
}

std::string OutputFormat(const std::string& path) {
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return "";
    std::string ext = path.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext == "bmp") return "bmp";
    if (ext == "tif" || ext == "tiff") return "tiff";
    if (ext == "png") return "png";
    return "";
}
