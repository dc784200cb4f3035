// The source's entry point, its library initialisation and the failure box.
#pragma once

#include "source/twain/twain_state.h"

extern "C" __attribute__((visibility("default"))) TW_UINT16 DS_Entry(pTW_IDENTITY origin, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data);

// The protocol the source reports: its records are the 1.9 layout here.
constexpr TW_UINT16 kProtocolMajor = 1;
constexpr TW_UINT16 kProtocolMinor = 9;

// Library initialisation: identity from the string table; returns 1.
int LibMain(plat::HINSTANCE instance);

void ReportFailure(const TripletArgs& args, TW_UINT16 code);

// Unloading: a session still open on the source's message thread is closed
// there (its windows go) and the thread ends.
void EndMessageThread();

extern const DispatchEntry kControlTable[];
extern const DispatchEntry kImageTable[];
