// The scan dialog: made on the first enable with the user interface shown,
// destroyed at close (which writes the settings file).
#pragma once

#include "platform/types.h"

plat::HWND CreateScanDialog(plat::HINSTANCE instance, plat::HWND owner);
void DestroyScanDialog(plat::HWND dialog);
// Idle (1) or scanning (0): the dialog's controls follow the scan.
void EnableScanControls(plat::HWND dialog, int idle);
