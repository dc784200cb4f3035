/*
 * Checks the palettes made for scanned images entry by entry, along with copying a palette and
 * asking for the depth of the display. Created palettes are read back through GetPaletteEntries
 * and deleted by the test that made them. The failure tests make a memory allocation fail on
 * purpose and compare the counts of blocks or palettes in use before and after. Display depth is a
 * setting of the platform layer, so the test that changes it also puts it back.
 */
#include "source/imaging/palettes.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <vector>

#include "platform/gdi/display.h"
#include "tests/imaging/imaging_fixture.h"

namespace {

using Entries = std::vector<plat::PALETTEENTRY>;

// Asks for 300 entries, more than the largest palette here has, and shrinks to the number
// returned. The size of the result is therefore the true entry count, and a palette of more than
// 256 entries would be noticed.
Entries Read(plat::HPALETTE p) {
    Entries e(300);
    e.resize(plat::GetPaletteEntries(p, 0, 300, e.data()));
    return e;
}

std::tuple<int, int, int> Rgb(const plat::PALETTEENTRY& e) { return {e.peRed, e.peGreen, e.peBlue}; }

class Palettes : public ImagingTest {};

TEST_F(Palettes, BlackWhiteGrayAndStandard16) {
    plat::HPALETTE bw = CreateBlackWhitePalette();
    plat::HPALETTE gray = CreateGrayPalette();
    plat::HPALETTE s16 = CreateStandard16Palette();
    Entries e = Read(bw);
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(Rgb(e[0]), std::make_tuple(0, 0, 0));
    EXPECT_EQ(Rgb(e[1]), std::make_tuple(255, 255, 255));
    e = Read(gray);
    ASSERT_EQ(e.size(), 256u);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(Rgb(e[i]), std::make_tuple(i, i, i));
    e = Read(s16);
    ASSERT_EQ(e.size(), 16u);
    // Entry 7 is the darker gray and entry 8 the lighter one; pixels store indices, so swapping
    // the two would change the image.
    EXPECT_EQ(Rgb(e[7]), std::make_tuple(128, 128, 128));
    EXPECT_EQ(Rgb(e[8]), std::make_tuple(192, 192, 192));
    EXPECT_EQ(Rgb(e[13]), std::make_tuple(255, 0, 255));
    // Flags of 0 mean ordinary entries, with none of the GDI PC_ flags set.
    for (auto* p : {bw, gray, s16})
        for (const plat::PALETTEENTRY& x : Read(p)) EXPECT_EQ(x.peFlags, 0);
    plat::DeletePalette(bw);
    plat::DeletePalette(gray);
    plat::DeletePalette(s16);
}

// A cube colour with steps r, g, b from 0 to 5 sits at 9 + r + 6g + 36b. Gray 102 is step 2 in
// each, so 9 + 2 + 12 + 72 = 95. The listed grays from 224 to 238 rise by 16 per entry, so 230 is
// 7 x 16 = 112.
TEST_F(Palettes, ScanColorLayout) {
    plat::HPALETTE p = CreateScanColorPalette();
    Entries e = Read(p);
    ASSERT_EQ(e.size(), 256u);
    struct Case {
        int index, r, g, b;
    } cases[] = {
        {0, 0, 0, 0},         {7, 192, 192, 192},   {8, 192, 220, 192},   {9, 166, 202, 240},
        {10, 51, 0, 0},       {11, 102, 0, 0},      {14, 255, 0, 0},      {15, 0, 51, 0},
        {39, 0, 255, 0},      {95, 102, 102, 102},  {153, 0, 0, 204},     {223, 204, 255, 255},
        {224, 16, 16, 16},    {230, 112, 112, 112}, {238, 240, 240, 240}, {239, 192, 0, 0},
        {245, 164, 200, 240}, {246, 255, 251, 240}, {247, 160, 160, 164}, {248, 128, 128, 128},
        {249, 255, 0, 0},     {254, 0, 255, 255},   {255, 255, 255, 255},
    };
    for (const Case& c : cases) EXPECT_EQ(Rgb(e[c.index]), std::make_tuple(c.r, c.g, c.b)) << c.index;
    // The cube in between: blue outermost, red innermost, without black and white.
    int n = 10;
    for (int b = 0; b < 6; ++b)
        for (int g = 0; g < 6; ++g)
            for (int r = 0; r < 6; ++r) {
                // Black and white are left out of the cube and stand at entries 0 and 255, so n
                // must not advance for them.
                if (r + g + b == 0 || r + g + b == 15) continue;
                EXPECT_EQ(Rgb(e[n]), std::make_tuple(51 * r, 51 * g, 51 * b)) << n;
                ++n;
            }
    // 216 cube colours less two are 214, filling entries 10 to 223.
    EXPECT_EQ(n, 224);
    // Exactly eight colours appear twice.
    std::map<std::tuple<int, int, int>, std::vector<int>> seen;
    for (int i = 0; i < 256; ++i) seen[Rgb(e[i])].push_back(i);
    std::vector<std::vector<int>> twice;
    for (auto& [colour, where] : seen)
        if (where.size() > 1) twice.push_back(where);
    // The map is ordered by colour, so the pairs are sorted by index before the comparison. Within
    // a pair the lower index comes first, because entries were added in rising order.
    std::sort(twice.begin(), twice.end());
    EXPECT_EQ(twice, (std::vector<std::vector<int>>{
                         {7, 235}, {14, 249}, {39, 250}, {44, 251}, {189, 252}, {194, 253}, {219, 254}, {231, 248}}));
    plat::DeletePalette(p);
}

TEST_F(Palettes, CreationFailsWithoutMemoryAndLeavesNothing) {
    size_t blocks = plat::GlobalBlocksInUse();
    size_t palettes = plat::PalettesInUse();
    for (auto create : {CreateBlackWhitePalette, CreateGrayPalette, CreateStandard16Palette, CreateScanColorPalette}) {
        // Armed anew for each creator, so that every one of them meets the failure at its first
        // global allocation.
        plat::FailGlobalAllocAt(1);
        EXPECT_EQ(create(), nullptr);
    }
    EXPECT_EQ(plat::GlobalBlocksInUse(), blocks);
    EXPECT_EQ(plat::PalettesInUse(), palettes);
}

TEST_F(Palettes, CopyPaletteResults) {
    plat::HPALETTE source = CreateScanColorPalette();
    // A dummy that is not null, so that a null found after a failed copy must have been written by
    // CopyPalette.
    plat::HPALETTE copy = reinterpret_cast<plat::HPALETTE>(1);
    ASSERT_EQ(CopyPalette(source, &copy), 0);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, source);
    Entries a = Read(source), b = Read(copy);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(Rgb(a[i]), Rgb(b[i]));
    // The copy is its own palette.
    plat::PALETTEENTRY red{255, 0, 0, 0};
    // Changes entry 0 of the copy to red; the source still has to show black there, which shows
    // the two share no entries.
    plat::SetPaletteEntries(copy, 0, 1, &red);
    EXPECT_EQ(Rgb(Read(source)[0]), std::make_tuple(0, 0, 0));
    plat::DeletePalette(copy);

