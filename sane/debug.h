// The backend's debug output: levels chosen by SANE_DEBUG_TREVOLUX, lines on
// standard error, as every SANE backend does it.
#pragma once

namespace trevolux_sane {

enum DebugLevel { kError = 1, kInfo = 3, kTrace = 5 };

// Reads SANE_DEBUG_TREVOLUX once.
void InitDebug();
// One line at `level` when the chosen level reaches it.
void Debug(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace trevolux_sane
