// The resident driver on interrupt 7Fh with its hand scanner and the ET4000
// screen, on the manual clock: the lines due as the hand moves, what each
// line puts into the caller's buffer and onto the screen per mode, and the
// call trace.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>

#include <vector>

#include "devices/et4000_screen.h"
#include "devices/page_source.h"
#include "devices/resident_driver.h"
#include "platform/dos/interrupts.h"
#include "platform/dos/video.h"
#include "platform/kernel/clock.h"
#include "tests/common/fixtures.h"

namespace {

class ResidentDriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::UseManualClock(0, 0);
        plat::ResetVideoBios();
        // 4.13 x 1 inch at 100 dpi: red left of 2.06 inches, white right of it.
        QImage image(413, 100, QImage::Format_RGB888);
        image.setDotsPerMeterX(3937);
        image.setDotsPerMeterY(3937);
        image.fill(Qt::white);
        QPainter(&image).fillRect(0, 0, 206, 100, QColor(255, 0, 0));
        std::string path = dir_.File("page.png");
        image.save(QString::fromStdString(path));
        ASSERT_TRUE(page_.Load(path));
        screen_.Attach();
        driver_.Install();
        buffer_.assign(3 * 4 * 413, 0xAA);
        far_ = plat::MakeFarAddress(buffer_.data(), buffer_.size());
    }
    void TearDown() override {
        plat::ReleaseFarAddress(buffer_.data());
        driver_.Uninstall();
        screen_.Detach();
        plat::ResetVideoBios();
        plat::UseRealClock();
    }

    uint16_t Call(uint8_t function, uint8_t al = 0) {
        regs_.SetAh(function);
        regs_.SetAl(al);
        EXPECT_TRUE(plat::Int86(0x7F, regs_));
        return regs_.ax;
    }
    // Functions 0 to 7 as scantest calls them, for one set of answers.
    void Prepare(uint8_t code, uint8_t colour, uint8_t lineArt, uint8_t single, uint8_t irqCode, uint16_t width,
                 uint8_t mode, uint16_t colours = 256) {
        regs_.bx = colours;
        regs_.cx = far_.segment;
        regs_.dx = far_.offset;
        Call(0);
        Call(1, code);
        Call(2, code);
        Call(3, colour);
        Call(4, lineArt);
        regs_.cx = width;
        Call(5, irqCode);
        Call(10, single);
        regs_.ax = 0x0038;
        plat::Int86(0x10, regs_);
        Call(6, mode);
        Call(7);
    }
    int TakeAll() {
        int n = 0;
        while (Call(8) == 1) {
            Call(9);
            ++n;
        }
        return n;
    }

    TempDir dir_;
    dev::PageSource page_;
    dev::Et4000Screen screen_;
    dev::ResidentDriver driver_{page_, &screen_};
    std::vector<uint8_t> buffer_;
    plat::FarAddress far_;
    plat::Registers regs_;
};

TEST_F(ResidentDriverTest, LinesComeAsTheHandMovesAndStopAtThePageEnd) {
    driver_.Setup({dev::HandScannerModel::Color, 5, 1.0});
    Prepare(5, 1, 0, 0, 2, 1024, 2);  // colour scanner 300 dpi, IRQ 5
    EXPECT_EQ(driver_.settings().lineWidth, 1024);
    EXPECT_EQ(Call(8), 0);  // the hand has not moved yet
    plat::AdvanceClock(100);  // 0.1 inch: 30 lines at 300 dpi
    EXPECT_EQ(TakeAll(), 30);
    plat::AdvanceClock(2000);  // far past the page's one inch
    EXPECT_EQ(TakeAll(), 270);
    EXPECT_EQ(driver_.linesTaken(), 300);

    // Function 0 stops the scanner; function 7 sets the hand at the top again.
    regs_.bx = 256;
    Call(0);
    plat::AdvanceClock(100);
    EXPECT_EQ(Call(8), 0);
    Call(7);
    plat::AdvanceClock(10);
    EXPECT_EQ(TakeAll(), 3);
}

TEST_F(ResidentDriverTest, NoLinesOnAnotherIrq) {
    driver_.Setup({dev::HandScannerModel::Color, 5, 1.0});
    Prepare(5, 1, 0, 0, 3, 1024, 2);  // IRQ 7
    plat::AdvanceClock(500);
    EXPECT_EQ(Call(8), 0);
    Call(9);  // asked anyway: nothing happens
    EXPECT_EQ(driver_.linesTaken(), 0);
    EXPECT_EQ(buffer_[0], 0xAA);
}

