// Operations every dialog of the source shares: scroll-bar stepping, the
// setting scroll bars, reading and showing decimal numbers, enabling a
// control, a control's rectangle.
#pragma once

#include <cstdint>

#include "platform/user/user.h"
#include "source/settings/scan_settings.h"  // the ranges of the single-value settings


// The change a scroll code makes to the bar's position (min..max, line and
// page steps); the bar is moved by it when it is not 0.
int16_t ScrollStep(plat::HWND bar, int code, int16_t thumb, int16_t min, int16_t max, int16_t line, int16_t page);
// The setting scroll bars (1100 length, 200/202 resolution, 301 brightness,
// 500 warm-up, 600 time-out): steps `value` and shows it. Returns 1.
int16_t HandleSettingScroll(plat::HWND dialog, int code, int16_t thumb, plat::HWND bar, int16_t& value);
// The leading decimal number of the control's text (at most 15 characters); 0 when none.
double ReadEditNumber(plat::HWND dialog, int id);
// `value` with exactly `decimals` digits after the point, rounded, no sign.
void FormatFixed(double value, int decimals, char* text, int size);
void ShowFixed(plat::HWND dialog, int id, double value, int decimals);
// The scan length (hundredths) in the length edit 1101, with 2 decimals. The
// edit's change notice that this causes is not taken as typed input.
void ShowLengthText(plat::HWND dialog, int16_t height);
// The control's previous disabled state; 0 when the dialog has no such control.
plat::BOOL EnableControl(plat::HWND dialog, int id, plat::BOOL enable);
// The control's window rectangle in the dialog's client coordinates.
plat::RECT GetControlRect(plat::HWND dialog, int id);
