// DAT_PALETTE8 through DS_Entry: the two palettes, their states, and their
// release at close.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/gdi/palette.h"
#include "platform/kernel/memory.h"
#include "source/data_segment.h"
#include "source/imaging/palettes.h"
#include "tests/common/fixtures.h"

namespace {

// Checks the two 256-colour palettes the source keeps, the current and the default one, by sending
// DAT_PALETTE8 triplets and comparing the records returned, the pointers in ds() and the
// platform's count of live palettes. The source makes its palettes when a call first needs them,
// and both begin with the scan colours. MSG_SET replaces the current palette, and MSG_RESET makes
// it a copy of the default again. SetUp takes the palette count as a baseline, and TearDown
// expects the same count once the source is closed.
class Palette8Test : public SourceTest {
protected:
    // The count is taken before the reference palette exists, and that palette is deleted once its
    // entries are copied. Anything above the baseline is therefore the source's own.
    void SetUp() override {
        SourceTest::SetUp();
        palettesBefore_ = plat::PalettesInUse();
        plat::HPALETTE scan = CreateScanColorPalette();
        ASSERT_EQ(plat::GetPaletteEntries(scan, 0, 256, scanColors_), 256u);
        plat::DeletePalette(scan);
    }
    void TearDown() override {
        // Set back before the close, so that a failure armed by a test does not reach into the
        // clean-up.
        plat::FailGlobalAllocAt(0);
        // Close releases whatever palettes the test made.
        Call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &sourceId_);
        EXPECT_EQ(plat::PalettesInUse(), palettesBefore_);
        SourceTest::TearDown();
    }

    TW_UINT16 Palette(TW_UINT16 msg, TW_PALETTE8* p) { return Call(DG_IMAGE, DAT_PALETTE8, msg, p); }

    // The record holds the 256-colour scan palette, element i with Index i.
    void ExpectScanColors(const TW_PALETTE8& p) {
        EXPECT_EQ(p.NumColors, 256);
        EXPECT_EQ(p.PaletteType, TWPA_RGB);
        // The assertions stop at the first wrong element instead of reporting up to 256 of them.
        // They leave this helper only; the calling test goes on.
        for (int i = 0; i < 256; ++i) {
            ASSERT_EQ(p.Colors[i].Index, i);
            ASSERT_EQ(p.Colors[i].Channel1, scanColors_[i].peRed) << i;
            ASSERT_EQ(p.Colors[i].Channel2, scanColors_[i].peGreen) << i;
            ASSERT_EQ(p.Colors[i].Channel3, scanColors_[i].peBlue) << i;
        }
    }

    size_t palettesBefore_ = 0;
    plat::PALETTEENTRY scanColors_[256];
};

TEST_F(Palette8Test, BeforeAnySettingBothAreTheScanColorPalette) {
    Open();
    TW_PALETTE8 current, def;
    // Filled with a pattern so that a field the call forgets to write cannot pass as a correct
    // zero.
    std::memset(&current, 0xAB, sizeof current);
    std::memset(&def, 0xAB, sizeof def);
    ASSERT_EQ(Palette(MSG_GET, &current), TWRC_SUCCESS);
    ASSERT_EQ(Palette(MSG_GETDEFAULT, &def), TWRC_SUCCESS);
    ExpectScanColors(current);
    ExpectScanColors(def);
    // Spot checks of the layout: the first cube colour and the late pure red.
    EXPECT_EQ(current.Colors[10].Channel1, 51);
    EXPECT_EQ(current.Colors[249].Channel1, 255);
    EXPECT_EQ(current.Colors[249].Channel2, 0);
    // The two palettes hold equal colours but are separate objects, hence two more than the
    // baseline.
    EXPECT_EQ(plat::PalettesInUse(), palettesBefore_ + 2);

    // The queries work up to state 700.
    ds().SourceState = 700;
    EXPECT_EQ(Palette(MSG_GET, &current), TWRC_SUCCESS);
    EXPECT_EQ(Palette(MSG_GETDEFAULT, &def), TWRC_SUCCESS);
    EXPECT_TRUE(boxes_.boxes.empty());
}

