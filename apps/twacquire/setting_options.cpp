/*
 * Checks the finer scan settings and writes them to the source's settings file, with the unit
 * conversions and frame snapping they need. CheckSettingOptions judges the options and
 * WriteSettingOptions derives the same values again and stores them. When it had to snap the
 * frame, g_run keeps the frame asked for, and RestoreAskedFrame writes that back after the scan.
 * ShowSettings takes the same writing path inside an edit that it discards, and prints the result.
 * Measures are whole hundredths; frame edges are in inches, while width and length follow the
 * file's unit.
 */
#include "apps/twacquire/setting_options.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "apps/twacquire/settings_file.h"
#include "devices/scanner_card.h"
#include "platform/kernel/files.h"
#include "platform/kernel/windir.h"

namespace {

constexpr int kStrip = 413;       // the scanner's strip, hundredths of an inch
// 4.13 in * 2.54 is 10.4902 cm, so 1049.
constexpr int kStripCm = 1049;    // the same in hundredths of a centimetre
constexpr int kSnap = 32;         // bit-mode edges lie on multiples of 0.32 in
constexpr double kCmPerInch = 2.54;
// Indexed by model number, like kInitialModes below and kModelSections; the three orders have to
// agree.
const char* const kModelNames[3] = {"color800", "gray800", "color400"};
// The mode number assumed for a model when the file holds none.
const int kInitialModes[3] = {0, 1, 0};

// The crop frame in hundredths of an inch, as the source keeps its edges.
struct Frame {
    int left = 0;
    int right = kStrip;
};

// This run's frame: as asked, and as scanned (snapped in a bit mode).
struct RunFrame {
    Frame asked;
    bool snapped = false;
    bool inches = true;  // the unit the file's width is in
};
// Shared by WriteSettingOptions, which sets it, and RestoreAskedFrame, which uses it; it holds one
// run at a time.
RunFrame g_run;

// A decimal number in hundredths ("4.13" is 413), rounded to the nearest.
bool ParseHundredths(const std::string& text, int* value) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // The bound of a million keeps v * 100 within an int. On failure *value is left untouched.
    if (text.empty() || *end != '\0' || !std::isfinite(v) || std::fabs(v) > 1e6) return false;
    *value = static_cast<int>(std::lround(v * 100));
    return true;
}

bool ParseWhole(const std::string& text, int* value) {
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    // "12.5" is refused because strtol stops at the point, and a number too large for long is
    // clamped and then fails the range.
    if (text.empty() || *end != '\0' || v < -100000 || v > 100000) return false;
    *value = static_cast<int>(v);
    return true;
}

// Rounds to the nearest hundredth, so the full strip survives both ways: 1049 gives 413 and 413
// gives 1049.
int CmToInch(int hundredths) { return static_cast<int>(std::lround(hundredths / kCmPerInch)); }
int InchToCm(int hundredths) { return static_cast<int>(std::lround(hundredths * kCmPerInch)); }
// The width the dialog keeps for a frame: centimetres truncated.
int WidthOf(const Frame& f, bool inches) {
    const int d = f.right - f.left;
    // Floor and not rounding, unlike InchToCm: 33 hundredths of an inch are 83.82, kept as 83.
    return inches ? d : static_cast<int>(std::floor(d * kCmPerInch));
}

int ModelOf(const ScanOptions& scan) {
    int model = dev::kGray800;
    dev::ParseScannerModel(scan.model, &model);
    return model;
}

// The mode of this run: --mode, else the one the file keeps for the model.
int ModeOf(const ScanOptions& scan, int model) {
    if (!scan.mode.empty()) return ModeNumber(scan.mode);
    const int mode = ReadSetting(kModelSections[model], "Mode", kInitialModes[model]);
    // A number outside 0 to 8 in the file counts as gray, since the result is used as an index
    // into kModeNames and kBrightnessKeys.
    return mode >= 0 && mode <= 8 ? mode : kGrayMode;
}

bool FileInches() { return ReadSetting(kGeneral, "UseInch", 1) != 0; }
// --cm decides first, then --inch; with neither flag the unit saved in the file stays.
bool RunInches(const SettingOptions& o) { return o.cm ? false : o.inch ? true : FileInches(); }

