/*
 * Holds the option table of one handle and turns it into a scan request. InitOptions fills the
 * descriptors and defaults; after that ControlOption reads values or passes new ones to SetString
 * and SetWord, which correct them and carry changes over to dependent options. RequestOf converts
 * the stored values to the source's units and repairs empty or reversed frames, and ParametersOf
 * computes the image layout from that request alone. Descriptors point at the mode and resolution
 * lists inside the same Options, so a filled Options must not be copied elsewhere and used in
 * place of the first.
 */
#include "sane/options.h"

#include <sane/saneopts.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace trevolux_sane {

namespace {

constexpr double kMillimetresPerHundredth = 0.254;
constexpr int kStripWidth = 413;   // the 4.13-inch strip, hundredths of an inch
constexpr int kMaxLength = 2000;   // 20 inches
constexpr int kDefaultLength = 200;
constexpr int kBitModeStep = 32;   // frame edges in the bit modes, as the source snaps them
constexpr int kOcrMaxDpi = 400;
constexpr size_t kPathSize = 1024;

struct ModeEntry {
    const char* name;
    int sourceMode;   // Halftone: the first pattern's mode; the pattern adds to it
    bool color;       // not on the gray model
    bool ocr;         // the colour-400 model only
};
const char kOcrGray[] = "OCR Gray";
const char kOcrLineart[] = "OCR Lineart";
const ModeEntry kModes[] = {
    {SANE_VALUE_SCAN_MODE_COLOR, 0, true, false},   {SANE_VALUE_SCAN_MODE_GRAY, 1, false, false},
    {SANE_VALUE_SCAN_MODE_HALFTONE, 2, false, false}, {SANE_VALUE_SCAN_MODE_LINEART, 6, false, false},
    {kOcrGray, 7, false, true},                      {kOcrLineart, 8, false, true},
};
constexpr int kHalftoneMode = 2;
// The order is the order of the source modes: Mesh is 2, Spiral 3, Bayer 4 and User 5. Line art
// follows at 6, so a fifth pattern would collide with it.
const SANE_String_Const kPatterns[] = {"Mesh", "Spiral", "Bayer", "User", nullptr};

// The last number, the step, is 0 in the fixed-point ranges, so Constrain just clamps them;
// SetWord does the rounding.
const SANE_Range kFrameRange{0, SANE_FIX(kStripWidth * kMillimetresPerHundredth), 0};
// Starts at one hundredth of an inch, not 0, so the bottom edge cannot lie at the very start of
// the page.
const SANE_Range kLengthRange{SANE_FIX(kMillimetresPerHundredth), SANE_FIX(kMaxLength * kMillimetresPerHundredth), 0};
// Stops one hundredth short of the longest scan, which leaves room for a bottom edge below it.
const SANE_Range kTopRange{0, SANE_FIX((kMaxLength - 1) * kMillimetresPerHundredth), 0};
// Symmetric, so that a front end's neutral middle is 0 (the card takes -128 too).
const SANE_Range kBrightnessRange{-127, 127, 1};
const SANE_Range kTimeOutRange{0, 120, 1};  // the source's time-out dialog's range
const SANE_Range kGammaRange{SANE_FIX(0.01), SANE_FIX(10.0), 0};
const SANE_Range kSpeedRange{SANE_FIX(0.05), SANE_FIX(50.0), 0};

const ModeEntry* FindMode(const std::string& name) {
    for (const ModeEntry& m : kModes)
        if (name == m.name) return &m;
    return nullptr;
}

// A name that is not in the list counts as the first pattern.
int PatternIndex(const std::string& name) {
    for (int i = 0; kPatterns[i]; ++i)
        if (name == kPatterns[i]) return i;
    return 0;
}

// Halftone with Bayer gives 2 + 2 = 4; the other modes take their number straight from the table,
// and an unknown name falls back to 1, gray.
int SourceMode(const Options& o) {
    const ModeEntry* m = FindMode(o.text[kMode]);
    if (!m) return 1;
    return m->sourceMode == kHalftoneMode ? kHalftoneMode + PatternIndex(o.text[kHalftonePattern]) : m->sourceMode;
}

// Millimetres (fixed point) to hundredths of an inch, rounded; and back.
int Hundredths(SANE_Word mm) { return static_cast<int>(std::lround(SANE_UNFIX(mm) / kMillimetresPerHundredth)); }
// SANE_FIX drops what is below 1/65536 mm, far less than half a hundredth of an inch, so
// Hundredths returns the same number it was given here.
SANE_Word Millimetres(int hundredths) { return SANE_FIX(hundredths * kMillimetresPerHundredth); }

void Describe(SANE_Option_Descriptor& d, const char* name, const char* title, const char* desc, SANE_Value_Type type,
              SANE_Unit unit, SANE_Int size) {
    d.name = name;
    d.title = title;
    d.desc = desc;
    d.type = type;
    d.unit = unit;
    d.size = size;
    // Groups carry no value and get no capabilities. All others start out settable and readable;
    // InitOptions changes the exceptions afterwards.
    d.cap = type == SANE_TYPE_GROUP ? 0 : SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT;
    d.constraint_type = SANE_CONSTRAINT_NONE;
}

void Group(Options& o, int index, const char* title) {
    Describe(o.desc[index], "", title, "", SANE_TYPE_GROUP, SANE_UNIT_NONE, 0);
}

void Range(Options& o, int index, const SANE_Range* range) {
    o.desc[index].constraint_type = SANE_CONSTRAINT_RANGE;
    o.desc[index].constraint.range = range;
}

// The list must end in nullptr. The size becomes the longest entry plus its terminating zero, 7
// for the patterns (Spiral), and SetString counts on that when it copies an entry into the
// caller's buffer.
void Strings(Options& o, int index, const SANE_String_Const* list) {
    o.desc[index].constraint_type = SANE_CONSTRAINT_STRING_LIST;
    o.desc[index].constraint.string_list = list;
    size_t longest = 0;
    for (int i = 0; list[i]; ++i) longest = std::max(longest, std::strlen(list[i]));
    o.desc[index].size = static_cast<SANE_Int>(longest + 1);
}

void SetActive(Options& o, int index, bool active) {
    if (active) o.desc[index].cap &= ~SANE_CAP_INACTIVE;
    else o.desc[index].cap |= SANE_CAP_INACTIVE;
}

// What the mode decides about the others: the pattern in Halftone, gamma in
// the gray and colour modes, and the OCR modes' 400 dpi.
void ApplyMode(Options& o) {
    const int mode = SourceMode(o);
    // Modes 2 to 5 are the four halftone patterns.
    SetActive(o, kHalftonePattern, mode >= 2 && mode <= 5);
    SetActive(o, kGamma, !IsBitMode(mode));
    // A SANE word list begins with its length, so writing 8 or 4 there shows or hides the upper
    // resolutions without touching the entries. The three resolution options share this list and
    // change together.
    const SANE_Word highest = mode == 7 || mode == 8 ? kOcrMaxDpi : 800;
    o.resolutions[0] = highest / 100;
    // Lowering is not undone: 800 dpi becomes 400 on entering an OCR mode and stays 400 after
    // leaving it.
    for (int index : {kResolution, kXResolution, kYResolution}) o.word[index] = std::min(o.word[index], highest);
}

// SANE's rule for a number outside its constraint, as sanei_constrain_value
// applies it: a range clamps and goes to the nearest step, a list takes
// the nearest entry (the first of two as near).
SANE_Word Constrain(const SANE_Option_Descriptor& d, SANE_Word value) {
    // Entry 0 is the count, so the values run from 1 to list[0]. The differences are taken in long
    // long because a caller's extreme value could overflow a 32-bit subtraction.
    if (d.constraint_type == SANE_CONSTRAINT_WORD_LIST) {
        const SANE_Word* list = d.constraint.word_list;
        SANE_Word best = list[1];
        for (SANE_Word i = 2; i <= list[0]; ++i)
            if (std::llabs(static_cast<long long>(list[i]) - value) < std::llabs(static_cast<long long>(best) - value))
                best = list[i];
        return best;
    }
    if (d.constraint_type != SANE_CONSTRAINT_RANGE) return value;
    const SANE_Range* r = d.constraint.range;
    value = std::clamp(value, r->min, r->max);
    // Half a step is added before the division so that it rounds to the nearest: with minimum 0
    // and step 10, 14 gives 10 and 15 gives 20. If the maximum were 16, then 16 would round to 20,
    // past the end, and the next line takes it back to 10. A step of 0 must skip this, or it would
    // divide by zero.
    if (r->quant > 0) {
        value = r->min + (value - r->min + r->quant / 2) / r->quant * r->quant;
        if (value > r->max) value -= r->quant;
    }
    return value;
}

// A string list takes the entry the value names without regard to case, or
// the one entry it is the start of.
const char* ListEntry(const SANE_String_Const* list, const char* value) {
    // A whole match wins at once; otherwise the start must fit exactly one entry. "line" finds
    // Lineart, while "OCR" on the colour-400 model fits two entries and is refused. An empty value
    // matches no entry by its start.
    const char* only = nullptr;
    int starts = 0;
    const size_t length = std::strlen(value);
    for (int i = 0; list[i]; ++i) {
        if (strcasecmp(list[i], value) == 0) return list[i];
        if (length > 0 && strncasecmp(list[i], value, length) == 0) {
            only = list[i];
            ++starts;
        }
    }
    return starts == 1 ? only : nullptr;
}

SANE_Status SetString(Options& o, SANE_Int index, char* value, SANE_Int* info) {
    const SANE_Option_Descriptor& d = o.desc[index];
    // Looks at no more than d.size bytes, so a value without a terminating zero in that space is
    // refused before std::string reads it. The longest value accepted has d.size - 1 characters.
    const size_t given = strnlen(value, static_cast<size_t>(d.size));
    if (given >= static_cast<size_t>(d.size)) return SANE_STATUS_INVAL;
    std::string chosen = value;
    if (d.constraint_type == SANE_CONSTRAINT_STRING_LIST) {
        const char* entry = ListEntry(d.constraint.string_list, value);
        if (!entry) return SANE_STATUS_INVAL;
        // "gray" is stored as "Gray" and written back over the caller's text, with the inexact
        // flag to say so.
        if (chosen != entry) {
            chosen = entry;
            std::strcpy(value, entry);  // the list's longest entry fits: d.size says so
            *info |= SANE_INFO_INEXACT;
        }
    }
    // Nothing changed, so no reload is asked for; an inexact flag set above still goes out.
    if (o.text[index] == chosen) return SANE_STATUS_GOOD;
    o.text[index] = chosen;
    // Both options feed SourceMode. The new mode may switch other options on or off and lower the
    // resolutions, so the front end has to read everything again.
    if (index == kMode || index == kHalftonePattern) {
        ApplyMode(o);
        *info |= SANE_INFO_RELOAD_OPTIONS | SANE_INFO_RELOAD_PARAMS;
    }
    return SANE_STATUS_GOOD;
}

SANE_Status SetWord(Options& o, SANE_Int index, SANE_Word* value, SANE_Int* info) {
    const SANE_Option_Descriptor& d = o.desc[index];
    // A switch has no constraint for Constrain to apply, so other values are refused here instead
    // of being corrected.
    if (d.type == SANE_TYPE_BOOL && *value != SANE_FALSE && *value != SANE_TRUE) return SANE_STATUS_INVAL;
    SANE_Word stored = Constrain(d, *value);
    // Lengths go to the source in hundredths of an inch, gamma in hundredths.
    if (index == kTlX || index == kTlY || index == kBrX || index == kBrY) {
        // The stored edge is one the source can really use: 50 mm is 196.85 hundredths, rounds to
        // 197 and comes back as about 50.04 mm. Rounding after the clamp could cross a range end
        // that is not a whole hundredth, so the next two lines step back inside.
        stored = Millimetres(Hundredths(stored));
        if (stored > d.constraint.range->max) stored = Millimetres(Hundredths(stored) - 1);
        if (stored < d.constraint.range->min) stored = Millimetres(Hundredths(stored) + 1);
    }
    // 1.234 becomes 1.23, the precision RequestOf passes on.
    if (index == kGamma) stored = SANE_FIX(std::lround(SANE_UNFIX(stored) * 100) / 100.0);
    if (stored != *value) {
        *info |= SANE_INFO_INEXACT;
        *value = stored;  // the value used goes back to the caller
    }
    o.word[index] = stored;
    // The flags tell the front end what to read again: options when a set changes another option's
    // value, parameters when the image size may change.
    switch (index) {
        case kResolution:
            // The single resolution sets both axes, so it also discards a separate down resolution
            // chosen earlier.
            o.word[kXResolution] = o.word[kYResolution] = stored;
            *info |= SANE_INFO_RELOAD_OPTIONS | SANE_INFO_RELOAD_PARAMS;
            break;
        case kXResolution:
            // The one resolution shows the across resolution.
            o.word[kResolution] = stored;
            *info |= SANE_INFO_RELOAD_OPTIONS | SANE_INFO_RELOAD_PARAMS;
            break;
        // These alter the image layout but no other option; the down resolution is not shown in
        // the single one.
        case kYResolution:
        case kPreview:
        case kTlX:
        case kTlY:
        case kBrX:
        case kBrY:
            *info |= SANE_INFO_RELOAD_PARAMS;
            break;
        // Brightness, gamma, hand speed and the time-out leave the image size as it is.
        default:
            break;
    }
    return SANE_STATUS_GOOD;
}

}  // namespace

