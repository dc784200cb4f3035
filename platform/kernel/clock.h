// The one clock behind GetTickCount and the timers. Tests replace it with a
// manual clock and advance it, so long waits cost them nothing.
#pragma once

#include <functional>

#include "platform/types.h"

namespace plat {

// Milliseconds since the clock started (wraps like the 32-bit tick count).
DWORD GetTickCount();
// The same time without advancing a stepped manual clock or calling the
// listeners (devices that keep time inside a listener or a port access).
DWORD PeekTickCount();

// Switch to a manual clock starting at `start` ms. Every reading of the clock
// advances it by `stepPerRead` ms, so a busy wait on the tick count ends.
void UseManualClock(DWORD start = 0, DWORD stepPerRead = 0);
void SetManualClockStep(DWORD stepPerRead);
void AdvanceClock(DWORD ms);  // manual clock only
void UseRealClock();
bool ClockIsManual();

// Called after the manual clock moved (by AdvanceClock or a stepped read),
// with the new time; devices use it to produce what is due. Returns an id.
int AddClockListener(std::function<void(DWORD now)> listener);
void RemoveClockListener(int id);

}  // namespace plat
