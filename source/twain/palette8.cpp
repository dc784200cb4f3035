// DAT_PALETTE8: the palette an application reads and writes. The two
// palettes are only kept and reported; the scanned image does not use them.
#include "platform/gdi/palette.h"
#include "source/data_segment.h"
#include "source/imaging/palettes.h"
#include "source/twain/handlers.h"

namespace {

constexpr int kPaletteSize = 256;

// Made as the 256-colour scan palette the first time it is needed.
bool EnsurePalette(plat::HPALETTE* palette) {
    if (!*palette) *palette = CreateScanColorPalette();
    return *palette != nullptr;
}

TW_UINT16 ReportPalette(plat::HPALETTE* palette, TW_PALETTE8* out) {
    DataSegment& d = ds();
    if (d.SourceState < 400 || d.SourceState > 700) return Fail(d.ConditionCode, TWCC_SEQERROR);
    if (!out) return Fail(d.ConditionCode, TWCC_BADVALUE);
    if (!EnsurePalette(palette)) return Fail(d.ConditionCode, TWCC_LOWMEMORY);
    plat::PALETTEENTRY entries[kPaletteSize];
    plat::UINT read = plat::GetPaletteEntries(*palette, 0, kPaletteSize, entries);
    out->NumColors = kPaletteSize;
    out->PaletteType = TWPA_RGB;
    for (int i = 0; i < kPaletteSize; ++i) {
        // Entries the palette does not have read as white.
        plat::PALETTEENTRY e = static_cast<plat::UINT>(i) < read ? entries[i] : plat::PALETTEENTRY{255, 255, 255, 0};
        out->Colors[i] = TW_ELEMENT8{static_cast<TW_UINT8>(i), e.peRed, e.peGreen, e.peBlue};
    }
    d.ConditionCode = TWCC_SUCCESS;
    return TWRC_SUCCESS;
}

}  // namespace

TW_UINT16 GetCurrentPalette8(TW_PALETTE8* out) { return ReportPalette(&ds().CurrentPalette8, out); }

TW_UINT16 GetDefaultPalette8(TW_PALETTE8* out) { return ReportPalette(&ds().DefaultPalette8, out); }

TW_UINT16 SetPalette8(const TW_PALETTE8* in) {
    DataSegment& d = ds();
    if (d.SourceState != 400) return Fail(d.ConditionCode, TWCC_SEQERROR);
    if (!in) return Fail(d.ConditionCode, TWCC_BADVALUE);
    if (!EnsurePalette(&d.CurrentPalette8)) return Fail(d.ConditionCode, TWCC_LOWMEMORY);
    // All 256 elements count, whatever NumColors and PaletteType say; a later
    // element with the same Index wins.
    plat::PALETTEENTRY entries[kPaletteSize] = {};
    for (const TW_ELEMENT8& c : in->Colors) entries[c.Index] = plat::PALETTEENTRY{c.Channel1, c.Channel2, c.Channel3, 0};
    plat::SetPaletteEntries(d.CurrentPalette8, 0, kPaletteSize, entries);
    d.ConditionCode = TWCC_SUCCESS;
    return TWRC_SUCCESS;
}

TW_UINT16 ResetPalette8() {
    DataSegment& d = ds();
    if (d.SourceState != 400) return Fail(d.ConditionCode, TWCC_SEQERROR);
    if (d.CurrentPalette8) plat::DeletePalette(d.CurrentPalette8);
    d.CurrentPalette8 = nullptr;
    if (!EnsurePalette(&d.DefaultPalette8) || CopyPalette(d.DefaultPalette8, &d.CurrentPalette8) != 0)
        return Fail(d.ConditionCode, TWCC_LOWMEMORY);
    d.ConditionCode = TWCC_SUCCESS;
    return TWRC_SUCCESS;
}

TW_UINT16 HandlePalette8(const TripletArgs& args) {
    auto* palette = static_cast<TW_PALETTE8*>(args.Data);
    switch (args.MSG) {
        case MSG_GET: return GetCurrentPalette8(palette);
        case MSG_GETDEFAULT: return GetDefaultPalette8(palette);
        case MSG_SET: return SetPalette8(palette);
        case MSG_RESET: return ResetPalette8();  // the application's record is not written
        default: return Fail(ds().ConditionCode, TWCC_BADPROTOCOL);
    }
}
