// The simulated card: line formats per model and control bits, brightness,
// the hand's pacing on the manual clock, latching and overruns.
#include <gtest/gtest.h>

#include <QImage>

#include "devices/scanner_card.h"
#include "devices/test_chart.h"
#include "platform/kernel/clock.h"
#include "tests/common/card_fixture.h"
#include "tests/scanner/scanner_fixture.h"

namespace {

using dev::LineFormat;

// A page of one colour, 4.25 x 2 inches at 100 dpi.
std::shared_ptr<dev::PageSource> PlainPage(const TempDir& dir, QColor colour) {
    QImage image(425, 200, QImage::Format_RGB888);
    image.fill(colour);
    image.setDotsPerMeterX(3937);
    image.setDotsPerMeterY(3937);
    std::string path = dir.File("plain.png");
    image.save(QString::fromStdString(path));
    auto page = std::make_shared<dev::PageSource>();
    EXPECT_TRUE(page->Load(path));
    return page;
}

std::vector<uint8_t> Render(const dev::PageSource* page, LineFormat f) {
    std::vector<uint8_t> line;
    dev::RenderLine(page, f, 0.5, line);
    return line;
}

TEST(CardLines, BytesPerLineByModelAndControlBits) {
    const struct {
        int model, x;
        uint8_t control;
        int bytes;
    } cases[] = {
        {dev::kGray800, 800, 0x80, 3304},  {dev::kGray800, 200, 0xC0, 104},     // gray, line art
        {dev::kColor800, 600, 0xA0, 3717}, {dev::kColor800, 600, 0xA8, 1239},   // RGB, gray (bit 3)
        {dev::kColor800, 400, 0xE8, 104},                                      // line art
        {dev::kColor400, 600, 0xA0, 1239}, {dev::kColor400, 600, 0xA8, 413},   // raw stripes, gray per three
        {dev::kColor400, 400, 0xA0, 826},  {dev::kColor400, 600, 0xE8, 52},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dev::LineBytesFor(LineFormat{c.model, c.x, c.control, 0}), c.bytes)
            << c.model << " " << c.x << " " << int(c.control);
}

TEST(CardLines, ColourOrderStripesAndGray) {
    TempDir dir;
    auto page = PlainPage(dir, QColor(200, 100, 50));
    auto rgb = Render(page.get(), LineFormat{dev::kColor800, 200, 0xA0, 0});
    EXPECT_EQ(std::vector<uint8_t>(rgb.begin(), rgb.begin() + 6), (std::vector<uint8_t>{200, 100, 50, 200, 100, 50}));
    auto stripes = Render(page.get(), LineFormat{dev::kColor400, 600, 0xA0, 0});
    EXPECT_EQ(std::vector<uint8_t>(stripes.begin(), stripes.begin() + 6), (std::vector<uint8_t>{50, 200, 100, 50, 200, 100}));
    const uint8_t gray = (299 * 200 + 587 * 100 + 114 * 50 + 500) / 1000;  // 124
    auto grayOfThree = Render(page.get(), LineFormat{dev::kColor400, 600, 0xA8, 0});
    EXPECT_EQ(grayOfThree[0], gray);
    EXPECT_EQ(grayOfThree[412], gray);
    EXPECT_EQ(Render(page.get(), LineFormat{dev::kGray800, 100, 0x80, 0})[0], gray);
    EXPECT_EQ(Render(page.get(), LineFormat{dev::kColor800, 200, 0xA8, 0})[0], gray);
}

TEST(CardLines, BrightnessShiftsClampsAndMovesTheThreshold) {
    TempDir dir;
    auto light = PlainPage(dir, QColor(250, 250, 250));
    EXPECT_EQ(Render(light.get(), LineFormat{dev::kGray800, 100, 0x80, 10})[5], 255);
    EXPECT_EQ(Render(light.get(), LineFormat{dev::kGray800, 100, 0x80, 0xFF})[5], 249);  // -1
    EXPECT_EQ(Render(light.get(), LineFormat{dev::kColor800, 200, 0xA0, 0x80})[0], 122);  // -128
    auto mid = PlainPage(dir, QColor(120, 120, 120));
    auto plain = Render(mid.get(), LineFormat{dev::kGray800, 100, 0xC0, 0});
    auto brighter = Render(mid.get(), LineFormat{dev::kGray800, 100, 0xC0, 8});
    ASSERT_EQ(plain.size(), 52u);
    EXPECT_EQ(plain[0], 0x00);     // 120 < 128: black
    EXPECT_EQ(brighter[0], 0xFF);  // 128: white
    EXPECT_EQ(plain[51], 0x07);    // 413 pixels: the last five are the page, the three after white
}

class CardTest : public ScannerTest {
protected:
    CardOnBus bus_;
    void Start(uint8_t code, uint8_t control = 0x80) {
        plat::outp(0x100, code);
        plat::outp(0x101, code);
        plat::outp(0x102, control);
    }
    void Release() {
        plat::inp(0x103);
        plat::outp(0x102, 0x80);
    }
    std::vector<uint8_t> ReadLine() {
        std::vector<uint8_t> line(bus_.card->ExpectedLine(0).size());
        plat::insb(0x100, line.data(), static_cast<uint16_t>(line.size()));
        return line;
    }
};

TEST_F(CardTest, LinesComeByTheHandsTravelAndOverwriteWhenNotReleased) {
    ASSERT_TRUE(bus_.Plug({0x100, 5, dev::kGray800}, {2.0, 0.5, -1}));
    bus_.card->SetStrict(true);  // the plain hardware rule: nobody takes the interrupt here
    Start(0x77);  // 200 lines per inch, 2 inches a second: a line every 2.5 ms after 0.5 s
    EXPECT_EQ(bus_.card->Status().yResolution, 200);
    plat::AdvanceClock(499);
    EXPECT_EQ(bus_.card->Status().linesLatched, 0u);
    EXPECT_EQ(plat::inp(0x102), 0x80);
    plat::AdvanceClock(1);
    EXPECT_EQ(bus_.card->Status().linesLatched, 1u);
    EXPECT_EQ(plat::inp(0x102), 0x81);
    EXPECT_EQ(plat::ReadPic(false).requests & 0x20, 0x20) << "IRQ 5 pulsed";
    EXPECT_EQ(ReadLine(), bus_.card->ExpectedLine(0));
    EXPECT_EQ(plat::inp(0x100), 0xFF) << "past the line's end";

    plat::AdvanceClock(5);  // lines 1 and 2 due; 0 was not released
    dev::CardStatus st = bus_.card->Status();
    EXPECT_EQ(st.linesLatched, 3u);
    EXPECT_EQ(st.overruns, 2u);
    EXPECT_EQ(st.linesSkipped, 1u);  // line 1 was never latched
    EXPECT_EQ(ReadLine(), bus_.card->ExpectedLine(2));
    Release();
    EXPECT_EQ(plat::inp(0x102), 0x80);
    EXPECT_EQ(bus_.card->Status().linesReleased, 1u);
    plat::AdvanceClock(3);  // line 3 at 7.5 ms
    EXPECT_EQ(bus_.card->Status().linesLatched, 4u);
    EXPECT_EQ(bus_.card->Status().overruns, 2u);

    plat::outp(0x102, 0x00);  // stopped: nothing latched, nothing more comes
    plat::AdvanceClock(1000);
    EXPECT_EQ(bus_.card->Status().linesLatched, 4u);
    EXPECT_EQ(plat::inp(0x102), 0x00);
}

// Without the strict rule a line due while the last is unreleased waits for
// its turn; a line released unread once lines are being read comes again;
// only a hand more than half a second ahead loses lines, and those lost
// between two lines read are counted as gaps.
TEST_F(CardTest, LinesComeInTurnAndTheHandGivesHalfASecond) {
    ASSERT_TRUE(bus_.Plug({0x100, 5, dev::kGray800}, {2.0, 0.0, -1}));
    Start(0x77);  // a line every 2.5 ms
    plat::AdvanceClock(10);  // lines 0 to 4 due; one latched, the others wait
    EXPECT_EQ(bus_.card->Status().linesLatched, 1u);
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(ReadLine(), bus_.card->ExpectedLine(k)) << k;
        Release();
        plat::AdvanceClock(0);  // the card looks again: the next is due already
    }
    dev::CardStatus st = bus_.card->Status();
    EXPECT_EQ(st.linesRead, 5u);
    EXPECT_EQ(st.overruns, 0u);