// Clearing the low five bits rounds both edges down to a multiple of 32: 50 to 350 becomes 32 to
// 320, and the whole strip, 0 to 413, becomes 0 to 384. This works only while kSnap is a power of
// two.
Frame Snapped(const Frame& f) { return {f.left & ~(kSnap - 1), f.right & ~(kSnap - 1)}; }

// The frame the options ask for: the whole strip, the one given, or the one saved.
bool AskedFrame(const SettingOptions& o, Frame* frame, std::string* error) {
    if (o.keepFrame) {
        // As the source derives it: the left edge and the width in the file's unit.
        const int left = std::clamp(ReadSetting(kGeneral, "Left", 0), 0, kStrip);
        // The right edge is worked out from the width; the file's "Right" is not read. With left
        // 50 and a width of 762 in centimetres, 762 becomes 300 and the right edge 350. The clamp
        // keeps it from falling left of the left edge or beyond the strip.
        const int width = ReadSetting(kGeneral, "Width", kStrip);
        const int inches = FileInches() ? width : CmToInch(width);
        *frame = {left, std::clamp(left + inches, left, kStrip)};
        return true;
    }
    *frame = Frame{};
    if (o.frame.empty()) return true;
    const size_t colon = o.frame.find(':');
    int left = 0, right = 0;
    // The limit is in the unit typed, so the edges are checked before they are converted.
    const int most = o.cm ? kStripCm : kStrip;
    if (colon == std::string::npos || !ParseHundredths(o.frame.substr(0, colon), &left) ||
        !ParseHundredths(o.frame.substr(colon + 1), &right) || left < 0 || right > most || left >= right)
        return *error = std::string("--frame wants LEFT:RIGHT with 0 <= LEFT < RIGHT <= ") +
                        (o.cm ? "10.49 (cm)" : "4.13 (inches)") + ", e.g. " + (o.cm ? "1:9" : "0.5:3.5"),
               false;
    *frame = {o.cm ? CmToInch(left) : left, std::min(o.cm ? CmToInch(right) : right, kStrip)};
    // The frame is kept in inches even with --cm: "1:9" is read as 100 and 900 and becomes 39 and
    // 354.
    return true;
}

// Hundredths of the run's unit for the length asked (in inches, or cm with --cm).
int LengthInRunUnit(const ScanOptions& scan, const SettingOptions& o) {
    const int asked = static_cast<int>(std::lround(scan.length * 100));
    const bool askedInches = !o.cm, inches = RunInches(o);
    // Five inches are 500. If the file keeps centimetres and no unit flag was given, the units
    // differ and 1270 is written.
    if (askedInches == inches) return asked;
    return inches ? CmToInch(asked) : InchToCm(asked);  // inches asked, the file keeps centimetres
}

std::string Edge(int inchHundredths, bool inches) {
    char text[32];
    // The factor 0.0254 goes from hundredths of an inch straight to centimetres: 413 prints as
    // 10.49.
    std::snprintf(text, sizeof text, "%.2f", inches ? inchHundredths * 0.01 : inchHundredths * 0.0254);
    return text;
}

std::string FrameText(const Frame& f, bool inches) {
    return Edge(f.left, inches) + " to " + Edge(f.right, inches) + (inches ? " in" : " cm");
}

struct Resolution {
    int x, y;
};

// The resolutions of this run: --xdpi/--ydpi, else --dpi, else the file's.
Resolution ResolutionOf(const ScanOptions& scan, const SettingOptions& o) {
    // Each axis is settled by itself, with 0 meaning not given: --dpi 300 --ydpi 600 makes 300 by
    // 600. The 200 applies when the file has no value either.
    const int x = o.xdpi ? o.xdpi : scan.dpi ? scan.dpi : ReadSetting(kGeneral, "X-Resolution", 200);
    const int y = o.ydpi ? o.ydpi : scan.dpi ? scan.dpi : ReadSetting(kGeneral, "Y-Resolution", 200);
    return {x, y};
}

bool OcrOnColor400(int model, int mode) { return model == dev::kColor400 && (mode == kOcrGrayMode || mode == kOcrLineartMode); }

