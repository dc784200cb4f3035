// The scan dialog: made on the first enable with the user interface shown,
// destroyed at close (which writes the settings file). Its window class
// "Scancg" runs SCANDLGPROC; its menu is COLORSCAN.
#pragma once

#include <cstdint>

#include "platform/types.h"
#include "platform/user/user.h"

plat::HWND CreateScanDialog(plat::HINSTANCE instance, plat::HWND owner);
// Destroys the window; its WM_DESTROY writes the settings file. Returns 0.
int DestroyScanDialog(plat::HWND dialog);
// Idle (1) or scanning (0): the dialog's controls follow the scan.
void EnableScanControls(plat::HWND dialog, int idle);
// Menu-bar positions 0 (Setup) to 6 (About) enabled or grayed; Quit never is.
void EnableMainMenus(plat::HWND dialog, int enable);

plat::LRESULT SCANDLGPROC(plat::HWND dialog, plat::UINT message, plat::WPARAM wParam, plat::LPARAM lParam);
// The dialog procedure of the pipelines' "please wait" windows: handles nothing.
plat::BOOL DUMMYDLGPROC(plat::HWND dialog, plat::UINT message, plat::WPARAM wParam, plat::LPARAM lParam);

// The parts of the dialog's work that other dialogs and tests reach.
void ApplyScannerType(plat::HWND dialog);
void ApplyScanMode(plat::HWND dialog);
void ApplyResolutionLimits();
void SwitchUnits(plat::HWND dialog);
void CenterWindow(plat::HWND parent, plat::HWND window);
void CheckPortItems(plat::HWND dialog);
void CheckIrqItems(plat::HWND dialog);
void CheckInterpolationItems(plat::HWND dialog);
void CheckUnitItems(plat::HWND dialog);
void CheckBrightnessItems(plat::HWND dialog);
void CheckGammaItems(plat::HWND dialog);

extern const int16_t kPortTable[12];
extern const int16_t kIrqTable[8];