    // Released without its data read (the reader had no room): line 5 comes again 0.2 ms on.
    plat::AdvanceClock(3);  // line 5 due at 12.5 ms
    Release();
    EXPECT_EQ(bus_.card->Status().linesRefused, 1u);
    plat::AdvanceClock(1);
    EXPECT_EQ(ReadLine(), bus_.card->ExpectedLine(5));
    Release();
    EXPECT_EQ(bus_.card->Status().lostUnread, 0u);

    // Line 6 held 0.6 s: the hand is 240 lines on, and what lies more than
    // 0.5 s behind it (about 40 lines) is lost.
    plat::AdvanceClock(2);
    plat::AdvanceClock(600);
    EXPECT_EQ(ReadLine(), bus_.card->ExpectedLine(6));
    Release();
    plat::AdvanceClock(0);
    st = bus_.card->Status();
    EXPECT_GE(st.overruns, 38u);
    EXPECT_LE(st.overruns, 42u);
    EXPECT_EQ(st.lostByHand, 0u) << "counted once a line after the gap is read";
    const int next = static_cast<int>(7 + st.overruns);
    EXPECT_EQ(ReadLine(), bus_.card->ExpectedLine(next));
    Release();
    EXPECT_EQ(bus_.card->Status().lostByHand, st.overruns);
    EXPECT_EQ(bus_.card->Status().lostUnread, 0u);
}

