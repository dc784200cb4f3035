/*
 * Checks colour lookup through a tree built from a GDI palette, and the error-diffusing row
 * mapping that rests on it. Build fills ds().ColorTree, which the row functions read without being
 * passed it, so a tree has to stand there before a row can be mapped. Rows hold their bytes as
 * blue, green, red, while FindTreeColor takes red, green, blue. The row mapping has a fast and a
 * plain form, and several tests run the same input through both and expect the same result.
 */
#include "source/imaging/color_tree.h"

#include <vector>

#include "source/imaging/palettes.h"
#include "tests/imaging/imaging_fixture.h"

namespace {

plat::HPALETTE MakePalette(const std::vector<plat::PALETTEENTRY>& entries) {
    // One block holds the header and all entries, because the loop below indexes palPalEntry by
    // the entry count, not by the size declared in the struct.
    std::vector<uint8_t> mem(sizeof(plat::LOGPALETTE) + entries.size() * sizeof(plat::PALETTEENTRY));
    auto* log = reinterpret_cast<plat::LOGPALETTE*>(mem.data());
    log->palVersion = 0x300;
    log->palNumEntries = static_cast<plat::WORD>(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) log->palPalEntry[i] = entries[i];
    return plat::CreatePalette(log);
}

class ColorTree : public ImagingTest {
protected:
    // A test that has freed the tree itself leaves null in ds().ColorTree, so FreeColorTree has to
    // accept null here.
    void TearDown() override {
        FreeColorTree(&ds().ColorTree);
        for (plat::HPALETTE p : palettes_) plat::DeletePalette(p);
        ImagingTest::TearDown();
    }
    // The palette is recorded before the assertion, so teardown deletes it even when the build
    // fails. A failed ASSERT_EQ returns from Build only, not from the test that called it.
    void Build(plat::HPALETTE p) {
        palettes_.push_back(p);
        ASSERT_EQ(BuildColorTree(&ds().ColorTree, p), 0);
    }
    std::vector<plat::HPALETTE> palettes_;
};

struct Lookup {
    uint8_t r, g, b;
    uint8_t index;
    uint8_t er, eg, eb;  // colour of the node reached
};

// The lookup takes one bit of each channel per level, top bit first, so shared leading bits decide
// and not distance. 127 is 01111111 and reaches 112 (01110000), which agrees in four bits; 102
// (01100110) agrees in only three.
TEST_F(ColorTree, ScanColorPaletteLookups) {
    Build(CreateScanColorPalette());
    const Lookup cases[] = {
        {255, 0, 0, 249, 255, 0, 0},  // the later of its two equal entries
        {51, 0, 0, 10, 51, 0, 0},
        {100, 100, 100, 95, 102, 102, 102},
        {127, 127, 127, 230, 112, 112, 112},
        {0, 0, 200, 153, 0, 0, 204},
    };
    for (const Lookup& c : cases) {
        TreeColor t = FindTreeColor(ds().ColorTree, c.r, c.g, c.b);
        EXPECT_EQ(t.index, c.index) << int(c.r) << "," << int(c.g) << "," << int(c.b);
        EXPECT_EQ(t.red, c.er);
        EXPECT_EQ(t.green, c.eg);
        EXPECT_EQ(t.blue, c.eb);
    }
}

// Reds 250 and 130 both have a top bit of 1 and take the same first step. The second bit parts
// them: it is 1 in 250 (11111010), which leads to 255, and 0 in 130 (10000010), which leads to
// 128.
TEST_F(ColorTree, Standard16Lookups) {
    Build(CreateStandard16Palette());
    const Lookup cases[] = {
        {250, 10, 10, 9, 255, 0, 0},
        {200, 200, 200, 8, 192, 192, 192},
        {0, 0, 200, 12, 0, 0, 255},
        {130, 0, 0, 1, 128, 0, 0},
        // Black is the only entry whose top bits are all 0.
        {100, 100, 100, 0, 0, 0, 0},
        {127, 127, 127, 0, 0, 0, 0},
    };
    for (const Lookup& c : cases) {
        TreeColor t = FindTreeColor(ds().ColorTree, c.r, c.g, c.b);
        EXPECT_EQ(t.index, c.index) << int(c.r) << "," << int(c.g) << "," << int(c.b);
        EXPECT_EQ(t.red, c.er);
        EXPECT_EQ(t.green, c.eg);
        EXPECT_EQ(t.blue, c.eb);
    }
}

TEST_F(ColorTree, EveryPaletteColourMapsToItselfOrItsLaterTwin) {
    for (auto create : {CreateScanColorPalette, CreateStandard16Palette}) {
        plat::HPALETTE p = create();
        // A local root keeps ds().ColorTree out of this test, so each tree has to be freed inside
        // the loop.
        ColorTreeNode* root = nullptr;
        ASSERT_EQ(BuildColorTree(&root, p), 0);
        std::vector<plat::PALETTEENTRY> e(256);
        // GetPaletteEntries returns how many entries it copied, which cuts the vector to the
        // palette's real size.
        e.resize(plat::GetPaletteEntries(p, 0, 256, e.data()));
        for (size_t i = 0; i < e.size(); ++i) {
            size_t last = i;
            // Ends on the highest index with the same colour, or on i when the colour is unique.
            // Equal colours lead to the same leaf, where the later insertion replaces the index.
            for (size_t j = 0; j < e.size(); ++j)
                if (e[j].peRed == e[i].peRed && e[j].peGreen == e[i].peGreen && e[j].peBlue == e[i].peBlue) last = j;
            EXPECT_EQ(FindTreeColor(root, e[i].peRed, e[i].peGreen, e[i].peBlue).index, last) << i;
        }
        FreeColorTree(&root);
        EXPECT_EQ(root, nullptr);
        plat::DeletePalette(p);
    }
}

// An octant number adds 4 for red, 2 for green and 1 for blue where the top bit is set. Octant 3
// is 1 away from 2 and 3 away from 6; octant 4 is 2 away from both. Below the root each branch is
// a single chain, so the choice made at the root settles the index.
TEST_F(ColorTree, MissingOctantGoesToTheNearestSiblingByNumber) {
    // Two entries below the root, in octants 2 (green) and 6 (red and green).
    Build(MakePalette({{0, 255, 0, 0}, {255, 255, 0, 0}}));
    struct Case {
        uint8_t r, g, b;
        uint8_t index;
    } cases[] = {
        {0, 0, 0, 0},      // octant 0: only a higher one
        {0, 0, 255, 0},    // 1
        {0, 255, 255, 0},  // 3: 2 is nearer than 6
        {255, 0, 0, 1},    // 4: a tie goes to the higher
        {255, 0, 255, 1},  // 5
        {255, 255, 255, 1},  // 7: only a lower one
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindTreeColor(ds().ColorTree, c.r, c.g, c.b).index, c.index)
            << int(c.r) << "," << int(c.g) << "," << int(c.b);
}

TEST_F(ColorTree, NodesComeFromTheLocalHeapAndAreAllFreed) {
    size_t before = plat::LocalBlocksInUse();
    Build(CreateStandard16Palette());
    // An entry needs one node per bit level below the root, and entries with equal leading bits
    // share nodes, so this total depends on the palette's exact colours.
    EXPECT_EQ(plat::LocalBlocksInUse() - before, 120u);
    FreeColorTree(&ds().ColorTree);
    EXPECT_EQ(ds().ColorTree, nullptr);
    EXPECT_EQ(plat::LocalBlocksInUse(), before);
}

TEST_F(ColorTree, FailedAllocationKeepsTheEntriesInsertedSoFar) {
    // Build asserts success, so this test records the palette by hand and calls BuildColorTree
    // directly.
    plat::HPALETTE p = CreateStandard16Palette();
    palettes_.push_back(p);
    size_t before = plat::LocalBlocksInUse();
    // Black takes 9 nodes and dark red 8 more; the 20th node is in the third entry.
    plat::FailLocalAllocAt(20);
    EXPECT_EQ(BuildColorTree(&ds().ColorTree, p), -1);
    // 9 + 8 = 17 nodes belong to the finished entries; nodes 18 and 19 are the first two levels of
    // the third. They stay allocated after the -1, so the caller still has to free the tree.
    EXPECT_EQ(plat::LocalBlocksInUse() - before, 19u);
    EXPECT_EQ(FindTreeColor(ds().ColorTree, 0, 0, 0).index, 0);
    EXPECT_EQ(FindTreeColor(ds().ColorTree, 128, 0, 0).index, 1);
    // A lookup that meets the childless node of the failed entry stops there.
    TreeColor t = FindTreeColor(ds().ColorTree, 0, 128, 0);
    // The node's colour holds the bits followed so far, hence green 128, although no entry was
    // completed there to set an index.
    EXPECT_EQ(t.index, 0);
    EXPECT_EQ(t.green, 128);
    // The fast and the plain mapping agree on the partial tree too.
    uint8_t row[6] = {0, 128, 0, 0, 0, 130}, row2[6];
    // Mapping writes corrected values back into the row, so each form needs its own copy.
    std::copy(row, row + 6, row2);
    int16_t err[6] = {}, err2[6] = {};
    uint8_t out[2], out2[2];
    EXPECT_EQ(MapRowToPalette(out, row, err, 2), 0);
    EXPECT_EQ(MapRowToPalettePlain(out2, row2, err2, 2), 0);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 2), std::vector<uint8_t>(out2, out2 + 2));
    EXPECT_EQ(std::vector<int16_t>(err, err + 6), std::vector<int16_t>(err2, err2 + 6));
    FreeColorTree(&ds().ColorTree);
    EXPECT_EQ(plat::LocalBlocksInUse(), before);
}

