// A log of the triplets that pass through the Source Manager, for finding
// out where an application's time goes: with TREVOLUX_DSM_LOG naming a file,
// every call is appended to it as it enters and as it returns, stamped with
// the system's monotonic clock (seconds), which other processes can read too.
#pragma once

#include "source/twain/twain.h"

void LogTripletEntered(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg);
void LogTripletReturned(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_UINT16 rc);