// The values a run writes besides the frame, checked; false with a reason.
struct Tone {
    // The two enable fields have three states: -1 leaves the file as it is, 0 writes only the
    // switch and keeps the stored number, 1 writes the switch and the number.
    int enableBrightness = -1, brightness = 0;  // -1: not asked
    int enableGamma = -1, gamma = 100;
    int interpolation = -1;
};

// Called for checking and again for writing. On false, *t may already hold some of the values and
// is not to be used.
bool ParseTone(const SettingOptions& o, Tone* t, std::string* error) {
    if (o.brightness == "off") {
        t->enableBrightness = 0;
    } else if (!o.brightness.empty()) {
        if (!ParseWhole(o.brightness, &t->brightness) || t->brightness < -128 || t->brightness > 127)
            return *error = "--brightness wants a whole number from -128 to 127, or off", false;
        t->enableBrightness = 1;
    }
    if (o.gamma == "off") {
        t->enableGamma = 0;
    } else if (!o.gamma.empty()) {
        char* end = nullptr;
        // Text that is no number gives 0 and so fails the range test below. The added 1e-6 makes
        // up for binary fractions: 1.15 * 100 comes out just under 115 and would be cut to 114.
        // Further digits are dropped, so 1.239 gives 123.
        const double g = std::strtod(o.gamma.c_str(), &end);
        // Hundredths, cut as the dialog cuts them.
        t->gamma = *end == '\0' && std::isfinite(g) && g < 1e6 && g > -1e6 ? static_cast<int>(std::floor(g * 100 + 1e-6)) : 0;
        if (t->gamma < 1 || t->gamma > 1000) return *error = "--gamma wants 0.01 to 10.00, or off", false;
        t->enableGamma = 1;
    }
    // The option's validator lets "intelligent" through, so that this reason can be given in place
    // of a plain refusal.
    if (o.interpolation == "intelligent")
        return *error = "--interpolation: the source offers only linear (Intelligent is greyed in its menu)", false;
    if (o.interpolation == "linear") t->interpolation = 0;
    return true;
}

bool CheckResolution(const char* option, int dpi, bool ocr400, std::string* error) {
    // Zero means that the option was not given.
    if (dpi == 0) return true;
    if (dpi < 100 || dpi > 800 || dpi % 100 != 0) return *error = std::string(option) + " wants 100, 200, ... or 800", false;
    if (ocr400 && dpi > 400)
        return *error = std::string(option) + ": the OCR modes of the color400 scanner go up to 400 dpi", false;
    return true;
}

}  // namespace

void AddSettingOptions(CLI::App& app, SettingOptions& o) {
    const char* group = "Scan settings";
    app.add_option("--xdpi", o.xdpi, "resolution across, 100 to 800 in steps of 100 (overrides --dpi)")->group(group);
    app.add_option("--ydpi", o.ydpi, "resolution down, 100 to 800 in steps of 100 (overrides --dpi)")->group(group);
    app.add_option("--frame", o.frame,
                   "the part of the 4.13-inch strip to send, LEFT:RIGHT in inches (cm with --cm), e.g. 0.5:3.5; "
                   "default the whole strip. In the bit modes the edges snap to multiples of 0.32 in for the scan")
        ->group(group);
    app.add_flag("--keep-frame", o.keepFrame, "scan the frame saved in the settings file (by the dialog) instead")
        ->group(group);
    app.add_flag("--cm", o.cm, "--frame and --length in centimetres; the source shows centimetres")->group(group);
    app.add_flag("--inch", o.inch, "the source shows inches (the option lengths are inches anyway)")->group(group);
    app.add_option("--brightness", o.brightness,
                   "brightness of the scanner's current mode, -128 to 127 (turns brightness on), or off")
        ->group(group);
    app.add_option("--gamma", o.gamma, "gamma correction, 0.01 to 10.00 (turns it on; not in the bit modes), or off")
        ->group(group);
    app.add_option("--interpolation", o.interpolation, "interpolation method: linear (the only one the source offers)")
        ->check(CLI::IsMember({"linear", "intelligent"}))
        ->group(group);
    app.add_flag("--show-settings", o.show,
                 "print the settings a scan would use (the settings file with these options) and scan nothing");
}

