// The live preview drawn by a transfer into the scan dialog (control 1112),
// on a true-colour display and through the colour tree on an 8-bit one.
#include "platform/gdi/display.h"
#include "platform/gdi/gdi.h"
#include "platform/user/user.h"
#include "source/data_segment.h"
#include "source/scanner/scan_control.h"
#include "source/twain/handlers.h"
#include "tests/pipeline/transfer_fixture.h"

namespace {

class Preview : public TransferTest {
protected:
    void TearDown() override {
        plat::SetDisplayBitsPerPixel(24);
        TransferTest::TearDown();
    }
    // The dialog shown and active, and the Scan button's announcement.
    void ScanWithDialog() {
        TW_USERINTERFACE ui{};
        ui.ShowUI = 1;
        ASSERT_EQ(Call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
        ASSERT_NE(ds().ScanDialog, nullptr);
        plat::SendMessage(ds().ScanDialog, plat::WM_ACTIVATE, 1, 0);
        ASSERT_TRUE(ds().DialogActive);
        RequestScan();
        ASSERT_EQ(AnnounceTransfer(), TWRC_SUCCESS);
    }
    plat::COLORREF PreviewPixel(int x, int y) {
        return plat::GetWindowPixel(plat::GetDlgItem(ds().ScanDialog, 1112), x, y);
    }
    static int Gray(plat::COLORREF c) { return (plat::GetRValue(c) + plat::GetGValue(c) + plat::GetBValue(c)) / 3; }
};

// Gray at 200 dpi: a preview row for every second line, one pixel per
// hundredth of an inch across.
TEST_F(Preview, GrayLinesLandWhereThePageHasThem) {
    Boot({1, ModeGray, 200, 413, 200});
    ScanWithDialog();
    ASSERT_EQ(NativeXfer(nullptr), TWRC_XFERDONE);
    // The top rule at 0.10 to 0.15 in: lines 20 to 30, preview rows 10 to 15.
    EXPECT_LT(Gray(PreviewPixel(200, 12)), 60);
    EXPECT_GT(Gray(PreviewPixel(200, 5)), 200);
    // The tick at 1.00 in, below the rule.
    EXPECT_LT(Gray(PreviewPixel(102, 25)), 60);
    EXPECT_GT(Gray(PreviewPixel(150, 25)), 200);
    EXPECT_EQ(ds().PreviewPalette, nullptr);
    EXPECT_EQ(plat::DeviceContextsInUse(), 0u);
}

// Colour on an 8-bit display: the lines go through the colour tree, and the
// patches come out in their own hues.
TEST_F(Preview, ColourThroughThePaletteOnAnEightBitDisplay) {
    plat::SetDisplayBitsPerPixel(8);
    Boot({0, ModeColor, 300, 413, 200});
    ScanWithDialog();
    ASSERT_EQ(NativeXfer(nullptr), TWRC_XFERDONE);
    // Patches at 1.20 to 1.70 in: preview rows 120 to 170 (one per 3 lines at 300 dpi).
    const int y = 145;
    const plat::COLORREF red = PreviewPixel(35, y), green = PreviewPixel(95, y), blue = PreviewPixel(155, y);
    EXPECT_GT(plat::GetRValue(red), 150);
    EXPECT_LT(plat::GetGValue(red), 100);
    EXPECT_GT(plat::GetGValue(green), 150);
    EXPECT_LT(plat::GetRValue(green), 100);
    EXPECT_GT(plat::GetBValue(blue), 150);
    EXPECT_LT(plat::GetRValue(blue), 100);
    EXPECT_EQ(ds().ColorTree, nullptr);
    EXPECT_EQ(plat::DeviceContextsInUse(), 0u);
}

}  // namespace
