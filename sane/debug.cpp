/*
 * Filters messages by one level kept for the whole process; until InitDebug raises it from 0, even
 * kError lines are dropped.
 */
#include "sane/debug.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace trevolux_sane {

namespace {
int gLevel = 0;
}

void InitDebug() {
    const char* text = std::getenv("SANE_DEBUG_TREVOLUX");
    gLevel = text ? std::atoi(text) : 0;
}

void Debug(int level, const char* format, ...) {
    if (level > gLevel) return;
    // Longer messages are cut to 511 characters.
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::fprintf(stderr, "[trevolux] %s\n", line);
}

}  // namespace trevolux_sane