bool CheckSettingOptions(const ScanOptions& scan, const SettingOptions& o, std::string* error) {
    if (o.cm && o.inch) return *error = "--cm and --inch exclude each other", false;
    if (o.keepFrame && !o.frame.empty()) return *error = "--frame and --keep-frame exclude each other", false;
    // The mode may come from the settings file, so the same command line can pass or fail
    // depending on what is saved there: with an OCR mode saved for the color400, --dpi 600 is
    // refused without any --mode.
    const int model = ModelOf(scan), mode = ModeOf(scan, model);
    // Only resolutions given as options are tested against the 400 dpi limit; a higher saved one
    // is lowered by WriteSettingOptions.
    const bool ocr400 = OcrOnColor400(model, mode);
    if (!CheckResolution("--dpi", scan.dpi, ocr400, error) || !CheckResolution("--xdpi", o.xdpi, ocr400, error) ||
        !CheckResolution("--ydpi", o.ydpi, ocr400, error))
        return false;
    if (scan.length != 0) {
        // The limits are tested on the rounded hundredths in the unit typed; 5080 in centimetres
        // and 2000 in inches are the same length.
        const int length = static_cast<int>(std::lround(scan.length * 100));
        if (o.cm && (length < 2 || length > 5080)) return *error = "--length wants 0.02 to 50.8 cm", false;
        if (!o.cm && (length < 1 || length > 2000)) return *error = "--length wants 0.01 to 20 inches", false;
    }
    Frame frame;
    if (!AskedFrame(o, &frame, error)) return false;
    if (IsBitMode(mode)) {
        const Frame s = Snapped(frame);
        // A narrow frame can vanish: 0.35 to 0.60 in is 35 to 60, and both edges snap to 32. The
        // message shows the frame before snapping, in the unit typed.
        if (s.right <= s.left)
            return *error = "the frame " + FrameText(frame, !o.cm) + " is empty in " + kModeNames[mode] +
                            ": its edges snap to multiples of 0.32 in",
                   false;
    }
    // Parsed only for its errors; the values are dropped and worked out again when writing.
    Tone tone;
    return ParseTone(o, &tone, error);
}

