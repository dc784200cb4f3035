// The card's three interrupt handlers and the hooking of its vector.
#pragma once

#include <cstdint>

#include "source/scanner/scanner_state.h"

// Capture: one line per interrupt into the ring; after the last wanted line
// the handler masks its line instead.
void CaptureHandler();
// Capture with every byte translated through GammaTable.
void GammaCaptureHandler();
// Acknowledge only: lines of the settling second are dropped.
void AckHandler();

// By index: 0 capture, 1 capture with gamma, 2 acknowledge.
extern const InterruptHandler kInterruptHandlers[3];

// Saves the vector's owner in SavedVector and installs AckHandler (selector
// -1) or the capture handler GammaInCapture asks for.
void HookScannerIrq(int16_t irq, int16_t selector);
// Gives the vector back to SavedVector when one is saved.
void UnhookScannerIrq(int16_t irq);
