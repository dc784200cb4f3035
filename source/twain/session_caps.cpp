// The capabilities of a 1.9 source, for applications of protocol 1.9 and
// later: each answer is what the scan does, and what such an application
// sets changes the scan for the session (and is what the dialog shows).
// Applications of earlier protocols get the first release's six answers
// (capabilities.cpp), unchanged.
#include "source/twain/session_caps.h"

#include <cstring>

#include "source/data_segment.h"
#include "source/scanner/card_ports.h"
#include "source/twain/capabilities.h"
#include "source/twain/handlers.h"

namespace {

// Answers capability requests out of the live session state and writes accepted values back into
// it. SessionCapability is the entry: it checks the message, then looks the capability up for a
// support query, or passes it to Get or Set. Get packs its answer into a container through One,
// Enum and the list builders; Set unpacks one number with ReadSetValue, checks it and stores it in
// ScanSettings or the data segment. Pixel type and resolutions are also kept in the App fields,
// from which ApplyApplicationSettings restores them once the settings have been read again.
struct CapEntry {
    TW_UINT16 Cap;
    TW_INT32 Operations;  // TWQC_ flags
};

constexpr TW_INT32 kReadOnly = TWQC_GET | TWQC_GETCURRENT | TWQC_GETDEFAULT;
constexpr TW_INT32 kSettable = kReadOnly | TWQC_SET | TWQC_RESET;

// Source of both the CAP_SUPPORTEDCAPS list and the MSG_QUERYSUPPORT answers. A new row also needs
// its case in Get, and in Set when it is kSettable; without them the source would advertise a
// capability and then refuse it.
const CapEntry kCaps[] = {
    {CAP_XFERCOUNT, kSettable},        {CAP_SUPPORTEDCAPS, kReadOnly},   {CAP_INDICATORS, kReadOnly},
    {CAP_UICONTROLLABLE, kReadOnly},   {CAP_DEVICEONLINE, kReadOnly},    {ICAP_COMPRESSION, kSettable},
    {ICAP_PIXELTYPE, kSettable},       {ICAP_UNITS, kSettable},          {ICAP_XFERMECH, kSettable},
    {ICAP_PIXELFLAVOR, kReadOnly},     {ICAP_XRESOLUTION, kSettable},    {ICAP_YRESOLUTION, kSettable},
    {ICAP_BITDEPTH, kReadOnly},        {ICAP_BITORDER, kReadOnly},       {ICAP_PLANARCHUNKY, kReadOnly},
    {ICAP_PHYSICALWIDTH, kReadOnly},   {ICAP_PHYSICALHEIGHT, kReadOnly}, {ICAP_IMAGEFILEFORMAT, kSettable},
};

const CapEntry* Find(TW_UINT16 cap) {
    for (const CapEntry& e : kCaps)
        if (e.Cap == cap) return &e;
    return nullptr;
}

constexpr int16_t kStripWidth = kWidthRangeInches.max;    // hundredths of an inch
constexpr int16_t kLongestScan = kLengthRangeInches.max;  // 20 inches

ScanSettingsRecord& S() { return ds().ScanSettings; }

bool HasColour(int16_t type) { return ModelOffersMode(type, ModeColor); }
int16_t MaxResolution() { return MostResolution(S()); }

// Class 3 is RGB and 1 is gray; any other class reads as black and white.
TW_UINT16 PixelTypeOf(int16_t pixelClass) { return pixelClass == 3 ? TWPT_RGB : pixelClass == 1 ? TWPT_GRAY : TWPT_BW; }

// Frac counts 65536ths, so hundredths are scaled: Fix(8, 50) gives Whole 8 and Frac 50 * 65536 /
// 100 = 32768, which is 8.5.
TW_FIX32 Fix(int32_t whole, int32_t hundredths = 0) {
    TW_FIX32 f;
    f.Whole = static_cast<TW_INT16>(whole);
    f.Frac = static_cast<TW_UINT16>(static_cast<uint32_t>(hundredths) * 65536u / 100u);
    return f;
}

// Turns a builder's nonzero result into a low-memory failure. Success leaves the condition code
// alone, since SessionCapability has already set it to TWCC_SUCCESS.
TW_UINT16 Reply(int failed) {
    if (failed) return Fail(ds().ConditionCode, TWCC_LOWMEMORY);
    return TWRC_SUCCESS;
}

template <typename T>
TW_UINT16 One(TW_CAPABILITY& cap, TW_UINT16 type, T value) {
    return Reply(BuildOneValue(cap, type, &value));
}

// `current` and `def` are positions in `items`, not values; the item count comes from the array's
// own size.
template <typename T, size_t N>
TW_UINT16 Enum(TW_CAPABILITY& cap, TW_UINT16 type, const T (&items)[N], TW_UINT32 current, TW_UINT32 def) {
    return Reply(BuildEnumeration(cap, EnumerationHeader{type, static_cast<TW_UINT32>(N), current, def}, items));
}

// The resolutions the current mode allows, as FIX32, the current one chosen.
TW_UINT16 Resolutions(TW_CAPABILITY& cap, TW_UINT16 msg, int16_t current) {
    if (msg != MSG_GET) return One(cap, TWTY_FIX32, msg == MSG_GETDEFAULT ? Fix(200) : Fix(current));
    // Room for one entry per step up to the range's maximum, so MaxResolution() must not exceed
    // kResolutionRange.max or the loop would write past the end.
    TW_FIX32 items[kResolutionRange.max / kResolutionStep];
    TW_UINT32 n = 0, at = 0;
    for (int16_t r = kResolutionRange.min; r <= MaxResolution(); r = static_cast<int16_t>(r + kResolutionStep)) {
        // A current resolution that matches no step leaves `at` at 0, the first item.
        if (r == current) at = n;
        items[n++] = Fix(r);
    }
    return Reply(BuildEnumeration(cap, EnumerationHeader{TWTY_FIX32, n, at, 1}, items));
}

// The classes the model's modes give: BW always, GRAY always, RGB on the colour models.
TW_UINT16 PixelTypes(TW_CAPABILITY& cap, TW_UINT16 msg) {
    // Serves as a value and, in the enumeration below, as an index. That works because TWPT_BW,
    // TWPT_GRAY and TWPT_RGB are 0, 1 and 2, the order of `items`; reordering the list would
    // report the wrong current type.
    const TW_UINT16 current = PixelTypeOf(S().PixelClass);
    if (msg != MSG_GET) return One(cap, TWTY_UINT16, msg == MSG_GETDEFAULT ? TWPT_GRAY : current);
    TW_UINT16 items[3] = {TWPT_BW, TWPT_GRAY, TWPT_RGB};
    const TW_UINT32 n = HasColour(S().Type) ? 3 : 2;
    return Reply(BuildEnumeration(cap, EnumerationHeader{TWTY_UINT16, n, current, 1}, items));
}

TW_UINT16 Get(TW_CAPABILITY& cap, TW_UINT16 msg) {
    DataSegment& d = ds();
    const ScanSettingsRecord& s = S();
    const bool def = msg == MSG_GETDEFAULT;
    switch (cap.Cap) {
        case CAP_XFERCOUNT: {
            // MSG_GET gives the count that was asked for, MSG_GETCURRENT what is left of it. Set
            // writes both together, so they differ only once something else changes PendingCount.
            const int16_t value = msg == MSG_GET ? d.XferCount : msg == MSG_GETCURRENT ? d.PendingCount : d.XferCountDefault;
            return One(cap, TWTY_INT16, value);
        }
        case CAP_SUPPORTEDCAPS: {
            TW_UINT16 items[sizeof kCaps / sizeof kCaps[0]];
            for (size_t i = 0; i < sizeof kCaps / sizeof kCaps[0]; ++i) items[i] = kCaps[i].Cap;
            cap.ConType = TWON_ARRAY;
            return Reply(BuildArray(cap, TWTY_UINT16, static_cast<TW_UINT32>(sizeof kCaps / sizeof kCaps[0]), items));
        }
        case CAP_INDICATORS:
        case CAP_UICONTROLLABLE: return One(cap, TWTY_BOOL, static_cast<TW_BOOL>(1));
        case CAP_DEVICEONLINE: return One(cap, TWTY_BOOL, static_cast<TW_BOOL>(CardAnswers() ? 1 : 0));
        case ICAP_COMPRESSION: return One(cap, TWTY_UINT16, TWCP_NONE);
        case ICAP_PIXELTYPE: return PixelTypes(cap, msg);
        case ICAP_UNITS: {
            const TW_UINT16 inches[] = {TWUN_INCHES};
            return msg == MSG_GET ? Enum(cap, TWTY_UINT16, inches, 0, 0) : One(cap, TWTY_UINT16, TWUN_INCHES);
        }
        case ICAP_XFERMECH: {
            const TW_UINT16 mechs[] = {TWSX_NATIVE, TWSX_FILE, TWSX_MEMORY};
            // The TWSX_ values 0, 1 and 2 match their positions in `mechs`, so the value itself
            // can be passed as the index.
            const TW_UINT16 current = def ? TWSX_NATIVE : d.XferMech;
            return msg == MSG_GET ? Enum(cap, TWTY_UINT16, mechs, current, 0) : One(cap, TWTY_UINT16, current);
        }
        case ICAP_PIXELFLAVOR: return One(cap, TWTY_UINT16, TWPF_CHOCOLATE);
        case ICAP_XRESOLUTION: return Resolutions(cap, msg, s.XResolution);
        case ICAP_YRESOLUTION: return Resolutions(cap, msg, s.YResolution);
        case ICAP_BITDEPTH: {
            // Colour also answers 8, because the depth is that of one sample and not of the whole
            // pixel. The default is 8 to agree with the default pixel type, gray.
            const TW_UINT16 depth = def ? 8 : s.PixelClass == 0 ? 1 : 8;  // bits per sample
            return One(cap, TWTY_UINT16, depth);
        }
        case ICAP_BITORDER: return One(cap, TWTY_UINT16, TWBO_MSBFIRST);
        case ICAP_PLANARCHUNKY: return One(cap, TWTY_UINT16, TWPC_CHUNKY);
        // Splits hundredths of an inch into whole and rest: a width of 850 would become 8 and 50.
        case ICAP_PHYSICALWIDTH: return One(cap, TWTY_FIX32, Fix(kStripWidth / 100, kStripWidth % 100));
        case ICAP_PHYSICALHEIGHT: return One(cap, TWTY_FIX32, Fix(kLongestScan / 100));
        case ICAP_IMAGEFILEFORMAT: {
            const TW_UINT16 formats[] = {TWFF_TIFF, TWFF_BMP};
            // TWFF_BMP is 2 but stands at position 1 in `formats`, so the enumeration below
            // translates the value to an index.
            const TW_UINT16 current = def ? TWFF_TIFF : d.FileSetup.Format;
            return msg == MSG_GET ? Enum(cap, TWTY_UINT16, formats, current == TWFF_BMP ? 1 : 0, 0)
                                  : One(cap, TWTY_UINT16, current);
        }
        default: return Fail(d.ConditionCode, TWCC_BADCAP);
    }
}

// The one value an application sets: a one-value container, or the current
// item of an enumeration. FIX32 items give their whole part.
int ReadSetValue(const TW_CAPABILITY& cap, int32_t* value) {
    if (!cap.hContainer) return 1;
    const auto* p = static_cast<const uint8_t*>(cap.hContainer);
    TW_UINT16 type;
    // Container fields are packed without padding, so an item may lie at an unaligned address;
    // memcpy reads it correctly where a cast pointer might not.
    std::memcpy(&type, p, 2);
    const TW_UINT16 size = ItemSize(type);
    // Size 0 is a type that cannot be read here; more than 4 bytes would not fit the single
    // int32_t result.
    if (size == 0 || size > 4) return 1;
    const uint8_t* item = p + 2;
    if (cap.ConType == TWON_ENUMERATION) {
        TW_UINT32 count, current;
        std::memcpy(&count, p + 2, 4);
        std::memcpy(&current, p + 6, 4);
        // Without this check, a current index outside the list would make the read below run
        // beyond the items.
        if (current >= count) return 1;
        // Items start after the type (2 bytes), then count, current index and default index (4
        // each), 14 in all. With 2-byte items and current index 2, the item is at 14 + 2 * 2 = 18.
        item = p + 14 + static_cast<size_t>(current) * size;
    } else if (cap.ConType != TWON_ONEVALUE) {
        return 1;
    }
    switch (type) {
        case TWTY_INT8: *value = static_cast<int8_t>(item[0]); break;
        case TWTY_UINT8: *value = item[0]; break;
        case TWTY_INT16: { int16_t v; std::memcpy(&v, item, 2); *value = v; break; }
        // Read unsigned: the bytes FF FF give 65535 here but -1 as TWTY_INT16, so only the signed
        // form can ask for a transfer count of -1.
        case TWTY_UINT16:
        case TWTY_BOOL: { uint16_t v; std::memcpy(&v, item, 2); *value = v; break; }
        // A fraction of one half or more rounds up: 199.5 gives 200, and 199.25 gives 199.
        case TWTY_FIX32: { TW_FIX32 f; std::memcpy(&f, item, 4); *value = f.Whole + (f.Frac >= 0x8000 ? 1 : 0); break; }
        default: { int32_t v; std::memcpy(&v, item, 4); *value = v; break; }
    }
    return 0;
}

TW_UINT16 BadValue() { return Fail(ds().ConditionCode, TWCC_BADVALUE); }

// The mode of the model that gives the pixel type: its line art, its gray,
// its colour; none on a model without it.
int16_t ModeForPixelType(int32_t type) {
    switch (type) {
        case TWPT_BW: return ModeLineart;
        case TWPT_GRAY: return ModeGray;
        case TWPT_RGB: return HasColour(S().Type) ? ModeColor : -1;
        default: return -1;
    }
}

void SetMode(int16_t mode) {
    ScanSettingsRecord& s = S();
    // A model number outside the table skips only this store; the pixel class and the frame are
    // still set from the mode.
    if (s.Type >= 0 && s.Type < kModelCount) s.Mode[s.Type] = mode;
    s.PixelClass = PixelClassOfMode(mode);
    // A bit mode's frame snaps to whole bytes of 0.32 inch; the whole strip is kept.
    s.Left = 0;
    s.Right = s.Width = kStripWidth;
}

TW_UINT16 Set(TW_CAPABILITY& cap, TW_UINT16 msg) {
    DataSegment& d = ds();
    // Values change only in state 400, while Get also answers up to 700.
    if (d.SourceState != 400) return Fail(d.ConditionCode, TWCC_SEQERROR);
    int32_t v = 0;
    const bool reset = msg == MSG_RESET;
    // A reset brings no value, so its container is not read and may be null. For a set, an
    // unreadable container fails here, before the capability is even looked at.
    if (!reset && ReadSetValue(cap, &v)) return BadValue();
    switch (cap.Cap) {
        case CAP_XFERCOUNT:
            // PendingCount follows XferCount, so the new count applies to the next scan request.
            // Zero and anything below -1 are refused, and 32767 is the most that int16_t holds.
            if (reset) d.XferCount = d.PendingCount = d.XferCountDefault;
            else if (v == 0 || v < -1 || v > 32767) return BadValue();
            else d.XferCount = d.PendingCount = static_cast<int16_t>(v);
            return TWRC_SUCCESS;
        case ICAP_COMPRESSION:
            if (!reset && v != TWCP_NONE) return BadValue();
            return TWRC_SUCCESS;
        case ICAP_UNITS:
            if (!reset && v != TWUN_INCHES) return BadValue();
            return TWRC_SUCCESS;
        case ICAP_XFERMECH:
            if (reset) v = TWSX_NATIVE;
            if (v != TWSX_NATIVE && v != TWSX_FILE && v != TWSX_MEMORY) return BadValue();
            d.XferMech = static_cast<TW_UINT16>(v);
            return TWRC_SUCCESS;
        case ICAP_IMAGEFILEFORMAT:
            if (reset) v = TWFF_TIFF;
            if (v != TWFF_TIFF && v != TWFF_BMP) return BadValue();
            d.FileSetup.Format = static_cast<TW_UINT16>(v);
            return TWRC_SUCCESS;
        case ICAP_PIXELTYPE: {
            const int16_t mode = ModeForPixelType(reset ? TWPT_GRAY : v);
            if (mode < 0) return BadValue();
            SetMode(mode);
            // Kept apart from ScanSettings so that the choice outlives a fresh read of the
            // settings file.
            d.AppMode = mode;
            if (S().XResolution > MaxResolution()) S().XResolution = MaxResolution();
            return TWRC_SUCCESS;
        }
        case ICAP_XRESOLUTION:
        case ICAP_YRESOLUTION: {
            if (reset) v = 200;
            // The upper limit depends on the current settings, so the order of requests matters: a
            // resolution is judged against the pixel type in force at that moment.
            if (v < 100 || v > MaxResolution() || v % 100 != 0) return BadValue();
            const bool x = cap.Cap == ICAP_XRESOLUTION;
            (x ? S().XResolution : S().YResolution) = static_cast<int16_t>(v);
            (x ? d.AppXResolution : d.AppYResolution) = static_cast<int16_t>(v);
            // Equal resolutions turn this on and different ones turn it off: after X is set to 300
            // with Y still 200 it is off, until Y becomes 300 too.
            S().Synchronize = S().XResolution == S().YResolution;
            return TWRC_SUCCESS;
        }
        default:
            // A capability in the table that has no case above is read-only and gives
            // TWCC_BADVALUE; one not in the table gives TWCC_BADCAP.
            return Find(cap.Cap) ? Fail(d.ConditionCode, TWCC_BADVALUE) : Fail(d.ConditionCode, TWCC_BADCAP);
    }
}

}  // namespace