bool WriteSettingOptions(const ScanOptions& scan, const SettingOptions& o, bool forDialog, std::string* said,
                         std::string* error) {
    const int model = ModelOf(scan), mode = ModeOf(scan, model);
    // Both are read before "UseInch" is written below; afterwards the file would give the new
    // unit, and the need to convert the saved width and length would go unseen.
    const bool fileInches = FileInches(), inches = RunInches(o);
    Frame asked;
    Tone tone;
    if (!AskedFrame(o, &asked, error) || !ParseTone(o, &tone, error)) return false;
    // For the dialog the edges are stored as asked, even in a bit mode.
    const Frame scanned = IsBitMode(mode) && !forDialog ? Snapped(asked) : asked;
    // The snapped flag is set only if an edge really moved. A frame already on multiples of 32
    // needs neither the note nor a restore.
    g_run = RunFrame{asked, scanned.left != asked.left || scanned.right != asked.right, inches};
    if (g_run.snapped)
        *said = "frame " + FrameText(scanned, inches) + " for this scan: in " + kModeNames[mode] +
                " the edges snap to multiples of 0.32 in";

    // The dialog keeps the frame a person drew in it between runs: with --ui
    // only --frame changes it (--keep-frame and no option leave the file's).
    const bool writeFrame = !forDialog || !o.frame.empty();
    // With the file's frame left alone, there is nothing for RestoreAskedFrame to put back.
    if (!writeFrame) g_run = RunFrame{};
    bool ok = WriteSetting(kGeneral, "UseInch", inches ? 1 : 0);
    if (writeFrame)
        ok = ok && WriteSetting(kGeneral, "Left", scanned.left) && WriteSetting(kGeneral, "Right", scanned.right) &&
             WriteSetting(kGeneral, "Width", WidthOf(scanned, inches));
    else if (inches != fileInches) {
        // Only the width is converted, 413 to 1049 for example; the edges are in inches under
        // either unit.
        const int width = ReadSetting(kGeneral, "Width", kStrip);  // the saved width, into the new unit
        ok = ok && WriteSetting(kGeneral, "Width", inches ? CmToInch(width) : InchToCm(width));
    }
    if (scan.length != 0) {
        ok = ok && WriteSetting(kGeneral, "Height", LengthInRunUnit(scan, o));
    } else if (inches != fileInches) {
        // The length is converted for the same reason: a saved 200 becomes 508 when the run
        // changes to centimetres.
        const int height = ReadSetting(kGeneral, "Height", 200);  // the saved length, into the new unit
        ok = ok && WriteSetting(kGeneral, "Height", inches ? CmToInch(height) : InchToCm(height));
    }
    // This replaces what WriteScanSettings stored for --dpi, so it has to come after it. An axis
    // without its own option is written too, and "Synchronizom" tells whether the two are equal.
    if (o.xdpi || o.ydpi) {
        const Resolution r = ResolutionOf(scan, o);
        ok = ok && WriteSetting(kGeneral, "X-Resolution", r.x) && WriteSetting(kGeneral, "Y-Resolution", r.y) &&
             WriteSetting(kGeneral, "Synchronizom", r.x == r.y ? 1 : 0);
    }
    if (OcrOnColor400(model, mode)) {
        // The dialog lowers a saved resolution above the OCR modes' 400 dpi.
        const Resolution r = ResolutionOf(scan, o);
        // Runs without any resolution option as well: a saved 800 by 300 becomes 400 by 300.
        ok = ok && WriteSetting(kGeneral, "X-Resolution", std::min(r.x, 400)) &&
             WriteSetting(kGeneral, "Y-Resolution", std::min(r.y, 400));
    }
    if (tone.enableBrightness >= 0) ok = ok && WriteSetting(kGeneral, "Enable Brightness", tone.enableBrightness);
    // Brightness is stored under a key of its own for each mode, in the model's section, while
    // gamma below is one value in the general section.
    if (tone.enableBrightness == 1) ok = ok && WriteSetting(kModelSections[model], kBrightnessKeys[mode], tone.brightness);
    if (tone.enableGamma >= 0) ok = ok && WriteSetting(kGeneral, "Enable Gamma", tone.enableGamma);
    if (tone.enableGamma == 1) ok = ok && WriteSetting(kGeneral, "Gamma", tone.gamma);
    if (tone.interpolation >= 0) ok = ok && WriteSetting(kGeneral, "Interpolation", tone.interpolation);
    if (!ok) *error = "cannot write the settings file Trevolux.Set in the Windows directory";
    return ok;
}

void RestoreAskedFrame() {
    // Nothing is written unless the last WriteSettingOptions moved an edge.
    if (!g_run.snapped) return;
    const Frame& f = g_run.asked;
    BeginSettingsEdit();
    WriteSetting(kGeneral, "Left", f.left);
    WriteSetting(kGeneral, "Right", f.right);
    // The width is worked out again from the asked edges, in the unit that the run wrote to the
    // file.
    WriteSetting(kGeneral, "Width", WidthOf(f, g_run.inches));
    std::string error;
    // A failed commit is only reported, as the function returns nothing.
    if (!CommitSettingsEdit(&error)) std::fprintf(stderr, "twacquire: %s\n", error.c_str());
    // Cleared even after a failed commit, so a second call does nothing.
    g_run.snapped = false;
}