// Per mode: the bytes the caller's buffer gets and the screen indexes, at a
// red pixel (x 100) and a white one (x 300), for the colour scanner at 100 dpi.
TEST_F(ResidentDriverTest, EachModeFillsTheBufferAndDrawsItsIndexes) {
    struct Case {
        const char* name;
        uint8_t lineArt, single, mode;
        uint16_t colours;
        std::vector<uint8_t> bufferAtRed, bufferAtWhite;  // bytes for pixel 100 and 300
        uint8_t indexRed, indexWhite;
    };
    const Case cases[] = {
        {"colour", 0, 0, 2, 256, {255, 0, 0}, {255, 255, 255}, 0xE0, 0xFF},
        {"gray", 0, 1, 0, 256, {76}, {255}, 76, 255},
        {"gray, 16 colours", 0, 1, 0, 16, {76}, {255}, 4, 15},
        {"line art", 1, 1, 1, 256, {0x00}, {0xFF}, 0, 255},
    };
    driver_.Setup({dev::HandScannerModel::Color, 5, 1.0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Prepare(1, 1, c.lineArt, c.single, 2, 413, c.mode, c.colours);
        plat::AdvanceClock(20);  // two lines at 100 dpi
        EXPECT_EQ(TakeAll(), 2);
        size_t per = c.bufferAtRed.size();
        size_t red = c.lineArt ? 100 / 8 : 100 * per, white = c.lineArt ? 300 / 8 : 300 * per;
        EXPECT_EQ(std::vector<uint8_t>(buffer_.begin() + red, buffer_.begin() + red + per), c.bufferAtRed);
        EXPECT_EQ(std::vector<uint8_t>(buffer_.begin() + white, buffer_.begin() + white + per), c.bufferAtWhite);
        for (int row : {0, 1}) {
            EXPECT_EQ(screen_.Pixel(100, row), c.indexRed);
            EXPECT_EQ(screen_.Pixel(300, row), c.indexWhite);
            EXPECT_EQ(screen_.Pixel(413, row), 0);  // beyond the line's width
        }
        EXPECT_EQ(screen_.Pixel(100, 2), 0);  // mode 38h began with a clear screen
    }
}

TEST_F(ResidentDriverTest, AGrayScannerReadsCodesItsOwnWayAndSendsOneChannel) {
    driver_.Setup({dev::HandScannerModel::Gray, 5, 1.0});
    Prepare(1, 0, 0, 0, 2, 826, 0);  // gray scanner 200 dpi
    EXPECT_EQ(driver_.DotsPerInch(1), 200);
    plat::AdvanceClock(100);
    EXPECT_EQ(TakeAll(), 20);
    EXPECT_EQ(buffer_[411], 76);   // 2.055 inches: still red
    EXPECT_EQ(buffer_[413], 255);  // 2.065 inches: white
    // Told it is a colour scanner in colour mode, the gray bytes land in the
    // colour triplets: the wrong picture real hardware would give.
    Prepare(3, 1, 0, 0, 2, 413, 2);
    plat::AdvanceClock(10);
    EXPECT_EQ(TakeAll(), 4);  // the gray scanner reads code 3 as 400 dpi
    EXPECT_EQ((std::vector<uint8_t>(buffer_.begin(), buffer_.begin() + 3)), (std::vector<uint8_t>{76, 76, 76}));
}

TEST_F(ResidentDriverTest, TheScreenStartsAtTheTopAgainAfterItsLastRow) {
    driver_.Setup({dev::HandScannerModel::Gray, 5, 2.0});
    // A page longer than the screen: 8 inches at 100 dpi.
    QImage tall(413, 800, QImage::Format_RGB888);
    tall.setDotsPerMeterX(3937);
    tall.setDotsPerMeterY(3937);
    tall.fill(Qt::white);
    QPainter(&tall).fillRect(0, 780, 413, 20, Qt::black);
    tall.save(QString::fromStdString(dir_.File("tall.png")));
    ASSERT_TRUE(page_.Load(dir_.File("tall.png")));
    Prepare(0, 0, 0, 0, 2, 413, 0);  // gray scanner 100 dpi
    plat::AdvanceClock(5000);
    EXPECT_EQ(TakeAll(), 800);
    EXPECT_EQ(screen_.Pixel(10, 11), 255);   // line 779
    EXPECT_EQ(screen_.Pixel(10, 12), 0);     // line 780, black, on row 12
    EXPECT_EQ(screen_.Pixel(10, 31), 0);     // line 799
    EXPECT_EQ(screen_.Pixel(10, 32), 255);   // line 32, from the first round
}

TEST_F(ResidentDriverTest, TraceOfCalls) {
    driver_.Setup({dev::HandScannerModel::Color, 5, 1.0});
    driver_.ClearTrace();
    Prepare(5, 1, 0, 0, 2, 1239, 2);
    EXPECT_EQ(driver_.settings().lineWidth, 1239);  // no more than the buffer holds, but wider than the screen
    Call(8);
    Call(8);
    Call(8);
    const auto& trace = driver_.trace();
    ASSERT_EQ(trace.size(), 10u);
    std::vector<int> functions;
    for (const auto& c : trace) functions.push_back(c.function);
    EXPECT_EQ(functions, (std::vector<int>{0, 1, 2, 3, 4, 5, 10, 6, 7, 8}));
    EXPECT_EQ(trace[0].bx, 256);
    EXPECT_EQ(trace[0].cx, far_.segment);
    EXPECT_EQ(trace[1].al, 5);
    EXPECT_EQ(trace[5].cx, 1239);
    EXPECT_EQ(trace[9].result, 0);
    EXPECT_EQ(trace[9].count, 3u);  // repeats are counted, not listed
    regs_.cx = 60000;
    Call(5, 2);
    EXPECT_EQ(driver_.settings().lineWidth, dev::DRIVER_MAX_PIXELS);
}

}  // namespace
