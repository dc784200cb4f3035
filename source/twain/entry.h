// The source's entry point, its library initialisation and the failure box.
#pragma once

#include "source/twain/twain_state.h"

extern "C" __attribute__((visibility("default"))) TW_UINT16 DS_Entry(pTW_IDENTITY origin, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data);

// Library initialisation: identity from the string table; returns 1.
int LibMain(plat::HINSTANCE instance);

void ReportFailure(const TripletArgs& args, TW_UINT16 code);

extern const DispatchEntry kControlTable[];
extern const DispatchEntry kImageTable[];
