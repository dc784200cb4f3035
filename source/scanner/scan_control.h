// Scan control: the state a requested scan starts with, the one-second tick
// and the unit conversion around a transfer.
#pragma once

// Loads the scan-requested state (Scanning, WaitingForFirstLine, the flags,
// WarmUpLeft, TimeOutLeft) as the Scan button does.
void RequestScan();

// Width and Height in hundredths of an inch around an image description or a
// transfer, when the user works in centimetres; nested pairs convert once.
void ToInchUnits();
void FromInchUnits();
