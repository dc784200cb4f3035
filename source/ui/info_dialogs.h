// About and More: read-only summaries of the settings; the confirmation
// procedure; Help.
#pragma once

#include "platform/user/user.h"

extern const char kHelpFile[];  // "Trevolux.Hlp"

plat::BOOL INFODLGPROC(plat::HWND dialog, plat::UINT message, plat::WPARAM wParam, plat::LPARAM lParam);
plat::BOOL MOREDLGPROC(plat::HWND dialog, plat::UINT message, plat::WPARAM wParam, plat::LPARAM lParam);
// The Yes/No confirmations: 1 or 2 ends the dialog with that number.
plat::BOOL QUITDLGPROC(plat::HWND dialog, plat::UINT message, plat::WPARAM wParam, plat::LPARAM lParam);
