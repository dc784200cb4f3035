// DAT_PENDINGXFERS.
#include "source/data_segment.h"
#include "source/twain/handlers.h"
#include "source/twain/memory_transfer.h"

// Reports how many images are still to come, closes one transfer, or cancels the rest, moving
// SourceState between 700, 600 and 500 to suit. A null record only skips the reply.
TW_UINT16 HandlePendingXfers(const TripletArgs& args) {
    DataSegment& d = ds();
    auto* pending = static_cast<TW_PENDINGXFERS*>(args.Data);
    switch (args.MSG) {
        case MSG_GET:
            if (d.SourceState < 400 || d.SourceState > 700) return Fail(d.ConditionCode, TWCC_SEQERROR);
            // A count of -1, which CAP_XFERCOUNT accepts, is reported as 65535 by this cast.
            if (pending) pending->Count = static_cast<TW_UINT16>(d.PendingCount);
            break;
        case MSG_ENDXFER:
            if (d.SourceState != 600 && d.SourceState != 700) return Fail(d.ConditionCode, TWCC_SEQERROR);
            if (pending) pending->Count = static_cast<TW_UINT16>(d.PendingCount);
            // The count is tested here, not lowered: nonzero, -1 included, leaves the source at
            // 600 for another transfer, and zero returns it to 500.
            d.SourceState = d.PendingCount != 0 ? 600 : 500;
            break;
        case MSG_RESET:
            if (d.SourceState != 600 && d.SourceState != 700) return Fail(d.ConditionCode, TWCC_SEQERROR);
            if (pending) pending->Count = 0;
            DiscardMemXferImage();  // an image not handed out whole is dropped
            d.PendingCount = 0;
            EndScanRequest();
            d.SourceState = 500;
            break;
        default:
            return Fail(d.ConditionCode, TWCC_BADPROTOCOL);
    }
    d.ConditionCode = TWCC_SUCCESS;
    return TWRC_SUCCESS;
}