TEST_F(Palette8Test, SetTakesEveryElementByIndexAndResetRestoresTheDefault) {
    Open();
    TW_PALETTE8 in{};
    in.NumColors = 3;  // not looked at: all 256 elements count
    // Not kept either: the record read back says TWPA_RGB.
    in.PaletteType = 7;
    // Indices 0 to 127 are each named twice, by elements i and i + 128, and 128 to 255 not at all.
    // The lines below then give index 5 two different colours, through elements 5 and 133, and
    // move element 255 from index 127 to 200.
    for (int i = 0; i < 256; ++i) in.Colors[i] = TW_ELEMENT8{static_cast<TW_UINT8>(i % 128), 1, 2, 3};
    in.Colors[5] = TW_ELEMENT8{5, 10, 20, 30};
    in.Colors[133] = TW_ELEMENT8{5, 40, 50, 60};  // the later element with Index 5 wins
    in.Colors[255] = TW_ELEMENT8{200, 7, 8, 9};
    ASSERT_EQ(Palette(MSG_SET, &in), TWRC_SUCCESS);

    TW_PALETTE8 out{};
    ASSERT_EQ(Palette(MSG_GET, &out), TWRC_SUCCESS);
    EXPECT_EQ(out.NumColors, 256);
    EXPECT_EQ(out.PaletteType, TWPA_RGB);
    EXPECT_EQ(out.Colors[5].Channel1, 40);
    EXPECT_EQ(out.Colors[5].Channel3, 60);
    EXPECT_EQ(out.Colors[0].Channel2, 2);
    EXPECT_EQ(out.Colors[200].Channel1, 7);
    // Indices no element named are black.
    EXPECT_EQ(out.Colors[150].Index, 150);
    EXPECT_EQ(out.Colors[150].Channel1, 0);
    EXPECT_EQ(out.Colors[150].Channel2, 0);
    EXPECT_EQ(out.Colors[150].Channel3, 0);

    TW_PALETTE8 def{};
    ASSERT_EQ(Palette(MSG_GETDEFAULT, &def), TWRC_SUCCESS);
    ExpectScanColors(def);

    // RESET does not write the application's record.
    TW_PALETTE8 untouched;
    std::memset(&untouched, 0x5A, sizeof untouched);
    ASSERT_EQ(Palette(MSG_RESET, &untouched), TWRC_SUCCESS);
    // Two bytes of the 0x5A fill, read as one 16-bit count.
    EXPECT_EQ(untouched.NumColors, 0x5A5A);
    ASSERT_EQ(Palette(MSG_GET, &out), TWRC_SUCCESS);
    ExpectScanColors(out);
    ASSERT_EQ(Palette(MSG_RESET, nullptr), TWRC_SUCCESS);
    // Still two after one set and two resets: each new current palette takes the place of the old
    // one, which is released.
    EXPECT_EQ(plat::PalettesInUse(), palettesBefore_ + 2);
}

// Setting and resetting are allowed in state 400 only, while the queries also work in the higher
// states.
TEST_F(Palette8Test, StatesMessagesAndMissingRecords) {
    TW_PALETTE8 p{};
    EXPECT_EQ(Palette(MSG_GET, &p), TWRC_FAILURE);  // 300
    EXPECT_EQ(Status(), TWCC_SEQERROR);
    Open();
    for (int16_t state : {500, 600, 700}) {
        ds().SourceState = state;
        EXPECT_EQ(Palette(MSG_SET, &p), TWRC_FAILURE);
        EXPECT_EQ(Status(), TWCC_SEQERROR);
        EXPECT_EQ(Palette(MSG_RESET, &p), TWRC_FAILURE);
        EXPECT_EQ(Status(), TWCC_SEQERROR);
    }
    EXPECT_EQ(boxes_.boxes.back().text,
              "Failure in response to DG_IMAGE / DAT_PALETTE8 / MSG_RESET.\nDG DAT MSG is out of expected sequence.");
    // The state is still 700 here, yet the answer is TWCC_BADPROTOCOL: this message is not
    // supported for palettes at all, so it is no matter of sequence.
    EXPECT_EQ(Palette(MSG_GETCURRENT, &p), TWRC_FAILURE);
    EXPECT_EQ(Status(), TWCC_BADPROTOCOL);
    // In state 400 all three messages are in sequence, which leaves the null record as the only
    // reason to refuse. MSG_RESET is not in the list because it accepts null.
    ds().SourceState = 400;
    for (TW_UINT16 msg : {MSG_GET, MSG_GETDEFAULT, MSG_SET}) {
        EXPECT_EQ(Palette(msg, nullptr), TWRC_FAILURE) << msg;
        EXPECT_EQ(Status(), TWCC_BADVALUE);
    }
    EXPECT_EQ(plat::PalettesInUse(), palettesBefore_);  // nothing was made for the refused calls
}

TEST_F(Palette8Test, NoMemoryForThePaletteFailsWithLowMemory) {
    Open();
    TW_PALETTE8 p{};
    // The argument picks which allocation from here on fails. With 1 the first palette cannot be
    // made, and no half-made one may stay in ds().
    plat::FailGlobalAllocAt(1);
    EXPECT_EQ(Palette(MSG_GET, &p), TWRC_FAILURE);
    EXPECT_EQ(Status(), TWCC_LOWMEMORY);
    EXPECT_EQ(ds().CurrentPalette8, nullptr);
    // The reset copies the default: the copy fails, the default stays.
    plat::FailGlobalAllocAt(2);
    EXPECT_EQ(Palette(MSG_RESET, nullptr), TWRC_FAILURE);
    EXPECT_EQ(Status(), TWCC_LOWMEMORY);
    EXPECT_EQ(ds().CurrentPalette8, nullptr);
    EXPECT_NE(ds().DefaultPalette8, nullptr);
    // The source recovers once memory is available: the missing current palette is made by this
    // query and has the scan colours.
    ASSERT_EQ(Palette(MSG_GET, &p), TWRC_SUCCESS);
    ExpectScanColors(p);
}

}  // namespace
