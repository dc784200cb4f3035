// What the source takes from its settings file when an application opens it
// through DS_Entry: a hostile or damaged file never puts a value outside the
// ranges the menus and dialogs offer into a scan; and the temporary names it
// makes for the file transfer leave no empty file behind.
#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "source/data_segment.h"
#include "source/twain/dsm_link.h"
#include "source/twain/entry.h"
#include "tests/common/fixtures.h"

namespace {

TW_UINT16 QuietDsm(pTW_IDENTITY, pTW_IDENTITY, TW_UINT32, TW_UINT16, TW_UINT16, TW_MEMREF) { return TWRC_SUCCESS; }

class SavedSettingsTest : public SourceTest {
protected:
    void SetUp() override {
        SourceTest::SetUp();
        savedTmp_ = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
        setenv("TMPDIR", tmp_.path.c_str(), 1);
        SetDsmEntryForTests(QuietDsm);
    }
    void TearDown() override {
        SetDsmEntryForTests(nullptr);
        if (savedTmp_.empty()) unsetenv("TMPDIR");
        else setenv("TMPDIR", savedTmp_.c_str(), 1);
        SourceTest::TearDown();
    }
    void Seed(const std::string& text) { std::ofstream(windir_.File("Trevolux.Set")) << text; }
    TW_UINT16 Close() { return Call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &sourceId_); }

    TempDir tmp_;
    std::string savedTmp_;
};

// Every field as the menus and dialogs allow it.
void ExpectInRanges(const ScanSettingsRecord& s) {
    EXPECT_NE(std::find(std::begin(kIrqLines), std::end(kIrqLines), s.Irq), std::end(kIrqLines)) << s.Irq;
    EXPECT_TRUE(s.Port >= 0x100 && s.Port <= 0x3FC) << s.Port;
    EXPECT_TRUE(s.Type >= 0 && s.Type <= 2) << s.Type;
    for (int model = 0; model < kModelCount; ++model) EXPECT_TRUE(ModelOffersMode(model, s.Mode[model])) << model;
    const bool inch = s.UseInch == 1;
    EXPECT_TRUE(s.UseInch == 0 || s.UseInch == 1);
    EXPECT_TRUE(s.Width >= (inch ? 1 : 2) && s.Width <= (inch ? 413 : 1049)) << s.Width;
    EXPECT_TRUE(s.Height >= (inch ? 1 : 2) && s.Height <= (inch ? 2000 : 5080)) << s.Height;
    for (int16_t dpi : {s.XResolution, s.YResolution}) EXPECT_TRUE(dpi >= 100 && dpi <= 800 && dpi % 100 == 0) << dpi;
    EXPECT_TRUE(s.WarmUp >= 0 && s.WarmUp <= 60);
    EXPECT_TRUE(s.TimeOut >= 0 && s.TimeOut <= 120);
    EXPECT_TRUE(s.Gamma >= 1 && s.Gamma <= 1000) << s.Gamma;
    for (int16_t flag : {s.EnableGamma, s.EnableBrightness, s.Synchronize}) EXPECT_TRUE(flag == 0 || flag == 1);
    for (const auto& model : s.Brightness)
        for (int16_t b : model) EXPECT_TRUE(b >= -128 && b <= 127) << b;
    EXPECT_TRUE(s.Left >= 0 && s.Left < s.Right && s.Right <= 413) << s.Left << " " << s.Right;
}

