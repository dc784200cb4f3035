// The resolution, brightness, gamma, warm-up and time-out dialogs. Each works
// on a copy of its setting: OK stores it into the settings, Cancel drops it.
#pragma once

#include <cstdint>

#include "platform/user/user.h"

plat::BOOL RESDLGPROC(plat::HWND dialog, plat::UINT message, plat::WPARAM wParam, plat::LPARAM lParam);
plat::BOOL BRIGHTDLGPROC(plat::HWND dialog, plat::UINT message, plat::WPARAM wParam, plat::LPARAM lParam);
plat::BOOL GAMMADLGPROC(plat::HWND dialog, plat::UINT message, plat::WPARAM wParam, plat::LPARAM lParam);
plat::BOOL WARMUPDLGPROC(plat::HWND dialog, plat::UINT message, plat::WPARAM wParam, plat::LPARAM lParam);
plat::BOOL TIMEOUTDLGPROC(plat::HWND dialog, plat::UINT message, plat::WPARAM wParam, plat::LPARAM lParam);

// Clears the curve box and plots the curve of gamma `gamma` (hundredths) in it.
void DrawGammaCurve(plat::HWND box, int16_t gamma);
// The line walk's call-back: plots the point (x, y) moved by the gamma curve; `data` is the context.
void DRAWGAMMADOT(int x, int y, plat::LPARAM data);