// The minor number counts only under major 1: 1.8 is refused, while 1.9 and 2.0 pass.
bool SpeaksProtocol19(const TW_IDENTITY& app) {
    return app.ProtocolMajor > 1 || (app.ProtocolMajor == 1 && app.ProtocolMinor >= 9);
}

TW_UINT16 SessionCapability(const TripletArgs& args) {
    DataSegment& d = ds();
    // Set first because the success paths of Get and Set do not touch the code; each failure below
    // overwrites it.
    d.ConditionCode = TWCC_SUCCESS;
    auto* cap = static_cast<TW_CAPABILITY*>(args.Data);
    if (!cap) return Fail(d.ConditionCode, TWCC_BADVALUE);
    switch (args.MSG) {
        case MSG_QUERYSUPPORT: {
            if (d.SourceState < 400 || d.SourceState > 700) return Fail(d.ConditionCode, TWCC_SEQERROR);
            const CapEntry* e = Find(cap->Cap);
            if (!e) return Fail(d.ConditionCode, TWCC_BADCAP);
            return One(*cap, TWTY_INT32, e->Operations);
        }
        case MSG_GET:
        case MSG_GETCURRENT:
        case MSG_GETDEFAULT:
            if (d.SourceState < 400 || d.SourceState > 700) return Fail(d.ConditionCode, TWCC_SEQERROR);
            return Get(*cap, args.MSG);
        case MSG_SET:
        case MSG_RESET: return Set(*cap, args.MSG);
        default: return Fail(d.ConditionCode, TWCC_BADPROTOCOL);
    }
}

void ApplyApplicationSettings() {
    DataSegment& d = ds();
    // Mode 0 counts as a choice, so the test is >= 0 and -1 stands for none.
    if (d.AppMode >= 0) SetMode(d.AppMode);
    if (d.AppXResolution > 0) S().XResolution = d.AppXResolution;
    if (d.AppYResolution > 0) S().YResolution = d.AppYResolution;
}

void ForgetApplicationSettings() {
    DataSegment& d = ds();
    // -1 marks all three as not set, so a later ApplyApplicationSettings changes nothing.
    // ScanSettings itself keeps its present values.
    d.AppMode = d.AppXResolution = d.AppYResolution = -1;
    d.XferMech = TWSX_NATIVE;
}