// A hostile or damaged settings file, opened through DS_Entry: each value
// comes out within its range (clamped, or as it was when it is no choice of
// its menu), and the image the source then describes is a real one.
TEST_F(SavedSettingsTest, HostileFilesGiveValuesWithinTheDialogsRanges) {
    struct Case {
        const char* file;
        int16_t ScanSettingsRecord::*field;
        int16_t want;
    } cases[] = {
        {"[Trevolux.Ds]\nX-Resolution=-1\n", &ScanSettingsRecord::XResolution, 100},
        {"[Trevolux.Ds]\nX-Resolution=0\n", &ScanSettingsRecord::XResolution, 100},
        {"[Trevolux.Ds]\nX-Resolution=50\n", &ScanSettingsRecord::XResolution, 100},
        {"[Trevolux.Ds]\nX-Resolution=150\n", &ScanSettingsRecord::XResolution, 200},
        {"[Trevolux.Ds]\nY-Resolution=900\n", &ScanSettingsRecord::YResolution, 800},
        {"[Trevolux.Ds]\nY-Resolution=32767\n", &ScanSettingsRecord::YResolution, 800},
        {"[Trevolux.Ds]\nY-Resolution=99999999\n", &ScanSettingsRecord::YResolution, 100},  // wraps to -1 in 16 bits
        {"[Trevolux.Ds]\nX-Resolution=lots\n", &ScanSettingsRecord::XResolution, 100},
        {"[Trevolux.Ds]\nType=2\nX-Resolution=800\n[Color400Scanner]\nMode=8\n", &ScanSettingsRecord::XResolution, 400},
        {"[Trevolux.Ds]\nIRQ=9\n", &ScanSettingsRecord::Irq, 5},
        {"[Trevolux.Ds]\nIRQ=-3\n", &ScanSettingsRecord::Irq, 5},
        {"[Trevolux.Ds]\nIRQ=15\n", &ScanSettingsRecord::Irq, 15},
        {"[Trevolux.Ds]\nPort=255\n", &ScanSettingsRecord::Port, 0x100},
        {"[Trevolux.Ds]\nPort=-5\n", &ScanSettingsRecord::Port, 0x100},
        {"[Trevolux.Ds]\nPort=672\n", &ScanSettingsRecord::Port, 0x2A0},  // a card jumpered off the menu's steps
        {"[Trevolux.Ds]\nPort=1024\n", &ScanSettingsRecord::Port, 0x100},
        {"[Trevolux.Ds]\nPort=960\n", &ScanSettingsRecord::Port, 0x3C0},
        {"[Trevolux.Ds]\nType=3\n", &ScanSettingsRecord::Type, 1},
        {"[Trevolux.Ds]\nType=-1\n", &ScanSettingsRecord::Type, 1},
        {"[Trevolux.Ds]\nInterpolation=7\n", &ScanSettingsRecord::Interpolation, 0},
        {"[Trevolux.Ds]\nWidth=0\nHeight=0\n", &ScanSettingsRecord::Height, 1},
        {"[Trevolux.Ds]\nHeight=-200\n", &ScanSettingsRecord::Height, 1},
        {"[Trevolux.Ds]\nHeight=30000\n", &ScanSettingsRecord::Height, 2000},
        {"[Trevolux.Ds]\nUseInch=0\nHeight=9999\n", &ScanSettingsRecord::Height, 5080},
        {"[Trevolux.Ds]\nUseInch=0\nHeight=1\n", &ScanSettingsRecord::Height, 2},
        {"[Trevolux.Ds]\nUseInch=7\n", &ScanSettingsRecord::UseInch, 1},
        {"[Trevolux.Ds]\nWarmUp=-1\nTimeOut=999\n", &ScanSettingsRecord::TimeOut, 120},
        {"[Trevolux.Ds]\nGamma=0\nEnable Gamma=5\n", &ScanSettingsRecord::Gamma, 1},
        {"[Trevolux.Ds]\nGamma=5000\n", &ScanSettingsRecord::Gamma, 1000},
        {"[Trevolux.Ds]\nEnable Gamma=-2\n", &ScanSettingsRecord::EnableGamma, 1},
        {"[Trevolux.Ds]\nSynchronizom=40\n", &ScanSettingsRecord::Synchronize, 1},
        {"[Trevolux.Ds]\nLeft=-50\nRight=9999\n", &ScanSettingsRecord::Left, 0},
        {"[Trevolux.Ds]\nLeft=5000\n", &ScanSettingsRecord::Left, 412},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ResetDataSegment();
        LibMain(reinterpret_cast<plat::HINSTANCE>(&ds));
        Seed(c.file);
        Open();
        const ScanSettingsRecord& s = ds().ScanSettings;
        EXPECT_EQ(s.*c.field, c.want);
        ExpectInRanges(s);
        // The image the source would scan is described with those values.
        TW_USERINTERFACE ui{0, 0, nullptr};
        ASSERT_EQ(Call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
        TW_IMAGEINFO info{};
        ASSERT_EQ(Call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
        EXPECT_EQ(info.XResolution.Whole, s.XResolution);
        EXPECT_EQ(info.YResolution.Whole, s.YResolution);
        EXPECT_GT(info.ImageWidth, 0);
        EXPECT_GT(info.ImageLength, 0);
        TW_PENDINGXFERS end{};
        Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &end);
        Call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
        EXPECT_EQ(Close(), TWRC_SUCCESS);
    }
}

// Models and modes: a mode the model does not have is not taken.
TEST_F(SavedSettingsTest, ModesTheModelDoesNotHaveAreNotTaken) {
    Seed("[Trevolux.Ds]\nType=1\n[Gray800Scanner]\nMode=0\n[Color800Scanner]\nMode=7\n[Color400Scanner]\nMode=8\n");
    Open();
    const ScanSettingsRecord& s = ds().ScanSettings;
    EXPECT_EQ(s.Mode[1], ModeGray);      // no colour on the gray model
    EXPECT_EQ(s.Mode[0], ModeColor);     // no OCR on the colour-800 model
    EXPECT_EQ(s.Mode[2], ModeOcrLineart);
    EXPECT_EQ(s.PixelClass, 1);
    ExpectInRanges(s);
}

// DAT_SETUPFILEXFER's names are made as files (that keeps them unique); the
// ones no transfer wrote are gone at MSG_CLOSEDS, the one holding an image stays.
TEST_F(SavedSettingsTest, ReservedTemporaryNamesLeaveNoEmptyFile) {
    Open();
    TW_SETUPFILEXFER got{}, fresh{}, another{};
    ASSERT_EQ(Call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_GET, &got), TWRC_SUCCESS);
    ASSERT_EQ(Call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_GETDEFAULT, &fresh), TWRC_SUCCESS);
    ASSERT_EQ(Call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_GETDEFAULT, &another), TWRC_SUCCESS);
    EXPECT_EQ(FilesIn(tmp_.path).size(), 3u);
    std::ofstream(another.FileName) << "an image the application wrote there";
    EXPECT_EQ(Close(), TWRC_SUCCESS);
    const std::string kept = std::string(another.FileName).substr(tmp_.path.size() + 1);
    EXPECT_EQ(FilesIn(tmp_.path), std::vector<std::string>{kept});
}

}  // namespace