// GoogleTest names a suite after its fixture class; deriving gives the row tests their own suite
// with the same Build and teardown.
class MapRow : public ColorTree {};

TEST_F(MapRow, OnePixelKeepsFiveSixteenthsInItsOwnSlot) {
    Build(CreateStandard16Palette());
    // (100, 100, 100) falls to black: error 100 per channel, (5 x 100) >> 4 = 31.
    for (auto map : {MapRowToPalette, MapRowToPalettePlain}) {
        // The last element of each array lies past the single pixel and shows any write beyond the
        // count.
        uint8_t row[4] = {100, 100, 100, 0x77};
        int16_t err[4] = {0, 0, 0, 99};
        uint8_t out[2] = {0xEE, 0xEE};
        EXPECT_EQ(map(out, row, err, 1), 0);
        EXPECT_EQ(out[0], 0);
        EXPECT_EQ(out[1], 0xEE);
        EXPECT_EQ(err[0], 31);
        EXPECT_EQ(err[1], 31);
        EXPECT_EQ(err[2], 31);
        EXPECT_EQ(err[3], 99);  // nothing to the right
        EXPECT_EQ(row[3], 0x77);
    }
}

TEST_F(MapRow, MinusOneAddsMinusOneToEveryNeighbour) {
    Build(CreateScanColorPalette());
    for (auto map : {MapRowToPalette, MapRowToPalettePlain}) {
        // Pixel 1 (101, 101, 101) maps to (102, 102, 102): error -1 per channel.
        // Pixels 0 and 2 map exactly (pixel 2 after the -1 it receives).
        uint8_t row[9] = {102, 102, 102, 101, 101, 101, 103, 103, 103};
        int16_t err[9] = {};
        uint8_t out[3];
        EXPECT_EQ(map(out, row, err, 3), 0);
        EXPECT_EQ(out[0], 95);
        EXPECT_EQ(out[1], 95);
        EXPECT_EQ(out[2], 95);
        EXPECT_EQ(row[6], 102);  // (7 x -1) >> 4 = -1
        // The right shift rounds down, so -1 times any weight from 1 to 16 gives -1. Pixel 1 alone
        // therefore puts -1 into the slots below itself and below both neighbours.
        EXPECT_EQ(std::vector<int16_t>(err, err + 9), (std::vector<int16_t>{-1, -1, -1, -1, -1, -1, -1, -1, -1}));
    }
}

