/*
 * Builds logical palettes from colour tables fixed at compile time. Each Create function hands
 * MakePalette an entry count and a function from index to colour; MakePalette fills a LOGPALETTE
 * in a temporary global block and makes the palette from it. CopyPalette takes the same route with
 * entries read from an existing palette. Nothing here keeps or deletes a finished palette, so it
 * belongs to the caller. DisplayBitsPerPixel stands apart and only queries the display.
 */
#include "source/imaging/palettes.h"

#include <array>

#include "platform/gdi/display.h"
#include "platform/kernel/memory.h"

namespace {

struct Rgb {
    uint8_t r, g, b;
};

constexpr Rgb kBlackWhite[2] = {{0, 0, 0}, {255, 255, 255}};

// Index bits 0, 1 and 2 switch red, green and blue, at 128 in entries 0 to 7 and at 255 in 9 to
// 15. Entry 8, the lighter gray, is the exception.
constexpr Rgb kStandard16[16] = {
    {0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
    {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {128, 128, 128},
    {192, 192, 192}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
    {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255},
};

// The fixed colours around the cube and the gray steps of the 256-colour palette.
constexpr Rgb kScanColorHead[10] = {
    {0, 0, 0},     {128, 0, 0},   {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
    {128, 0, 128}, {0, 128, 128}, {192, 192, 192}, {192, 220, 192}, {166, 202, 240},
};
// These land at 239 to 255. The last ten, from (255, 251, 240) on, fill 246 to 255 and the head
// fills 0 to 9, the places where Windows keeps its twenty static colours.
constexpr Rgb kScanColorTail[17] = {
    {192, 0, 0},     {0, 192, 0},     {192, 192, 0},   {0, 0, 192},   {192, 0, 192},
    {0, 192, 192},   {164, 200, 240}, {255, 251, 240}, {160, 160, 164}, {128, 128, 128},
    {255, 0, 0},     {0, 255, 0},     {255, 255, 0},   {0, 0, 255},   {255, 0, 255},
    {0, 255, 255},   {255, 255, 255},
};

// The parts must add up to 256: 10 head colours, 214 from the cube, 15 grays and 17 tail colours.
// A shorter list would shift all that follows and leave black entries at the end.
constexpr std::array<Rgb, 256> MakeScanColorTable() {
    std::array<Rgb, 256> t{};
    int n = 0;
    for (const Rgb& c : kScanColorHead) t[n++] = c;
    // 6 x 6 x 6 cube without black and white: blue outermost, red innermost.
    for (int b = 0; b < 6; ++b)
        for (int g = 0; g < 6; ++g)
            for (int r = 0; r < 6; ++r) {
                // With values up to 5, the AND is 5 only when all three are 5. Skipping the two
                // corners leaves 216 - 2 = 214 colours.
                if ((r | g | b) == 0 || (r & g & b) == 5) continue;
                t[n++] = Rgb{uint8_t(51 * r), uint8_t(51 * g), uint8_t(51 * b)};
            }
    for (int v = 16; v <= 240; v += 16) t[n++] = Rgb{uint8_t(v), uint8_t(v), uint8_t(v)};
    for (const Rgb& c : kScanColorTail) t[n++] = c;
    return t;
}
constexpr std::array<Rgb, 256> kScanColor = MakeScanColorTable();
// These checks pin the seams between the parts: the cube fills 10 to 223, the grays 224 to 238,
// and the tail starts at 239.
static_assert(kScanColor[10].r == 51 && kScanColor[11].r == 102 && kScanColor[223].b == 255);
static_assert(kScanColor[224].r == 16 && kScanColor[238].r == 240 && kScanColor[239].r == 192);
static_assert(kScanColor[249].r == 255 && kScanColor[249].g == 0 && kScanColor[255].b == 255);

constexpr Rgb GrayEntry(int i) { return Rgb{uint8_t(i), uint8_t(i), uint8_t(i)}; }

// Builds a LOGPALETTE of `count` entries in global memory, makes the palette
// and releases the block. entry(i) gives entry i.
template <typename Entry>
plat::HPALETTE MakePalette(uint16_t count, Entry entry) {
    // LOGPALETTE already contains one entry, so only count - 1 more are added.
    plat::DWORD bytes = sizeof(plat::LOGPALETTE) + (count - 1) * sizeof(plat::PALETTEENTRY);
    plat::HGLOBAL mem = plat::GlobalAlloc(plat::GHND, bytes);
    if (!mem) return nullptr;
    auto* log = static_cast<plat::LOGPALETTE*>(plat::GlobalLock(mem));
    if (!log) {
        plat::GlobalFree(mem);
        return nullptr;
    }
    log->palVersion = 0x300;
    log->palNumEntries = count;
    for (uint16_t i = 0; i < count; ++i) {
        Rgb c = entry(i);
        log->palPalEntry[i] = plat::PALETTEENTRY{c.r, c.g, c.b, 0};
    }
    // The palette keeps its own copy of the entries, so the block can go at once. A null result is
    // passed on to the caller.
    plat::HPALETTE palette = plat::CreatePalette(log);
    plat::GlobalUnlock(mem);
    plat::GlobalFree(mem);
    return palette;
}

}  // namespace

plat::HPALETTE CreateBlackWhitePalette() {
    return MakePalette(2, [](int i) { return kBlackWhite[i]; });
}

plat::HPALETTE CreateGrayPalette() { return MakePalette(256, GrayEntry); }

plat::HPALETTE CreateStandard16Palette() {
    return MakePalette(16, [](int i) { return kStandard16[i]; });
}

plat::HPALETTE CreateScanColorPalette() {
    return MakePalette(256, [](int i) { return kScanColor[i]; });
}

int16_t CopyPalette(plat::HPALETTE palette, plat::HPALETTE* copy) {
    *copy = nullptr;
    if (!palette) return -2;
    // With no buffer the call returns just the number of entries, which sizes the block for the
    // second call.
    plat::UINT count = plat::GetPaletteEntries(palette, 0, 0xFFFF, nullptr);
    // The test for 0 keeps count - 1 from wrapping, as count is unsigned.
    plat::DWORD bytes = sizeof(plat::LOGPALETTE) + (count ? count - 1 : 0) * sizeof(plat::PALETTEENTRY);
    plat::HGLOBAL mem = plat::GlobalAlloc(plat::GHND, bytes);
    if (!mem) return -1;
    auto* log = static_cast<plat::LOGPALETTE*>(plat::GlobalLock(mem));
    if (!log) {
        plat::GlobalFree(mem);
        return -1;
    }
    log->palVersion = 0x300;
    log->palNumEntries = static_cast<plat::WORD>(count);
    plat::GetPaletteEntries(palette, 0, count, log->palPalEntry);
    *copy = plat::CreatePalette(log);
    plat::GlobalUnlock(mem);
    plat::GlobalFree(mem);
    return *copy ? 0 : -1;
}

int16_t DisplayBitsPerPixel() {
    if (!plat::DisplayInfoAvailable()) return 0;
    // Both factors are needed: 4 planes of 1 bit and 1 plane of 4 bits both give 4.
    return static_cast<int16_t>(plat::GetDisplayDeviceCaps(plat::PLANES) *
                                plat::GetDisplayDeviceCaps(plat::BITSPIXEL));
}
