// Scan control: the state a requested scan starts with, the one-second tick
// and the unit conversion around a transfer.
#pragma once

// Loads the scan-requested state (Scanning, WaitingForFirstLine, the flags,
// WarmUpLeft, TimeOutLeft) as the Scan button does.
void RequestScan();
