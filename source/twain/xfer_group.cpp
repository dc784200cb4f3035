// DAT_XFERGROUP: the source transfers images only.
#include "source/data_segment.h"
#include "source/twain/handlers.h"

// Reports DG_IMAGE through args.Data for the three reads and for reset alike, in states 400 to
// 600; state is checked first, then message, then pointer, so each failure sets its own condition
// code.
TW_UINT16 HandleXferGroup(const TripletArgs& args) {
    DataSegment& d = ds();
    if (d.SourceState < 400 || d.SourceState > 600) return Fail(d.ConditionCode, TWCC_SEQERROR);
    switch (args.MSG) {
        case MSG_GET:
        case MSG_GETCURRENT:
        case MSG_GETDEFAULT:
        case MSG_RESET:
            if (!args.Data) return Fail(d.ConditionCode, TWCC_BADVALUE);
            *static_cast<TW_UINT32*>(args.Data) = DG_IMAGE;
            d.ConditionCode = TWCC_SUCCESS;
            return TWRC_SUCCESS;
        default:
            return Fail(d.ConditionCode, TWCC_BADPROTOCOL);
    }
}
