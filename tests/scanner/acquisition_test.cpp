// Whole scans on the simulated card through the interrupt thread: on the
// manual clock (deterministic), and on the real clock at a line rate far
// above a hand's while a reader drains the ring (run under ThreadSanitizer).
#include <gtest/gtest.h>

#include <QImage>

#include <chrono>
#include <thread>

#include "devices/test_chart.h"
#include "platform/kernel/clock.h"
#include "source/scanner/line_ring.h"
#include "source/scanner/scan_control.h"
#include "tests/common/card_fixture.h"
#include "tests/scanner/scanner_fixture.h"

namespace {

class AcquisitionTest : public ScannerTest {
protected:
    CardOnBus bus_;
    void SetUp() override {
        ScannerTest::SetUp();
        ScanSettingsRecord& s = ds().ScanSettings;
        s.Type = dev::kGray800;
        s.Mode[1] = ModeGray;
        s.Irq = 5;
        s.Port = 0x100;
        s.XResolution = s.YResolution = 200;
        s.Right = 413;
    }
    void TearDown() override {
        StopScan();
        bus_.Unplug();
        plat::UseManualClock(0, 0);
        ScannerTest::TearDown();
    }
    // Takes every line in the ring, in order.
    std::vector<std::vector<uint8_t>> Drain() {
        std::vector<std::vector<uint8_t>> lines;
        while (uint16_t n = RingReadable(16)) {
            for (uint16_t i = 0; i < n; ++i) {
                lines.emplace_back(RingReadLine(), RingReadLine() + ds().BytesPerLine);
                RingAdvanceRead();
            }
        }
        return lines;
    }
};

TEST_F(AcquisitionTest, ScanOfTheChartArrivesLineByLineInOrder) {
    ds().ScanSettings.Height = 100;  // 200 lines
    ASSERT_TRUE(bus_.Plug({0x100, 5, dev::kGray800}, {2.0, 1.5, -1}));
    plat::SetManualClockStep(1);
    ASSERT_EQ(StartScan(), 0);
    plat::SetManualClockStep(0);
    std::vector<std::vector<uint8_t>> lines;
    for (int ms = 0; ms < 1000 && ScanLinesPending(); ++ms) {
        plat::AdvanceClock(1);  // 400 lines a second: a line every 2.5 ms
        ASSERT_TRUE(plat::WaitForInterruptsIdle());
        for (auto& line : Drain()) lines.push_back(std::move(line));
    }
    ASSERT_EQ(lines.size(), 200u);
    EXPECT_FALSE(ScanLinesPending());
    for (size_t k = 0; k < lines.size(); ++k) {
        std::vector<uint8_t> expected = bus_.card->ExpectedLine(static_cast<int>(k));
        expected.resize(ds().BytesPerLine);
        ASSERT_EQ(lines[k], expected) << "line " << k;
    }
    // The gray ramp at 0.75 in: line 150, each step 0.25 in wide.
    using namespace dev::chart;
    for (int i = 0; i < kRampSteps; ++i) EXPECT_EQ(lines[150][static_cast<size_t>((i + 0.5) * 50)], RampValue(i));
    EXPECT_EQ(bus_.card->Status().overruns, 0u);

    // One more line: the handler masks the line instead of taking it.
    plat::AdvanceClock(3);
    ASSERT_TRUE(plat::WaitForInterruptsIdle());
    EXPECT_EQ(ds().LinesReceived, 200);
    EXPECT_EQ(plat::inp(0x21) & 0x20, 0x20);
    EXPECT_EQ(plat::inp(0x102) & 0x01, 0x01) << "that line is not acknowledged";
}

TEST_F(AcquisitionTest, LinesOfTheSettlingSecondAreDropped) {
    ds().ScanSettings.Height = 10;  // 20 lines
    ASSERT_TRUE(bus_.Plug({0x100, 5, dev::kGray800}, {2.0, 0.0, -1}));
    plat::SetManualClockStep(1);
    ASSERT_EQ(StartScan(), 0);
    plat::SetManualClockStep(0);
    ASSERT_TRUE(plat::WaitForInterruptsIdle());
    dev::CardStatus settled = bus_.card->Status();
    EXPECT_GT(settled.linesReleased, 300u);  // about 400 in the second, released by AckHandler
    EXPECT_EQ(ds().LinesReceived, 0);
    plat::AdvanceClock(5);  // two more lines of the hand
    ASSERT_TRUE(plat::WaitForInterruptsIdle());
    auto lines = Drain();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(bus_.card->Status().linesUnread, settled.linesReleased) << "none but the settling lines skipped";
    const int first = static_cast<int>(bus_.card->Status().linesLatched) - 2;
    EXPECT_EQ(first, static_cast<int>(settled.linesLatched)) << "the capture takes the next lines in turn";
    for (int i = 0; i < 2; ++i) {
        std::vector<uint8_t> expected = bus_.card->ExpectedLine(first + i);
        expected.resize(ds().BytesPerLine);
        EXPECT_EQ(lines[i], expected) << i;
    }
}

// The handler is kept from running (its line masked) while the hand moves on.
// A strict card overwrites the unreleased line: once the handler runs it gets
// only the last line that came, the others counted as overruns. Without the
// strict rule the lines wait for their turn and the scan gets them all.
TEST_F(AcquisitionTest, AHeldOffHandlerLosesLinesOnlyOnAStrictCard) {
    for (bool strict : {true, false}) {
        SCOPED_TRACE(strict ? "strict" : "with the hand's give");
        ds().ScanSettings.Height = 10;  // 20 lines
        ASSERT_TRUE(bus_.Plug({0x100, 5, dev::kGray800}, {2.0, 1.5, -1}));
        bus_.card->SetStrict(strict);
        plat::SetManualClockStep(1);
        ASSERT_EQ(StartScan(), 0);
        plat::SetManualClockStep(0);
        plat::outp(0x21, static_cast<uint8_t>(plat::inp(0x21) | 0x20));  // the handler cannot run
        plat::AdvanceClock(600);  // the hand has moved about 0.1 inch: some 40 lines due
        dev::CardStatus held = bus_.card->Status();
        EXPECT_EQ(ds().LinesReceived, 0);
        plat::outp(0x21, static_cast<uint8_t>(plat::inp(0x21) & ~0x20));
        ASSERT_TRUE(plat::WaitForInterruptsIdle());
        plat::AdvanceClock(0);  // the card looks again: the lines due come in their turn
        ASSERT_TRUE(plat::WaitForInterruptsIdle());
        auto lines = Drain();
        dev::CardStatus st = bus_.card->Status();
        if (strict) {
            EXPECT_GT(held.linesLatched, 30u);
            EXPECT_EQ(held.overruns, held.linesLatched - 1);
            ASSERT_EQ(lines.size(), 1u);
            std::vector<uint8_t> expected = bus_.card->ExpectedLine(static_cast<int>(held.linesLatched - 1));
            expected.resize(ds().BytesPerLine);
            EXPECT_EQ(lines[0], expected) << "only the last line that came";
        } else {
            EXPECT_EQ(held.linesLatched, 1u) << "the others wait";
            EXPECT_EQ(st.overruns, 0u);
            ASSERT_EQ(lines.size(), 20u);
            for (size_t k = 0; k < lines.size(); ++k) {
                std::vector<uint8_t> expected = bus_.card->ExpectedLine(static_cast<int>(k));
                expected.resize(ds().BytesPerLine);
                ASSERT_EQ(lines[k], expected) << "line " << k;
            }
        }
        StopScan();
        bus_.Unplug();
    }
}

TEST_F(AcquisitionTest, WrongIrqJumperGivesNoLinesAndTheTickTimesOut) {
    ds().ScanSettings.Height = 10;
    ds().ScanSettings.TimeOut = 3;
    ASSERT_TRUE(bus_.Plug({0x100, 7, dev::kGray800}, {2.0, 0.0, -1}));
    RequestScan();
    plat::SetManualClockStep(1);
    ASSERT_EQ(StartScan(), 0);
    plat::SetManualClockStep(0);
    for (int tick = 0; tick < 10 && ds().Scanning; ++tick) {
        plat::AdvanceClock(1000);
        plat::MSG msg;
        while (plat::PeekMessage(&msg, nullptr, 0, 0, plat::PM_REMOVE)) plat::DispatchMessage(&msg);
    }
    ASSERT_TRUE(plat::WaitForInterruptsIdle());
    EXPECT_EQ(ds().TimedOut, 1);
    EXPECT_EQ(ds().LinesReceived, 0);
    EXPECT_GT(bus_.card->Status().linesLatched, 0u) << "the card ran, on IRQ 7";
}

// A narrow page whose row r carries r in its first two bytes and
// (3r + x) mod 256 after, 800 dpi; the sensor sees white beyond it. Every
// line read can so be checked whole and in order.
constexpr int kPageWidth = 64;
std::string NumberedPage(const TempDir& dir, int rows) {
    QImage image(kPageWidth, rows, QImage::Format_RGB888);
    for (int r = 0; r < rows; ++r) {
        uint8_t* p = image.scanLine(r);
        for (int x = 0; x < kPageWidth; ++x) {
            uint8_t v = x == 0 ? static_cast<uint8_t>(r & 0xFF)
                        : x == 1 ? static_cast<uint8_t>(r >> 8)
                                 : static_cast<uint8_t>(3 * r + x);
            p[3 * x] = p[3 * x + 1] = p[3 * x + 2] = v;
        }
    }
    image.setDotsPerMeterX(31496);  // 800 dpi
    image.setDotsPerMeterY(31496);
    std::string path = dir.File("numbered.bmp");  // quick to write and read
    image.save(QString::fromStdString(path));
    return path;
}

TEST_F(AcquisitionTest, FastCardFillsTheRingWhileAReaderDrainsIt) {
    TempDir dir;
    constexpr int kRows = 20000;
    std::string page = NumberedPage(dir, kRows);
    plat::UseRealClock();
    ScanSettingsRecord& s = ds().ScanSettings;
    s.XResolution = s.YResolution = 800;
    s.Right = 100;   // 800 bytes a line
    s.Height = 125;  // 1,000 lines
    // 8 inches a second at 800 lines per inch: 6,400 lines a second, four
    // times a fast hand's; the hand starts once the card has settled.
    ASSERT_TRUE(bus_.Plug({0x100, 5, dev::kGray800}, {8.0, 1.1, -1}, page));
    ASSERT_EQ(StartScan(), 0);
    const uint16_t capacity = ds().LineRing.Capacity;
    ASSERT_EQ(capacity, 65535 / 800);

    // Let the ring fill before reading, until the handler has met a full
    // ring (lines released by the card without being stored).
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (bus_.card->Status().linesReleased < capacity + 3u && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_EQ(ds().LineRing.Count.load(), capacity);
    ASSERT_EQ(ds().LinesReceived, capacity);

    int previous = -1, taken = 0;
    while (ScanLinesPending() && std::chrono::steady_clock::now() < deadline) {
        uint16_t n = RingReadable(8);
        if (n == 0) {
            if (bus_.card->Status().linesLatched >= kRows && plat::WaitForInterruptsIdle(100) && RingReadable(1) == 0)
                break;  // the page is done (a machine far too busy to keep up)
            std::this_thread::yield();
            continue;
        }
        for (uint16_t i = 0; i < n; ++i) {
            const uint8_t* line = RingReadLine();
            int row = line[0] | (line[1] << 8);
            ASSERT_GT(row, previous) << "line " << taken;
            for (int x = 2; x < 800; ++x)
                ASSERT_EQ(line[x], x < kPageWidth ? static_cast<uint8_t>(3 * row + x) : 255)
                    << "line " << taken << " byte " << x;
            previous = row;
            ++taken;
            RingAdvanceRead();
        }
    }
    StopScan();
    EXPECT_EQ(taken, ds().LinesReceived);
    EXPECT_EQ(ds().LinesTaken, taken);
    EXPECT_GE(taken, 2 * capacity) << "the ring was drained and filled again";
    dev::CardStatus st = bus_.card->Status();
    EXPECT_GT(st.linesReleased, static_cast<uint32_t>(taken)) << "some lines met a full ring";
    RecordProperty("lines_taken", taken);
}

}  // namespace
