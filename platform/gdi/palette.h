// Logical palettes (GDI). Selecting and realising them into a device
// context belongs to the drawing layer.
#pragma once

#include <vector>

#include "platform/types.h"

namespace plat {

struct PALETTEENTRY {
    BYTE peRed;
    BYTE peGreen;
    BYTE peBlue;
    BYTE peFlags;
};

struct LOGPALETTE {
    WORD palVersion;  // 0x300
    WORD palNumEntries;
    PALETTEENTRY palPalEntry[1];  // palNumEntries entries follow
};

struct Palette {
    std::vector<PALETTEENTRY> entries;
};

HPALETTE CreatePalette(const LOGPALETTE* log);
// Copies entries [start, start + count) out; returns how many were copied.
UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* out);
UINT SetPaletteEntries(HPALETTE palette, UINT start, UINT count, const PALETTEENTRY* in);
BOOL DeletePalette(HPALETTE palette);
size_t PalettesInUse();

}  // namespace plat
