/*
 * Creates, reads, edits and deletes logical palettes on the heap; the handle is the pointer
 * itself, and an atomic count follows creations and deletions.
 */
#include "platform/gdi/palette.h"

#include <atomic>

namespace plat {
namespace {
std::atomic<size_t> g_palettes{0};
}

HPALETTE CreatePalette(const LOGPALETTE* log) {
    if (!log) return nullptr;
    auto* p = new Palette;
    // The array is declared with one entry, so palNumEntries must match what really follows it in
    // memory.
    p->entries.assign(log->palPalEntry, log->palPalEntry + log->palNumEntries);
    ++g_palettes;
    return p;
}

UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* out) {
    if (!palette || start >= palette->entries.size()) return 0;
    UINT n = 0;
    // With 16 entries, start 14 and count 5 give 2; a null out still gets that count.
    for (; n < count && start + n < palette->entries.size(); ++n)
        if (out) out[n] = palette->entries[start + n];
    return n;
}

UINT SetPaletteEntries(HPALETTE palette, UINT start, UINT count, const PALETTEENTRY* in) {
    if (!palette || !in || start >= palette->entries.size()) return 0;
    UINT n = 0;
    for (; n < count && start + n < palette->entries.size(); ++n) palette->entries[start + n] = in[n];
    return n;
}

BOOL DeletePalette(HPALETTE palette) {
    if (!palette) return FALSE;
    delete palette;
    --g_palettes;
    return TRUE;
}

size_t PalettesInUse() { return g_palettes.load(); }

}  // namespace plat