namespace {

// The source as a Source Manager loads it: the temporary names it reserved
// and nobody wrote go when it is unloaded, even without MSG_CLOSEDS.
TEST(SourceUnload, ReservedTemporaryNamesGoWithTheLibrary) {
    TempDir tmp, windir;
    const std::string savedTmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    setenv("TMPDIR", tmp.path.c_str(), 1);
    setenv("TREVOLUX_WINDIR", windir.path.c_str(), 1);
    void* library = dlopen((BuildDir() + "/disk/TREVOLUX.DS").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    using Entry = TW_UINT16 (*)(pTW_IDENTITY, TW_UINT32, TW_UINT16, TW_UINT16, TW_MEMREF);
    auto entry = reinterpret_cast<Entry>(dlsym(library, "DS_Entry"));
    ASSERT_NE(entry, nullptr);
    TW_IDENTITY app{}, source{};
    app.Id = 7;
    source.Id = 42;
    ASSERT_EQ(entry(&app, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source), TWRC_SUCCESS);
    TW_SETUPFILEXFER reserved{};
    ASSERT_EQ(entry(&app, DG_CONTROL, DAT_SETUPFILEXFER, MSG_GETDEFAULT, &reserved), TWRC_SUCCESS);
    EXPECT_EQ(FilesIn(tmp.path).size(), 1u);
    dlclose(library);
    EXPECT_EQ(FilesIn(tmp.path), std::vector<std::string>{});
    if (savedTmp.empty()) unsetenv("TMPDIR");
    else setenv("TMPDIR", savedTmp.c_str(), 1);
}

}  // namespace
