// DAT_IMAGENATIVEXFER and DAT_IMAGEFILEXFER: the TWAIN side of the two
// pipelines. The dialog's controls come back whatever the outcome.
#include "source/data_segment.h"
#include "source/pipeline/pipelines.h"
#include "source/twain/handlers.h"
#include "source/ui/scan_dialog.h"

TW_UINT16 HandleImageNativeXfer(const TripletArgs& args) {
    DataSegment& d = ds();
    if (args.MSG != MSG_GET) return Fail(d.ConditionCode, TWCC_BADPROTOCOL);
    TW_UINT16 result;
    if (!args.Data && (d.SourceState == 600 || d.SourceState == 700)) {
        // No place for the handle: the image would be lost, so no scan.
        result = Fail(d.ConditionCode, TWCC_BADVALUE);
    } else {
        result = NativePipeline(static_cast<TW_HANDLE*>(args.Data), false);
    }
    EnableScanControls(d.ScanDialog, 1);
    return result;
}

TW_UINT16 HandleImageFileXfer(const TripletArgs& args) {
    DataSegment& d = ds();
    if (args.MSG != MSG_GET) return Fail(d.ConditionCode, TWCC_BADPROTOCOL);
    TW_UINT16 result = FilePipeline();
    EnableScanControls(d.ScanDialog, 1);
    return result;
}
