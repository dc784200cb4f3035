// The control triplets end to end: an application talking to TREVOLUX.DS of
// the install disk through TWAIN.DLL, the call-back arriving through
// MSG_PROCESSEVENT as a 1.x application expects it.
#include <gtest/gtest.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/kernel/memory.h"
#include "platform/user/user.h"
#include "source/twain/twain.h"
#include "tests/common/fixtures.h"

namespace {

// The records are 2-byte packed: a field wider than that is compared as a
// value (unary +), never bound to a reference.

class EndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TREVOLUX_WINDIR", windir_.path.c_str(), 1);
        boxes_.Install();
        lib_ = dlopen((BuildDir() + "/disk/TWAIN.DLL").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib_, nullptr) << dlerror();
        dsm_ = reinterpret_cast<DSMENTRYPROC>(dlsym(lib_, "DSM_Entry"));
        ASSERT_NE(dsm_, nullptr);
        std::snprintf(app_.ProductName, sizeof app_.ProductName, "end-to-end test");
        void* parent = nullptr;
        ASSERT_EQ(dsm_(&app_, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &parent), TWRC_SUCCESS);
        std::snprintf(src_.ProductName, sizeof src_.ProductName, "TREVOLUX");
        ASSERT_EQ(dsm_(&app_, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &src_), TWRC_SUCCESS);
    }
    void TearDown() override {
        if (lib_) {
            dsm_(&app_, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &src_);
            void* parent = nullptr;
            dsm_(&app_, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &parent);
            dlclose(lib_);
        }
        boxes_.Uninstall();
    }
    TW_UINT16 Ds(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, void* data) {
        return dsm_(&app_, &src_, dg, dat, msg, data);
    }
    TW_UINT16 Condition() {
        TW_STATUS st{};
        Ds(DG_CONTROL, DAT_STATUS, MSG_GET, &st);
        return st.ConditionCode;
    }
    // One turn of the application's message loop: what the source has to say.
    TW_UINT16 NextTwainMessage() {
        plat::MSG msg{};
        TW_EVENT event{&msg, MSG_NULL};
        Ds(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event);
        return event.TWMessage;
    }
    TW_UINT16 Pending(TW_UINT16 msg) {
        TW_PENDINGXFERS p{0xBEEF, 0};
        EXPECT_EQ(Ds(DG_CONTROL, DAT_PENDINGXFERS, msg, &p), TWRC_SUCCESS) << msg;
        return p.Count;
    }

    TempDir windir_;
    BoxRecorder boxes_;
    void* lib_ = nullptr;
    DSMENTRYPROC dsm_ = nullptr;
    TW_IDENTITY app_{};
    TW_IDENTITY src_{};
};

