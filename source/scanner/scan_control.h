// Scan control: the state a requested scan starts with, the start and stop
// of the card, the one-second tick and the unit conversion around a transfer.
#pragma once

#include <cstdint>

#include "platform/types.h"
#include "source/settings/scan_settings.h"

// Loads the scan-requested state (Scanning, WaitingForFirstLine, the flags,
// WarmUpLeft, TimeOutLeft) as the Scan button does.
void RequestScan();
// Drops a requested scan that no transfer took (disable, reset, close, or
// an announcement the application refused): Scanning and
// WaitingForFirstLine clear, so a dialog shown later is idle.
void CancelScanRequest();

// The geometry a scan of these settings gets (StartScan applies it): bytes
// of a captured line, lines wanted, the widening factor and the doubling,
// the resolutions the card is set to and the control bits. Changes nothing.
struct ScanGeometry {
    uint16_t bytesPerLine = 0;
    int16_t linesWanted = 0;
    uint16_t xScaleFactor = 0;  // 0: no widening after the scan
    uint16_t yDoubling = 0;
    int16_t cardX = 0, cardY = 0;
    uint8_t controlBits = 0;
};
ScanGeometry PlanScanGeometry(const ScanSettingsRecord& s);

// Works out the line geometry for the current model, mode and resolution,
// programs the card and starts capturing after one second of settling, and
// starts the one-second tick (timer 1 of ScanDialog, or a timer of its own
// when there is no dialog). 0 when the scan runs; -1 when the ring cannot be
// allocated: then nothing was sent to the card and nothing is captured, and
// the caller ends the transfer as a low-memory failure.
// The settling second is a busy wait on the tick count: on the manual clock
// it ends only when the clock steps per read (plat::UseManualClock).
int16_t StartScan();
// Kills the tick, stops the card and masks its line, frees the ring, gives
// the vector back. Safe after a StartScan that failed.
void StopScan();
// False only when every wanted line has been received and taken.
bool ScanLinesPending();
// One tick of the warm-up and time-out countdowns (once a second while Scanning).
void ScanTimerTick();
// The windowless timer's procedure: calls ScanTimerTick.
void ScanTimerProc(plat::HWND window, plat::UINT message, plat::UINT id, plat::DWORD time);

// Width and Height in hundredths of an inch around an image description or a
// transfer, when the user works in centimetres; nested pairs convert once.
void ToInchUnits();
void FromInchUnits();