// Modes 2 to 6 and 8 have one bit per pixel; 0, 1 and 7 have eight bits per sample.
bool IsBitMode(int mode) { return mode >= 2 && mode != 7; }

// The top edge is in hundredths of an inch, so 50 at 200 dpi makes 100 rows; a fraction of a row
// is dropped.
int SkippedRows(const ScanRequest& r) { return r.top * r.ydpi / 100; }

void InitOptions(Options& o, const Card& card) {
    // Starts from a fresh object, so the mode list built below does not add to an old one.
    o = Options{};
    o.model = card.model;
    // The gray model gets Gray, Halftone and Lineart; colour-800 adds Color, and colour-400 adds
    // the two OCR modes as well.
    for (const ModeEntry& m : kModes) {
        if ((m.color && card.model == kGray800) || (m.ocr && card.model != kColor400)) continue;
        o.modes.push_back(m.name);
    }
    // The end mark goes in before Strings takes the list's address below; a later push_back could
    // move the array and leave the descriptor pointing at freed memory.
    o.modes.push_back(nullptr);

    Describe(o.desc[kNumOptions], SANE_NAME_NUM_OPTIONS, SANE_TITLE_NUM_OPTIONS, SANE_DESC_NUM_OPTIONS, SANE_TYPE_INT,
             SANE_UNIT_NONE, sizeof(SANE_Word));
    // Without the select capability ControlOption refuses to set the option count.
    o.desc[kNumOptions].cap = SANE_CAP_SOFT_DETECT;
    o.word[kNumOptions] = kOptionCount;

    Group(o, kModeGroup, SANE_TITLE_SCAN_MODE);
    Describe(o.desc[kMode], SANE_NAME_SCAN_MODE, SANE_TITLE_SCAN_MODE, SANE_DESC_SCAN_MODE, SANE_TYPE_STRING,
             SANE_UNIT_NONE, 0);
    Strings(o, kMode, o.modes.data());
    // Gray is the one non-bit mode that every model offers.
    o.text[kMode] = SANE_VALUE_SCAN_MODE_GRAY;
    Describe(o.desc[kHalftonePattern], SANE_NAME_HALFTONE_PATTERN, SANE_TITLE_HALFTONE_PATTERN,
             SANE_DESC_HALFTONE_PATTERN, SANE_TYPE_STRING, SANE_UNIT_NONE, 0);
    Strings(o, kHalftonePattern, kPatterns);
    o.text[kHalftonePattern] = kPatterns[0];
    Describe(o.desc[kResolution], SANE_NAME_SCAN_RESOLUTION, SANE_TITLE_SCAN_RESOLUTION, SANE_DESC_SCAN_RESOLUTION,
             SANE_TYPE_INT, SANE_UNIT_DPI, sizeof(SANE_Word));
    Describe(o.desc[kXResolution], SANE_NAME_SCAN_X_RESOLUTION, SANE_TITLE_SCAN_X_RESOLUTION,
             SANE_DESC_SCAN_X_RESOLUTION, SANE_TYPE_INT, SANE_UNIT_DPI, sizeof(SANE_Word));
    Describe(o.desc[kYResolution], SANE_NAME_SCAN_Y_RESOLUTION, SANE_TITLE_SCAN_Y_RESOLUTION,
             SANE_DESC_SCAN_Y_RESOLUTION, SANE_TYPE_INT, SANE_UNIT_DPI, sizeof(SANE_Word));
    // One list for all three, so the length that ApplyMode writes applies to each. The default of
    // 200 lies under both the 800 and the 400 limit.
    for (int index : {kResolution, kXResolution, kYResolution}) {
        o.desc[index].constraint_type = SANE_CONSTRAINT_WORD_LIST;
        o.desc[index].constraint.word_list = o.resolutions;
        o.word[index] = 200;
    }
    Describe(o.desc[kPreview], SANE_NAME_PREVIEW, SANE_TITLE_PREVIEW,
             "Request a preview-quality scan: the lowest resolution, in the mode chosen", SANE_TYPE_BOOL,
             SANE_UNIT_NONE, sizeof(SANE_Word));
    o.word[kPreview] = SANE_FALSE;
    o.desc[kXResolution].cap |= SANE_CAP_ADVANCED;
    o.desc[kYResolution].cap |= SANE_CAP_ADVANCED;

    Group(o, kGeometryGroup, SANE_I18N("Geometry"));
    Describe(o.desc[kTlX], SANE_NAME_SCAN_TL_X, SANE_TITLE_SCAN_TL_X, SANE_DESC_SCAN_TL_X, SANE_TYPE_FIXED,
             SANE_UNIT_MM, sizeof(SANE_Word));
    Describe(o.desc[kTlY], SANE_NAME_SCAN_TL_Y, SANE_TITLE_SCAN_TL_Y,
             "Top-left y position of scan area: the rows the hand passes before it are not kept", SANE_TYPE_FIXED,
             SANE_UNIT_MM, sizeof(SANE_Word));
    Describe(o.desc[kBrX], SANE_NAME_SCAN_BR_X, SANE_TITLE_SCAN_BR_X, SANE_DESC_SCAN_BR_X, SANE_TYPE_FIXED,
             SANE_UNIT_MM, sizeof(SANE_Word));
    Describe(o.desc[kBrY], SANE_NAME_SCAN_BR_Y, SANE_TITLE_SCAN_BR_Y,
             "Bottom-right y position of scan area: the scan ends here at the latest (earlier when the hand stops)",
             SANE_TYPE_FIXED,
             SANE_UNIT_MM, sizeof(SANE_Word));
    Range(o, kTlX, &kFrameRange);
    Range(o, kTlY, &kTopRange);
    Range(o, kBrX, &kFrameRange);
    Range(o, kBrY, &kLengthRange);
    o.word[kTlX] = 0;
    o.word[kTlY] = 0;
    // The default frame is the full strip, 4.13 inches wide and 2 inches long.
    o.word[kBrX] = Millimetres(kStripWidth);
    o.word[kBrY] = Millimetres(kDefaultLength);

    Group(o, kEnhancementGroup, SANE_I18N("Enhancement"));
    Describe(o.desc[kBrightness], SANE_NAME_BRIGHTNESS, SANE_TITLE_BRIGHTNESS,
             "Brightness the card adds to the samples (in line art and the halftones it moves the threshold)",
             SANE_TYPE_INT, SANE_UNIT_NONE, sizeof(SANE_Word));
    Range(o, kBrightness, &kBrightnessRange);
    Describe(o.desc[kGamma], SANE_NAME_ANALOG_GAMMA, SANE_TITLE_ANALOG_GAMMA,
             "Gamma correction of the samples as they come from the card (1.00: none), in the gray and colour modes",
             SANE_TYPE_FIXED, SANE_UNIT_NONE, sizeof(SANE_Word));
    Range(o, kGamma, &kGammaRange);
    o.word[kGamma] = SANE_FIX(1.0);

    Group(o, kMachineGroup, SANE_I18N("Simulated machine"));
    Describe(o.desc[kPage], "page", SANE_I18N("Page"),
             SANE_I18N("The page image under the simulated scanner (PNG, BMP or TIFF); empty: the test chart"),
             SANE_TYPE_STRING, SANE_UNIT_NONE, kPathSize);
    o.text[kPage] = card.page;
    Describe(o.desc[kHandSpeed], "hand-speed", SANE_I18N("Hand speed"),
             SANE_I18N("How fast the hand moves the scanner down the page, in inches per second"), SANE_TYPE_FIXED,
             SANE_UNIT_NONE, sizeof(SANE_Word));
    Range(o, kHandSpeed, &kSpeedRange);
    // Not constrained here: configuration lines are already held to 0.05 to 50, the same limits as
    // kSpeedRange.
    o.word[kHandSpeed] = SANE_FIX(card.speed);
    Describe(o.desc[kTimeOut], "timeout", SANE_I18N("Time-out (seconds)"),
             SANE_I18N("Seconds without a line before the scan ends (the hand stopped or left the page); the source's "
                       "time-out, 0 to 120"),
             SANE_TYPE_INT, SANE_UNIT_NONE, sizeof(SANE_Word));
    Range(o, kTimeOut, &kTimeOutRange);
    o.word[kTimeOut] = 1;
    o.desc[kTimeOut].cap |= SANE_CAP_ADVANCED;
    o.desc[kPage].cap |= SANE_CAP_ADVANCED;
    o.desc[kHandSpeed].cap |= SANE_CAP_ADVANCED;
    // Must come last: it reads the mode, pattern and resolutions set above, and Describe would
    // wipe out an inactive mark made earlier. With the Gray default it switches the pattern off
    // and leaves gamma on.
    ApplyMode(o);
}