namespace {

const char* DepthOf(int mode) {
    // Any mode that is not colour or one of the two gray ones counts as 1-bit.
    return mode == kColorMode ? "24-bit colour" : mode == kGrayMode || mode == kOcrGrayMode ? "8-bit gray"
                                                                                          : "1-bit black and white";
}

// The settings file as a scan would find it, in words.
void PrintSettings(const std::string& file, const std::string& said) {
    // The clamp keeps a damaged "Type" within the three entries of the model tables; the mode is
    // brought into range below for the same reason.
    const int model = std::clamp(ReadSetting(kGeneral, "Type", 1), 0, 2);
    int mode = ReadSetting(kModelSections[model], "Mode", kInitialModes[model]);
    if (mode < 0 || mode > 8) mode = kGrayMode;
    const bool inches = FileInches();
    const int x = ReadSetting(kGeneral, "X-Resolution", 200), y = ReadSetting(kGeneral, "Y-Resolution", 200);
    const int width = ReadSetting(kGeneral, "Width", kStrip), height = ReadSetting(kGeneral, "Height", 200);
    const int left = std::clamp(ReadSetting(kGeneral, "Left", 0), 0, kStrip);
    // Pixels are counted from inches, so both measures are converted, while the length is printed
    // from the file's own value.
    const int widthInches = inches ? width : CmToInch(width), heightInches = inches ? height : CmToInch(height);
    // A saved width that would run past the strip is cut at its right edge, and the width printed
    // below is taken from this cut frame.
    const Frame frame{left, std::min(left + widthInches, kStrip)};
    const char* unit = inches ? "in" : "cm";
    std::printf("Settings file:  %s\n", file.c_str());
    std::printf("Scanner:        %s, card at port %XH, IRQ %d\n", kModelNames[model], ReadSetting(kGeneral, "Port", 0x100),
                ReadSetting(kGeneral, "IRQ", 5));
    std::printf("Mode:           %s\n", kModeNames[mode].c_str());
    std::printf("Resolution:     %d x %d dpi\n", x, y);
    std::printf("Frame:          %s, %.2f %s wide\n", FrameText(frame, inches).c_str(), WidthOf(frame, inches) * 0.01, unit);
    std::printf("Length:         %.2f %s\n", height * 0.01, unit);
    if (ReadSetting(kGeneral, "Enable Brightness", 0))
        std::printf("Brightness:     %d\n", ReadSetting(kModelSections[model], kBrightnessKeys[mode], 0));
    else
        std::printf("Brightness:     off\n");
    if (ReadSetting(kGeneral, "Enable Gamma", 0))
        std::printf("Gamma:          %.2f%s\n", ReadSetting(kGeneral, "Gamma", 100) * 0.01,
                    IsBitMode(mode) ? " (not used in the bit modes)" : "");
    else
        std::printf("Gamma:          off\n");
    std::printf("Interpolation:  %s\n", ReadSetting(kGeneral, "Interpolation", 0) == 0 ? "linear" : "intelligent");
    std::printf("Warm-up:        %d s\n", ReadSetting(kGeneral, "WarmUp", 15));
    std::printf("Time-out:       %d s\n", ReadSetting(kGeneral, "TimeOut", 60));
    // Hundredths of an inch times dots per inch, over 100: the whole strip at 200 dpi is 413 * 200
    // / 100 = 826 pixels, and a length of 200 gives 400 rows.
    std::printf("Image:          %d x %d pixels, %s\n", (frame.right - frame.left) * x / 100, heightInches * y / 100,
                DepthOf(mode));
    if (!said.empty()) std::printf("Note:           %s\n", said.c_str());
}

}  // namespace

int ShowSettings(const ScanOptions& scan, const SettingOptions& o) {
    // The options are applied to the file as read, and nothing is written:
    // the user's file stays as it is.
    const std::string windows = plat::WindowsDirectory();
    // The name as it is spelled on disk, whatever its case; when there is none, the standard name
    // is printed.
    const std::string saved = plat::FindNameNoCase(windows, kSettingsFile);
    BeginSettingsEdit();
    std::string said, error;
    // WriteScanSettings goes first, because the second call overrides the resolution it stores.
    // Passing false for forDialog shows the frame as a scan without the dialog would use it,
    // snapped in the bit modes.
    const bool ok = WriteScanSettings(scan, &error) && WriteSettingOptions(scan, o, false, &said, &error);
    // Has to come before the discard, since PrintSettings reads the values back out of the open
    // edit.
    if (ok) PrintSettings(windows + "/" + (saved.empty() ? kSettingsFile : saved), said);
    // Reached on failure too, so no half-applied edit stays open.
    DiscardSettingsEdit();
    if (!ok) std::fprintf(stderr, "twacquire: %s\n", error.empty() ? "cannot read the settings file" : error.c_str());
    return ok ? 0 : 1;
}