TEST_F(MapRow, ErrorsAreAddedAndClampedAndTheErrorRowRestarts) {
    Build(CreateScanColorPalette());
    for (auto map : {MapRowToPalette, MapRowToPalettePlain}) {
        uint8_t row[6] = {250, 10, 0, 0, 0, 0};
        int16_t err[6] = {20, -20, 51, 0, 0, 0};  // -> (255, 0, 51): blue 255 clamped, green 0 clamped
        uint8_t out[2];
        EXPECT_EQ(map(out, row, err, 2), 0);
        // The row receives the clamped sums: 250 + 20 = 270 becomes 255, 10 - 20 = -10 becomes 0,
        // and 0 + 51 stays 51.
        EXPECT_EQ(row[0], 255);
        EXPECT_EQ(row[1], 0);
        EXPECT_EQ(row[2], 51);
        // A blue step counts 36 and a red step 1, each step being 51 wide: 255 / 51 = 5 and 51 /
        // 51 = 1, so the index is 190.
        EXPECT_EQ(out[0], 9 + 36 * 5 + 1);  // (51, 0, 255) in the cube
        EXPECT_EQ(out[1], 0);
        // The error row is both input and output: a slot is used up for this row, then refilled
        // for the next. Both pixels match exactly, so a leftover 20 or 51 would mean that old
        // error was carried on.
        for (int16_t e : err) EXPECT_EQ(e, 0);
    }
}