SANE_Status ControlOption(Options& o, SANE_Int index, SANE_Action action, void* value, SANE_Int* info) {
    SANE_Int ignored = 0;
    // Callers may pass no info; pointing it at a local lets the setters add flags without
    // checking.
    if (!info) info = &ignored;
    *info = 0;
    if (index < 0 || index >= kOptionCount || !value) return SANE_STATUS_INVAL;
    const SANE_Option_Descriptor& d = o.desc[index];
    // An inactive option cannot even be read, such as the pattern outside Halftone.
    if (d.type == SANE_TYPE_GROUP || !SANE_OPTION_IS_ACTIVE(d.cap)) return SANE_STATUS_INVAL;
    switch (action) {
        case SANE_ACTION_GET_VALUE:
            if (d.type == SANE_TYPE_STRING) {
                // The caller's buffer must hold d.size bytes, as strncpy fills the rest with
                // zeros. It adds no zero when the text is too long, so the next line ends it by
                // force.
                std::strncpy(static_cast<char*>(value), o.text[index].c_str(), d.size);
                static_cast<char*>(value)[d.size - 1] = '\0';
            } else {
                *static_cast<SANE_Word*>(value) = o.word[index];
            }
            return SANE_STATUS_GOOD;
        case SANE_ACTION_SET_VALUE:
            if (!SANE_OPTION_IS_SETTABLE(d.cap)) return SANE_STATUS_INVAL;
            if (d.type == SANE_TYPE_STRING) return SetString(o, index, static_cast<char*>(value), info);
            return SetWord(o, index, static_cast<SANE_Word*>(value), info);
        default:
            return SANE_STATUS_INVAL;  // no option of ours chooses itself
    }
}