TEST_F(CardTest, TheHandStopsAndChangesSpeedKeepingItsPlace) {
    ASSERT_TRUE(bus_.Plug({0x100, 5, dev::kColor800}, {1.0, 0.0, 0.1}));
    Start(0x77, 0xA0);  // colour model: 100 lines per inch; stops after 0.1 in = 10 lines
    EXPECT_EQ(bus_.card->Status().xResolution, 200);
    for (int i = 0; i < 200; ++i) {
        plat::AdvanceClock(1);
        Release();
    }
    EXPECT_EQ(bus_.card->Status().linesLatched, 10u);
    EXPECT_EQ(bus_.card->Status().overruns, 0u);

    ASSERT_TRUE(bus_.Plug({0x100, 5, dev::kGray800}, {1.0, 0.0, -1}));
    bus_.card->SetStrict(true);  // every line latched as it comes, none released
    Start(0x7F);  // 100 lines per inch at 1 in/s: one line each 10 ms
    plat::AdvanceClock(95);
    EXPECT_EQ(bus_.card->Status().linesLatched, 10u);
    bus_.card->SetSpeed(0);  // the hand rests
    plat::AdvanceClock(1000);
    EXPECT_EQ(bus_.card->Status().linesLatched, 10u);
    bus_.card->SetSpeed(2.0);  // from 0.095 in: line 10 at 0.100 in is 2.5 ms away
    plat::AdvanceClock(2);
    EXPECT_EQ(bus_.card->Status().linesLatched, 10u);
    plat::AdvanceClock(1);
    EXPECT_EQ(bus_.card->Status().linesLatched, 11u);
}

TEST_F(CardTest, WrongBaseOrUnpluggedCardGivesNothing) {
    ASSERT_TRUE(bus_.Plug({0x280, 11, dev::kGray800}, {2.0, 0.0, -1}));
    Start(0x77);  // written at 100h: nobody there
    plat::AdvanceClock(100);
    EXPECT_EQ(bus_.card->Status().linesLatched, 0u);
    EXPECT_EQ(plat::inp(0x282), 0x00);
    dev::CardStatus before = bus_.card->Status();
    EXPECT_FALSE(before.running);
    bus_.Unplug();
    EXPECT_EQ(plat::inp(0x282), 0xFF);
}

// The chart's geometry as documented, as the card sees it.
TEST(TestChart, MarksRampAndPatchesWhereTheHeaderSays) {
    dev::PageSource page;
    ASSERT_TRUE(page.Load(ChartPath()));
    EXPECT_DOUBLE_EQ(page.DotsPerInch(), 400.0);
    EXPECT_DOUBLE_EQ(page.WidthInches(), dev::chart::kWidthInches);
    EXPECT_DOUBLE_EQ(page.HeightInches(), dev::chart::kHeightInches);
    using namespace dev::chart;
    std::vector<uint8_t> row(static_cast<size_t>(kWidthPixels));
    page.GrayLine(kTopRule.y + kTopRule.h / 2, kDotsPerInch, row.data(), kWidthPixels);
    EXPECT_EQ(row[0], 0);
    EXPECT_EQ(row[kWidthPixels - 1], 0);
    page.GrayLine(kTickTop + kTickHeight / 2, kDotsPerInch, row.data(), kWidthPixels);
    for (double x : kTickX) {
        EXPECT_EQ(row[static_cast<size_t>((x + kTickWidth / 2) * kDotsPerInch)], 0) << x;
        if (x + 0.5 < kWidthInches) {
            EXPECT_EQ(row[static_cast<size_t>((x + 0.5) * kDotsPerInch)], 255) << x;
        }
    }
    page.GrayLine(kRamp.y + kRamp.h / 2, kDotsPerInch, row.data(), kWidthPixels);
    for (int i = 0; i < kRampSteps; ++i)
        EXPECT_EQ(row[static_cast<size_t>((kRamp.x + (i + 0.5) * kRamp.w / kRampSteps) * kDotsPerInch)], RampValue(i));
    std::vector<uint8_t> rgb(3 * static_cast<size_t>(kWidthPixels));
    page.RgbLine(kPatchTop + kPatchHeight / 2, kDotsPerInch, rgb.data(), kWidthPixels);
    for (int i = 0; i < kPatchCount; ++i) {
        size_t x = static_cast<size_t>((kPatchLeft + i * kPatchPitch + kPatchWidth / 2) * kDotsPerInch);
        EXPECT_EQ(rgb[3 * x], kPatches[i].r);
        EXPECT_EQ(rgb[3 * x + 1], kPatches[i].g);
        EXPECT_EQ(rgb[3 * x + 2], kPatches[i].b);
    }
    // Vertical bars of the coarsest block: black, then white half a pitch on.
    page.GrayLine(kVerticalBarsTop + 0.1, kDotsPerInch, row.data(), kWidthPixels);
    size_t left = static_cast<size_t>(kPairBlockLeft[0] * kDotsPerInch);
    EXPECT_EQ(row[left], 0);
    EXPECT_EQ(row[left + kPairPitchPixels[0] / 2], 255);
    EXPECT_EQ(row[left + kPairPitchPixels[0]], 0);
}

}  // namespace