TEST_F(MapRow, OutputMayBeTheRowItself) {
    Build(CreateScanColorPalette());
    uint8_t row[12] = {0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255};  // blue, green, red order
    int16_t err[12] = {};
    // Pixel i is written at byte i but read from byte 3i, so output never overtakes unread input.
    // At pixel 0 the two places coincide, and the index has to be stored last.
    EXPECT_EQ(MapRowToPalette(row, row, err, 4), 0);
    EXPECT_EQ(row[0], 249);  // red
    EXPECT_EQ(row[1], 250);  // green
    EXPECT_EQ(row[2], 252);  // blue
    EXPECT_EQ(row[3], 255);  // white
}

TEST_F(MapRow, WithoutATreeTheRowIsLeftUnmapped) {
    ASSERT_EQ(ds().ColorTree, nullptr);
    for (auto map : {MapRowToPalette, MapRowToPalettePlain}) {
        uint8_t row[6] = {1, 2, 3, 4, 5, 6};
        int16_t err[6] = {7, 7, 7, 7, 7, 7};
        // The missing tree must be noticed before anything is written, since the row and its
        // pending errors have to survive the call.
        EXPECT_EQ(map(row, row, err, 2), -1);
        EXPECT_EQ(std::vector<uint8_t>(row, row + 6), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
        EXPECT_EQ(std::vector<int16_t>(err, err + 6), std::vector<int16_t>(6, 7));
    }
}

TEST_F(MapRow, ANewTreeIsSeenByTheNextRow) {
    // The fast form keeps a lookup for the tree; a rebuilt tree must not use the old one.
    Build(CreateStandard16Palette());
    uint8_t row[3] = {100, 100, 100};
    int16_t err[3] = {};
    uint8_t out;
    MapRowToPalette(&out, row, err, 1);
    EXPECT_EQ(out, 0);
    FreeColorTree(&ds().ColorTree);
    Build(CreateScanColorPalette());
    // Fresh arrays are needed because the first call left diffused error in err. The same gray
    // gives 0 with one palette and 95 with the other, so the index tells which tree was used.
    uint8_t row2[3] = {100, 100, 100};
    int16_t err2[3] = {};
    MapRowToPalette(&out, row2, err2, 1);
    EXPECT_EQ(out, 95);
}

}  // namespace