TEST_F(EndToEndTest, NegotiateEnableDescribeAndWalkThePendingCount) {
    // The transfer count in a container the application made with calloc.
    auto* one = static_cast<TW_ONEVALUE*>(std::calloc(1, sizeof(TW_ONEVALUE)));
    one->ItemType = TWTY_INT16;
    one->Item = 2;
    TW_CAPABILITY set{CAP_XFERCOUNT, TWON_ONEVALUE, one};
    ASSERT_EQ(Ds(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &set), TWRC_SUCCESS);
    std::free(one);

    // Read back: the source's container, byte for byte, now the application's.
    TW_CAPABILITY got{CAP_XFERCOUNT, 0, nullptr};
    ASSERT_EQ(Ds(DG_CONTROL, DAT_CAPABILITY, MSG_GETCURRENT, &got), TWRC_SUCCESS);
    ASSERT_EQ(got.ConType, TWON_ONEVALUE);
    const uint8_t expected[] = {0x01, 0x00, 0x02, 0x00, 0x00, 0x00};
    EXPECT_EQ(std::memcmp(got.hContainer, expected, sizeof expected), 0);
    plat::GlobalFree(got.hContainer);

    TW_CAPABILITY units{ICAP_UNITS, 0, nullptr};
    ASSERT_EQ(Ds(DG_CONTROL, DAT_CAPABILITY, MSG_GET, &units), TWRC_SUCCESS);
    const uint8_t unitBytes[] = {0x04, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x01, 0x00};
    ASSERT_EQ(plat::GlobalSize(units.hContainer), sizeof unitBytes);
    EXPECT_EQ(std::memcmp(units.hContainer, unitBytes, sizeof unitBytes), 0);
    plat::GlobalFree(units.hContainer);

    TW_IMAGELAYOUT layout{};
    ASSERT_EQ(Ds(DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET, &layout), TWRC_SUCCESS);
    EXPECT_EQ(layout.Frame.Right.Whole, 4);
    EXPECT_EQ(layout.Frame.Right.Frac, 13u * 65536u / 100u);

    // Image information needs a transfer announced.
    TW_IMAGEINFO info{};
    EXPECT_EQ(Ds(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_FAILURE);
    EXPECT_EQ(Condition(), TWCC_SEQERROR);
    EXPECT_EQ(NextTwainMessage(), MSG_NULL);  // state 400: the Source Manager has nothing to pass on

    TW_USERINTERFACE ui{0, 0, nullptr};
    ASSERT_EQ(Ds(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
    EXPECT_EQ(NextTwainMessage(), MSG_XFERREADY);
    EXPECT_EQ(NextTwainMessage(), MSG_NULL);  // delivered once

    ASSERT_EQ(Ds(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
    EXPECT_EQ(+info.ImageWidth, 826);   // 4.13 inches at 200 dpi, gray
    EXPECT_EQ(+info.ImageLength, 400);  // 2 inches at 200 dpi
    EXPECT_EQ(info.PixelType, TWPT_GRAY);
    EXPECT_EQ(info.BitsPerPixel, 8);

    // No transfer can run yet: end the announced one with two pending, then reset.
    EXPECT_EQ(Pending(MSG_GET), 2);
    EXPECT_EQ(Pending(MSG_ENDXFER), 2);  // transfers remain: still 600
    ASSERT_EQ(Ds(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
    EXPECT_EQ(Pending(MSG_RESET), 0);  // to 500
    EXPECT_EQ(Ds(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_FAILURE);
    EXPECT_EQ(Condition(), TWCC_SEQERROR);

    EXPECT_EQ(Ds(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
    EXPECT_EQ(Ds(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);  // back in 400
    EXPECT_EQ(NextTwainMessage(), MSG_XFERREADY);
    EXPECT_EQ(Ds(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);

    // Two failures in all, each with its box.
    ASSERT_EQ(boxes_.boxes.size(), 2u);
    EXPECT_EQ(boxes_.boxes[1].text,
              "Failure in response to DG_IMAGE / DAT_IMAGEINFO / MSG_GET.\nDG DAT MSG is out of expected sequence.");
}

TEST_F(EndToEndTest, RefusedTypesAndUnofferedCapabilities) {
    char data[64] = {};
    EXPECT_EQ(Ds(DG_IMAGE, DAT_GRAYRESPONSE, MSG_SET, data), TWRC_FAILURE);
    EXPECT_EQ(Condition(), TWCC_BADPROTOCOL);
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_EQ(boxes_.boxes[0].text, "Failure in response to DG_IMAGE / DAT_GRAYRESPONSE / MSG_SET.\nBad protocol.");
    EXPECT_EQ(boxes_.boxes[0].caption, "Scanner TWAIN Source Error");

    TW_CAPABILITY cap{ICAP_XRESOLUTION, 0, nullptr};
    EXPECT_EQ(Ds(DG_CONTROL, DAT_CAPABILITY, MSG_GET, &cap), TWRC_FAILURE);
    EXPECT_EQ(Condition(), TWCC_BADCAP);
    EXPECT_EQ(boxes_.boxes.size(), 1u);  // no box for a capability not offered

    TW_SETUPFILEXFER file{};
    ASSERT_EQ(Ds(DG_CONTROL, DAT_SETUPFILEXFER, MSG_GET, &file), TWRC_SUCCESS);
    EXPECT_EQ(file.Format, TWFF_TIFF);
    EXPECT_EQ(file.VRefNum, -1);
    EXPECT_NE(std::string(file.FileName).find("/TWA"), std::string::npos) << file.FileName;
    std::remove(file.FileName);
}

TEST(Twacquire, CapsPrintsWhatTheSourceReports) {
    TempDir windir;
    std::string cmd = "TREVOLUX_WINDIR=" + windir.path + " " + BuildDir() + "/bin/twacquire --caps --count 2 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    int status = pclose(p);
    EXPECT_EQ(WEXITSTATUS(status), 0) << out;
    for (const char* line : {
             "CAP_XFERCOUNT     2 (pending 2, default 0)\n",
             "ICAP_COMPRESSION  none\n",
             "ICAP_PIXELTYPE    black and white [current] [default], gray, RGB colour\n",
             "ICAP_UNITS        inches [current] [default], centimetres\n",
             "ICAP_XFERMECH     native [current] [default], file, memory\n",
             "ICAP_PIXELFLAVOR  chocolate (0 is black) [current] [default], vanilla (0 is white)\n",
             "Image layout:     frame 0.00, 0.00 to 4.13, 2.00 inches; document 1, page 1, frame 1\n",
             "Image info:       826 x 400 pixels at 200 x 200 dpi, gray, 8 bits per pixel (1 sample of 8 bits)",
         })
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
}

}  // namespace
