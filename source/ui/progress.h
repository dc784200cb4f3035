// The progress line of the scan dialog: a status text and a bar in per cent.
#pragma once

#include <cstdint>

void SetStatusText(const char* text);
void SetProgress(int16_t percent);
