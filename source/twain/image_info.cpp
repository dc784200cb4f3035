// DAT_IMAGEINFO and DAT_IMAGELAYOUT: the image the next or the last transfer
// gives, described in inches whatever unit the user works in.
#include <cstring>

#include "source/data_segment.h"
#include "source/scanner/scan_control.h"
#include "source/twain/handlers.h"
#include "source/twain/session_caps.h"

namespace {

struct PixelClassDescription {
    int16_t PixelClass;
    TW_INT16 BitsPerPixel;
    TW_INT16 PixelType;
    TW_INT16 SamplesPerPixel;
};

const PixelClassDescription kPixelClasses[] = {
    {0, 1, TWPT_BW, 1},
    {1, 8, TWPT_GRAY, 1},
    {3, 24, TWPT_RGB, 3},
};

TW_FIX32 WholeNumber(int16_t value) { return TW_FIX32{value, 0}; }

// Hundredths of an inch as inches: the whole inches, and the remaining
// hundredths in 65536ths.
TW_FIX32 Inches(int16_t hundredths) {
    TW_FIX32 f;
    f.Whole = static_cast<TW_INT16>(hundredths / 100);
    f.Frac = static_cast<TW_UINT16>(static_cast<uint32_t>(hundredths % 100) * 65536u / 100u);
    return f;
}

void FillLayout(TW_IMAGELAYOUT* layout, int16_t width, int16_t height) {
    layout->Frame.Left = WholeNumber(0);
    layout->Frame.Top = WholeNumber(0);
    layout->Frame.Right = Inches(width);
    layout->Frame.Bottom = Inches(height);
    layout->DocumentNumber = layout->PageNumber = layout->FrameNumber = 1;
}

}  // namespace

int DescribeImage(TW_IMAGEINFO* info) {
    DataSegment& d = ds();
    const ScanSettingsRecord& s = d.ScanSettings;
    ToInchUnits();
    std::memset(info, 0, sizeof *info);
    info->XResolution = WholeNumber(s.XResolution);
    info->YResolution = WholeNumber(s.YResolution);
    info->ImageWidth = LengthToPixels(s.Width, s.XResolution);
    // Before a transfer: the length the scan is set for; during one: the rows delivered.
    info->ImageLength = d.SourceState == 600 ? LengthToPixels(s.Height, s.YResolution) : s.ImageRows;
    info->Planar = 0;
    info->Compression = TWCP_NONE;
    for (const PixelClassDescription& c : kPixelClasses) {
        if (c.PixelClass != s.PixelClass) continue;
        info->BitsPerPixel = c.BitsPerPixel;
        info->PixelType = c.PixelType;
        info->SamplesPerPixel = c.SamplesPerPixel;
        for (int i = 0; i < c.SamplesPerPixel; ++i) info->BitsPerSample[i] = c.BitsPerPixel / c.SamplesPerPixel;
    }
    FromInchUnits();
    return 0;
}

int DescribeLayout(TW_IMAGELAYOUT* layout) {
    ToInchUnits();
    // The crop edges do not enter the frame: it is the whole strip scanned.
    FillLayout(layout, ds().ScanSettings.Width, ds().ScanSettings.Height);
    FromInchUnits();
    return 0;
}

TW_UINT16 HandleImageInfo(const TripletArgs& args) {
    DataSegment& d = ds();
    if (d.SourceState != 600 && d.SourceState != 700) return Fail(d.ConditionCode, TWCC_SEQERROR);
    if (args.MSG != MSG_GET) return Fail(d.ConditionCode, TWCC_BADPROTOCOL);
    if (!args.Data) return Fail(d.ConditionCode, TWCC_BADVALUE);
    DescribeImage(static_cast<TW_IMAGEINFO*>(args.Data));
    d.ConditionCode = TWCC_SUCCESS;
    return TWRC_SUCCESS;
}

TW_UINT16 HandleImageLayout(const TripletArgs& args) {
    DataSegment& d = ds();
    auto* layout = static_cast<TW_IMAGELAYOUT*>(args.Data);
    switch (args.MSG) {
        case MSG_GETCURRENT:
            if (!SpeaksProtocol19(d.AppIdentity)) return Fail(d.ConditionCode, TWCC_BADPROTOCOL);
            [[fallthrough]];
        case MSG_GET:
        case MSG_GETDEFAULT:
            if (d.SourceState < 400 || d.SourceState > 600) return Fail(d.ConditionCode, TWCC_SEQERROR);
            if (!layout) return Fail(d.ConditionCode, TWCC_BADVALUE);
            if (args.MSG != MSG_GETDEFAULT) DescribeLayout(layout);
            else FillLayout(layout, 413, 1100);  // the strip's full width by a letter page
            break;
        case MSG_SET:
        case MSG_RESET:
            // The frame is the scanner's; nothing is read or changed.
            if (d.SourceState != 400) return Fail(d.ConditionCode, TWCC_SEQERROR);
            if (args.MSG == MSG_SET && SpeaksProtocol19(d.AppIdentity)) {
                // A 1.9 application is told the truth: only the frame the scan has is taken.
                TW_IMAGELAYOUT current{};
                DescribeLayout(&current);
                if (!layout || std::memcmp(&layout->Frame, &current.Frame, sizeof current.Frame) != 0)
                    return Fail(d.ConditionCode, TWCC_BADVALUE);
            }
            break;
        default:
            return Fail(d.ConditionCode, TWCC_BADPROTOCOL);
    }
    d.ConditionCode = TWCC_SUCCESS;
    return TWRC_SUCCESS;
}
