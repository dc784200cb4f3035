// The one wake-up source of a sleeping thread. A thread that has nothing to
// do (no line in the ring, no message, no input) sleeps here until something
// comes for it: an interrupt served, a quit asked from a signal handler, a
// task handed to it, the display's input, or its next timer. A sleeper reads
// the serial first, then looks at what it waits for, and sleeps only while
// the serial is unchanged, so a wake-up between its look and its sleep is
// never missed.
#pragma once

#include <cstdint>

namespace plat {

constexpr uint32_t kSleepForever = 0xFFFFFFFFu;

uint32_t WakeSerial();

// Moves the serial and wakes whoever sleeps. Safe in a signal handler: an
// atomic counter, a futex wake and the display's own wake-up.
void WakeSleepers();

// Sleeps while the serial is `seen`, at most `maxMs` (kSleepForever: no
// limit). On the manual clock it returns at once: nothing comes while the
// caller sleeps.
void SleepUntilWoken(uint32_t seen, uint32_t maxMs);

// A thread whose input comes through the display's event loop sleeps in that
// loop instead: `sleep` returns false when it cannot on the calling thread
// (the futex is used then), and `wake` breaks that sleep from any thread or
// a signal handler.
struct DisplaySleep {
    bool (*sleep)(uint32_t seen, uint32_t maxMs) = nullptr;
    void (*wake)() = nullptr;
};
void SetDisplaySleep(DisplaySleep sleep);

}  // namespace plat
