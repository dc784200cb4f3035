// Capabilities for an application of protocol 1.9 or later, in the source
// itself: what it sets holds over the settings file the dialog reads and is
// what the dialog shows; an application of an earlier protocol gets the
// first release's answers and changes nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "platform/user/dialogs.h"
#include "platform/user/user.h"
#include "source/data_segment.h"
#include "source/resources/dialog_ids.h"
#include "source/ui/scan_dialog.h"
#include "tests/common/fixtures.h"

namespace {

class SessionCaps : public SourceTest {
protected:
    void TearDown() override {
        if (ds().ScanDialog) DestroyScanDialog(ds().ScanDialog);
        ds().ScanDialog = nullptr;
        SourceTest::TearDown();
    }
    TW_UINT16 SetOne(TW_UINT16 cap, TW_UINT16 type, TW_UINT32 item) {
        auto* one = static_cast<TW_ONEVALUE*>(std::calloc(1, sizeof(TW_ONEVALUE) + 4));
        one->ItemType = type;
        one->Item = item;
        TW_CAPABILITY c{cap, TWON_ONEVALUE, one};
        TW_UINT16 rc = Call(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &c);
        std::free(one);
        return rc;
    }
    TW_UINT16 Current(TW_UINT16 cap) {
        TW_CAPABILITY c{cap, TWON_ONEVALUE, nullptr};
        EXPECT_EQ(Call(DG_CONTROL, DAT_CAPABILITY, MSG_GETCURRENT, &c), TWRC_SUCCESS);
        TW_UINT16 v = 0;
        if (c.hContainer) std::memcpy(&v, static_cast<uint8_t*>(c.hContainer) + 2, 2);
        std::free(c.hContainer);
        return v;
    }
};

TEST_F(SessionCaps, WhatTheApplicationSetsIsWhatTheDialogShows) {
    app_.ProtocolMajor = 2;
    Open();
    const TW_UINT32 dpi300 = 300;  // FIX32 300.0: Whole in the low word
    ASSERT_EQ(SetOne(ICAP_XRESOLUTION, TWTY_FIX32, dpi300), TWRC_SUCCESS);
    ASSERT_EQ(SetOne(ICAP_YRESOLUTION, TWTY_FIX32, dpi300), TWRC_SUCCESS);
    ASSERT_EQ(SetOne(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_BW), TWRC_SUCCESS);
    EXPECT_EQ(Current(ICAP_PIXELTYPE), TWPT_BW);
    TW_USERINTERFACE ui{1, 0, nullptr};
    ASSERT_EQ(Call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
    plat::HWND dialog = ds().ScanDialog;
    ASSERT_NE(dialog, nullptr);
    // The bit modes snap the frame to 3.84 in: 1152 x 600 pixels at 300 dpi.
    EXPECT_EQ(plat::GetDlgItemInt(dialog, IDC_X_PIXELS, nullptr, plat::FALSE), 1152u);
    EXPECT_EQ(plat::GetDlgItemInt(dialog, IDC_Y_PIXELS, nullptr, plat::FALSE), 600u);
    char type[32] = {};
    plat::GetDlgItemText(dialog, IDC_IMAGE_TYPE, type, sizeof type);
    EXPECT_STREQ(type, "LineArt");
    EXPECT_EQ(ds().ScanSettings.XResolution, 300);
    EXPECT_EQ(Current(ICAP_PIXELTYPE), TWPT_BW);
}

TEST_F(SessionCaps, RefusedValuesChangeNothingAndLaterProtocolsOnly) {
    app_.ProtocolMajor = 1;
    app_.ProtocolMinor = 9;
    Open();
    EXPECT_EQ(SetOne(ICAP_XRESOLUTION, TWTY_FIX32, 250), TWRC_FAILURE);  // not a step of 100
    EXPECT_EQ(Status(), TWCC_BADVALUE);
    EXPECT_EQ(SetOne(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_RGB), TWRC_FAILURE);  // the gray model has no colour
    EXPECT_EQ(Status(), TWCC_BADVALUE);
    EXPECT_EQ(SetOne(ICAP_COMPRESSION, TWTY_UINT16, 6), TWRC_FAILURE);  // JPEG
    EXPECT_EQ(Status(), TWCC_BADVALUE);
    EXPECT_EQ(ds().ScanSettings.XResolution, 200);
    EXPECT_EQ(Current(ICAP_PIXELTYPE), TWPT_GRAY);
    TW_CAPABILITY query{ICAP_BITDEPTH, TWON_ONEVALUE, nullptr};
    ASSERT_EQ(Call(DG_CONTROL, DAT_CAPABILITY, MSG_QUERYSUPPORT, &query), TWRC_SUCCESS);
    std::free(query.hContainer);
    // Closing forgets what the application set.
    ASSERT_EQ(SetOne(ICAP_XFERMECH, TWTY_UINT16, TWSX_MEMORY), TWRC_SUCCESS);
    Call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &sourceId_);
    Open();
    EXPECT_EQ(Current(ICAP_XFERMECH), TWSX_NATIVE);
}

TEST_F(SessionCaps, FirstReleaseApplicationsKeepTheSixAnswers) {
    app_.ProtocolMajor = 1;
    app_.ProtocolMinor = 0;
    Open();
    TW_CAPABILITY query{ICAP_BITDEPTH, TWON_ONEVALUE, nullptr};
    EXPECT_EQ(Call(DG_CONTROL, DAT_CAPABILITY, MSG_GET, &query), TWRC_FAILURE);
    EXPECT_EQ(Status(), TWCC_BADCAP);
    // Set and let go, as first released: SUCCESS, and nothing changes.
    EXPECT_EQ(SetOne(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_BW), TWRC_SUCCESS);
    EXPECT_EQ(ds().ScanSettings.PixelClass, 1);
    // MSG_QUERYSUPPORT is later than the first release: its code, no box.
    EXPECT_EQ(Call(DG_CONTROL, DAT_CAPABILITY, MSG_QUERYSUPPORT, &query), TWRC_FAILURE);
    EXPECT_EQ(Status(), TWCC_BADPROTOCOL);
    EXPECT_TRUE(boxes_.boxes.empty());
}

}  // namespace