ScanRequest RequestOf(const Options& o) {
    ScanRequest r;
    r.model = o.model;
    r.mode = SourceMode(o);
    // A preview takes the first entry of the list for both axes and leaves the stored resolutions
    // alone.
    r.xdpi = o.word[kPreview] ? o.resolutions[1] : o.word[kXResolution];
    r.ydpi = o.word[kPreview] ? o.resolutions[1] : o.word[kYResolution];
    // Each edge is set on its own and may pass the other on the way, so reversed edges are swapped
    // here instead of being refused.
    int left = Hundredths(o.word[kTlX]), right = Hundredths(o.word[kBrX]);
    if (left > right) std::swap(left, right);
    if (IsBitMode(r.mode)) {
        // The source sends whole bytes from frame edges on 32-hundredth steps.
        left -= left % kBitModeStep;
        // Both edges go down to a step: 50 and 300 become 32 and 288, and the full strip's 413
        // becomes 384.
        right -= right % kBitModeStep;
        // Both edges may land on the same step, which would leave no width. The frame then grows
        // one step to the right, 64 and 64 becoming 64 and 96, or to the left at the end of the
        // strip: 384 + 32 would pass 413, so it becomes 352 to 384.
        if (left == right) {
            if (right + kBitModeStep <= kStripWidth) right += kBitModeStep;
            else left -= kBitModeStep;
        }
    } else if (left == right) {
        // The other modes need just one hundredth of width, added on the left when the frame
        // already sits at 413.
        if (right < kStripWidth) ++right;
        else --left;
    }
    r.left = left;
    r.right = right;
    int top = Hundredths(o.word[kTlY]), bottom = Hundredths(o.word[kBrY]);
    if (top > bottom) std::swap(top, bottom);
    // The height counts from the start of the scan, not from the top edge: edges at 50 and 200
    // give height 200 and top 50, and SkippedRows turns the top into rows.
    r.height = std::clamp(bottom, 1, kMaxLength);
    // Keeps the top at least one hundredth above the bottom: two edges at 100 give top 99.
    r.top = std::clamp(top, 0, r.height - 1);
    r.brightness = o.word[kBrightness];
    // In hundredths, so 100 is a gamma of 1.00, no correction. The bit modes get it whatever value
    // is stored, since the option is inactive there.
    r.gamma = IsBitMode(r.mode) ? 100 : static_cast<int>(std::lround(SANE_UNFIX(o.word[kGamma]) * 100));
    r.page = o.text[kPage];
    r.speed = SANE_UNFIX(o.word[kHandSpeed]);
    r.timeOut = o.word[kTimeOut];
    return r;
}

SANE_Parameters ParametersOf(const ScanRequest& r) {
    SANE_Parameters p{};
    // As the source sizes the image: length x dpi / 100, truncated.
    p.pixels_per_line = (r.right - r.left) * r.xdpi / 100;
    // SANE's mark for an unknown length: the hand may stop before the frame ends.
    p.lines = -1;
    p.last_frame = SANE_TRUE;
    if (r.mode == 0) {
        p.format = SANE_FRAME_RGB;
        p.depth = 8;
        p.bytes_per_line = 3 * p.pixels_per_line;
    } else if (IsBitMode(r.mode)) {
        p.format = SANE_FRAME_GRAY;
        p.depth = 1;
        // Rounded up so that leftover pixels get a byte: 384 hundredths at 200 dpi are 768 pixels
        // in 96 bytes, and 769 pixels would need 97.
        p.bytes_per_line = (p.pixels_per_line + 7) / 8;
    } else {
        // Modes 1 and 7, one byte per pixel.
        p.format = SANE_FRAME_GRAY;
        p.depth = 8;
        p.bytes_per_line = p.pixels_per_line;
    }
    return p;
}

}  // namespace trevolux_sane