    // Counted after the first copy is gone, so the failed copy has to come back to exactly this
    // number.
    size_t blocks = plat::GlobalBlocksInUse();
    copy = reinterpret_cast<plat::HPALETTE>(1);
    plat::FailGlobalAllocAt(1);
    // The two failures have different codes: -1 when memory runs out and -2 for a null source. The
    // output handle is cleared in both.
    EXPECT_EQ(CopyPalette(source, &copy), -1);
    EXPECT_EQ(copy, nullptr);
    EXPECT_EQ(plat::GlobalBlocksInUse(), blocks);

    copy = reinterpret_cast<plat::HPALETTE>(1);
    EXPECT_EQ(CopyPalette(nullptr, &copy), -2);
    EXPECT_EQ(copy, nullptr);
    plat::DeletePalette(source);
}

TEST_F(Palettes, DisplayBitsPerPixelFollowsTheDisplaySetting) {
    EXPECT_EQ(DisplayBitsPerPixel(), 24);
    // 24 comes last, so the ignored 0 below is checked against a known depth and the setting ends
    // as it began.
    for (int bits : {8, 4, 1, 24}) {
        plat::SetDisplayBitsPerPixel(bits);
        EXPECT_EQ(DisplayBitsPerPixel(), bits);
    }
    plat::SetDisplayBitsPerPixel(0);  // not a depth: ignored
    EXPECT_EQ(DisplayBitsPerPixel(), 24);
    plat::SetDisplayInfoUnavailableForTests(true);
    EXPECT_EQ(DisplayBitsPerPixel(), 0);
    // The fixture's TearDown only clears the allocation failures, so this switch has to be turned
    // off here for later tests.
    plat::SetDisplayInfoUnavailableForTests(false);
    EXPECT_EQ(DisplayBitsPerPixel(), 24);
}

}  // namespace
