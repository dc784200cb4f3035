// The data types the source does not offer: refused with any message in any
// state, so that the failure box names the triplet.
#include "source/data_segment.h"
#include "source/twain/handlers.h"

TW_UINT16 HandleRefused(const TripletArgs&) { return Fail(ds().ConditionCode, TWCC_BADPROTOCOL); }
