/*
 * Keeps the reported colour depth and an availability flag in two independent atomics and answers
 * the capability queries from them, so a change shows at the next query.
 */
#include "platform/gdi/display.h"

#include <atomic>

namespace plat {
namespace {
std::atomic<int> g_bitsPerPixel{24};
std::atomic<bool> g_infoUnavailable{false};
}  // namespace

void SetDisplayBitsPerPixel(int bits) {
    if (bits >= 1 && bits <= 32) g_bitsPerPixel.store(bits);
}

int GetDisplayBitsPerPixel() { return g_bitsPerPixel.load(); }

BOOL DisplayInfoAvailable() { return g_infoUnavailable.load() ? FALSE : TRUE; }

int GetDisplayDeviceCaps(int index) {
    switch (index) {
        case BITSPIXEL: return g_bitsPerPixel.load();
        case PLANES: return 1;
        case NUMCOLORS: {
            // Read once, so the test and the shift use the same depth: 4 bits give 16, 8 give 256.
            int bits = g_bitsPerPixel.load();
            return bits <= 8 ? (1 << bits) : -1;  // -1: more colours than a palette holds
        }
        default: return 0;
    }
}

void SetDisplayInfoUnavailableForTests(bool unavailable) { g_infoUnavailable.store(unavailable); }

}  // namespace plat
