// The settings file: reading with defaults, the exact text written, the
// round trip, and what malformed files must not do.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/kernel/profile.h"
#include "source/data_segment.h"
#include "source/imaging/tone.h"
#include "source/scanner/scan_control.h"
#include "source/settings/settings_file.h"
#include "tests/common/fixtures.h"

namespace {

class SettingsFileTest : public SourceTest {
protected:
    void WriteFile(const std::string& text) {
        std::ofstream(windir_.File("Trevolux.Set")) << text;
    }
    std::string ReadFile() {
        std::ifstream in(windir_.File("Trevolux.Set"));
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

TEST_F(SettingsFileTest, NoFileKeepsInitialValuesButPatternAndClass) {
    ScanSettingsRecord s;
    s.PixelClass = 3;
    ReadSettings(s);
    ScanSettingsRecord initial;
    EXPECT_EQ(s.Irq, 5);
    EXPECT_EQ(s.Port, 0x100);
    EXPECT_EQ(s.Type, 1);
    EXPECT_EQ(s.Width, 413);
    EXPECT_EQ(s.Height, 200);
    EXPECT_EQ(s.XResolution, 200);
    EXPECT_EQ(s.WarmUp, 15);
    EXPECT_EQ(s.TimeOut, 60);
    EXPECT_EQ(s.Gamma, 100);
    EXPECT_EQ(s.Right, 413);
    EXPECT_EQ(s.Synchronize, 1);
    EXPECT_EQ(std::memcmp(s.Brightness, initial.Brightness, sizeof s.Brightness), 0);
    for (uint8_t v : s.Pattern) EXPECT_EQ(v, 128);
    EXPECT_EQ(s.PixelClass, 1);
}

TEST_F(SettingsFileTest, PixelClassFollowsTheModeOfTheCurrentModel) {
    struct Case {
        int mode;
        int16_t pixelClass;
    } cases[] = {{7, 1}, {0, 3}, {4, 0}, {8, 0}, {1, 1}};
    for (const Case& c : cases) {
        WriteFile("[Trevolux.Ds]\nType=2\n[Color400Scanner]\nMode=" + std::to_string(c.mode) + "\n");
        ScanSettingsRecord s;
        ReadSettings(s);
        EXPECT_EQ(s.PixelClass, c.pixelClass) << "mode " << c.mode;
    }
}

TEST_F(SettingsFileTest, KeysMatchWithoutCaseAndNumbersFollowTheReaderRules) {
    WriteFile(
        "[trevolux.ds]\r\nirq=  10\r\nPORT=640xyz\r\nWidth=abc\r\nHeight=-12\r\nWarmUp=+7\r\n"
        "[GRAY800SCANNER]\r\nlineartbrightness=-3\r\n");
    ScanSettingsRecord s;
    ReadSettings(s);
    EXPECT_EQ(s.Irq, 10);
    EXPECT_EQ(s.Port, 640);
    EXPECT_EQ(s.Width, 1);   // text that is no number reads 0, the least width is 1
    EXPECT_EQ(s.Height, 1);  // -12: the least length
    EXPECT_EQ(s.WarmUp, 7);
    EXPECT_EQ(s.Brightness[1][6], -3);
}

// A warm-up or time-out outside the dialogs' ranges is taken as the nearest
// end of it: a negative time-out never counted down, and a scan that got no
// line waited forever.
TEST_F(SettingsFileTest, WarmUpAndTimeOutFromTheFileStayInTheDialogsRanges) {
    const struct {
        const char* warmUp;
        const char* timeOut;
        int16_t wantWarmUp, wantTimeOut;
        int ticks;  // the last warm-up tick also counts the first second of the time-out
    } cases[] = {{"-3", "-5", 0, 0, 1}, {"-1", "-2", 0, 0, 1}, {"0", "0", 0, 0, 1}, {"99", "500", 60, 120, 179},
                 {"7", "9", 7, 9, 15}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("WarmUp=") + c.warmUp + " TimeOut=" + c.timeOut);
        WriteFile(std::string("[Trevolux.Ds]\nType=0\nWarmUp=") + c.warmUp + "\nTimeOut=" + c.timeOut + "\n");
        ScanSettingsRecord& s = ds().ScanSettings;
        ReadSettings(s);
        EXPECT_EQ(s.WarmUp, c.wantWarmUp);
        EXPECT_EQ(s.TimeOut, c.wantTimeOut);
        // A scan that gets no line ends by its ticks.
        RequestScan();
        int ticks = 0;
        while (ds().Scanning && ticks < 200) {
            ScanTimerTick();
            ++ticks;
        }
        EXPECT_EQ(ds().TimedOut, 1);
        EXPECT_EQ(ticks, c.ticks);
    }
}

TEST_F(SettingsFileTest, PatternRowsTakeEightTokensInEightBits) {
    WriteFile("[Trevolux.Ds]\nPattern3=1 2 3 4 5 6 7 8 9 10\nPattern1=256 -1 0 300\n");
    ScanSettingsRecord s;
    ReadSettings(s);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(s.Pattern[16 + i], i + 1);
    EXPECT_EQ(s.Pattern[24], 128);  // row 4 missing: the default row
    // A short row fills what it has; the rest keeps what was there.
    EXPECT_EQ(s.Pattern[0], 0);    // 256
    EXPECT_EQ(s.Pattern[1], 255);  // -1
    EXPECT_EQ(s.Pattern[2], 0);
    EXPECT_EQ(s.Pattern[3], 44);   // 300 & 0xFF
    EXPECT_EQ(s.Pattern[4], 0);    // never read: the record's own initial value
}

TEST_F(SettingsFileTest, OutOfRangeModelAndModeNeverIndexPastTheTables) {
    WriteFile("[Trevolux.Ds]\nType=7\n[Gray800Scanner]\nMode=40\n");
    ScanSettingsRecord s;
    s.PixelClass = 1;
    ReadSettings(s);
    EXPECT_EQ(s.Type, 1);         // an unknown model falls back to the gray model
    EXPECT_EQ(s.PixelClass, 1);   // an unknown mode keeps the class
    EXPECT_EQ(CurrentMode(s), ModeGray);
    s.EnableBrightness = 1;
    s.Brightness[1][1] = -1;
    EXPECT_EQ(ComputeBrightnessByte(s), 0xFF);
}

TEST_F(SettingsFileTest, WrittenTextAndRoundTrip) {
    ScanSettingsRecord s;
    s.Irq = 11;
    s.Port = 0x3C0;
    s.Type = 2;
    s.Mode[2] = 8;
    s.Width = 1049;
    s.UseInch = 0;
    s.Gamma = 250;
    s.EnableGamma = 1;
    s.Brightness[0][3] = -128;
    s.Brightness[2][8] = 127;
    s.Left = 12;
    s.Right = 300;
    s.Synchronize = 0;
    WriteSettings(s);
    std::string text = ReadFile();
    EXPECT_NE(text.find("[Trevolux.Ds]"), std::string::npos);
    EXPECT_NE(text.find("Port=960"), std::string::npos);
    EXPECT_NE(text.find("SpiralHalfToneBrightness=-128"), std::string::npos);
    EXPECT_NE(text.find("Synchronizom=0"), std::string::npos);
    EXPECT_EQ(text.find("Pattern1"), std::string::npos);  // the pattern editor writes those

    ScanSettingsRecord back;
    ReadSettings(back);
    EXPECT_EQ(back.Irq, 11);
    EXPECT_EQ(back.Port, 0x3C0);
    EXPECT_EQ(back.Type, 2);
    EXPECT_EQ(back.Mode[2], 8);
    EXPECT_EQ(back.Width, 1049);
    EXPECT_EQ(back.UseInch, 0);
    EXPECT_EQ(back.Gamma, 250);
    EXPECT_EQ(std::memcmp(back.Brightness, s.Brightness, sizeof s.Brightness), 0);
    EXPECT_EQ(back.Left, 12);
    EXPECT_EQ(back.Right, 300);
    EXPECT_EQ(back.Synchronize, 0);
    EXPECT_EQ(back.PixelClass, 0);
    // Reading rebuilt the gamma table for the value read.
    uint8_t expected[256];
    BuildGammaTable(250, expected);
    EXPECT_EQ(std::memcmp(ds().GammaTable, expected, 256), 0);
}

TEST_F(SettingsFileTest, WritingKeepsOtherSectionsAndKeys) {
    WriteFile("; note\n[Other]\nKeep=yes\n[Trevolux.Ds]\nIRQ=3\nExtra=1\n");
    ScanSettingsRecord s;
    s.Irq = 4;
    WriteSettings(s);
    std::string text = ReadFile();
    EXPECT_NE(text.find("; note"), std::string::npos);
    EXPECT_NE(text.find("Keep=yes"), std::string::npos);
    EXPECT_NE(text.find("Extra=1"), std::string::npos);
    EXPECT_NE(text.find("IRQ=4"), std::string::npos);
    EXPECT_EQ(text.find("IRQ=3"), std::string::npos);
}

TEST_F(SettingsFileTest, ParseIntegerAndParseReal) {
    struct {
        const char* text;
        int16_t value;
    } ints[] = {{"  42abc", 42}, {"\t-7", -7}, {"+5", 5}, {"x1", 0}, {"", 0}, {"- 3", 0}};
    for (auto& c : ints) EXPECT_EQ(ParseInteger(c.text), c.value) << c.text;
    struct {
        const char* text;
        double value;
    } reals[] = {{" 1.5", 1.5}, {"-2.25x", -2.25}, {"3e2", 300.0}, {".5", 0.5}, {"abc", 0.0}, {"-", 0.0},
                 {"0x10", 0.0}, {"inf", 0.0}};
    for (auto& c : reals) EXPECT_DOUBLE_EQ(ParseReal(c.text), c.value) << c.text;
}

}  // namespace
