// The progress line of the scan dialog: a status text and a bar in per cent,
// drawn into the dialog's fields 1115 and 1116 and published to the
// platform's progress sink.
#pragma once

#include <cstdint>

#include "platform/gdi/gdi.h"
#include "platform/user/user.h"

void SetStatusText(const char* text);
// After the scan's lines (`rows` image rows taken): the one line that says
// why it gave no image, or how many lines were lost, kept in the status
// field (under any later status text) until the next scan starts.
void SayScanOutcome(uint32_t rows);
void SetProgress(int16_t percent);

// Lays the two fields along the dialog's bottom and makes it the dialog
// they belong to; returns their height.
int LayoutStatusLine(plat::HWND dialog);
void DrawStatusText(int clear);
void DrawProgressBar();
void DrawPercent(int clear);
// The rectangle in the stock light-gray brush, outlined with the current pen.
void FillLightGray(plat::HDC dc, const plat::RECT& r);
