// Start and stop of a scan, the geometry per model, mode and resolution, the
// ring's capacity, the one-second tick and the unit conversion.
#include <gtest/gtest.h>

#include "platform/kernel/clock.h"
#include "platform/kernel/memory.h"
#include "platform/progress_sink.h"
#include "platform/user/user.h"
#include "source/scanner/card_ports.h"
#include "source/scanner/irq_handlers.h"
#include "source/scanner/line_ring.h"
#include "source/scanner/scan_control.h"
#include "tests/scanner/scanner_fixture.h"

namespace {

using Lines = std::vector<std::string>;

class ScanControlTest : public ScannerTest {
protected:
    void SetUp() override {
        ScannerTest::SetUp();
        // A busy wait on a manual clock would never end if the clock stood still, so the clock
        // gets a step here.
        plat::SetManualClockStep(1);  // the settling second is a busy wait
        ScanSettingsRecord& s = ds().ScanSettings;
        s.Type = 1;
        s.Mode[1] = ModeGray;
        s.Irq = 5;
        s.Port = 0x100;
        s.XResolution = s.YResolution = 200;
        s.Right = 413;
        s.Height = 200;
    }
    void TearDown() override {
        // This also runs after tests that stopped their scan themselves or never got one started,
        // so StopScan has to cope with having nothing to undo.
        StopScan();
        plat::SetProgressSink(nullptr);
        ScannerTest::TearDown();
    }
};

TEST_F(ScanControlTest, StartAndStopTouchThePortsInTheirOrder) {
    plat::InterruptProc owner = plat::DosGetVector(0x0D);
    plat::StartPortTrace();
    ASSERT_EQ(StartScan(), 0);
    Lines start = plat::FormatPortTrace(plat::StopPortTrace());
    // FBh masks IRQ 5 (bit 5) and DBh opens it. The 02h sent to 102h is the control byte without
    // its 90h bits, leaving just the IRQ code. The full 92h goes out last, once resolution and
    // brightness are set.
    EXPECT_EQ(start, (Lines{
                         // acknowledge handler hooked; quiesce
                         "out 20 20", "in 21", "out 21 FB", "out 102 02", "in 102", "in 103",
                         // resolution codes
                         "out 100 77", "out 101 77",
                         // start: end-of-interrupt, unmask, brightness, control
                         "out 20 20", "in 21", "out 21 DB", "out 103 00", "out 102 92",
                         // settle and rehook touch no port
                     }));
    EXPECT_EQ(plat::DosGetVector(0x0D), &CaptureHandler);
    // Two handlers were hooked in turn, first the acknowledging one and then the capturing one,
    // yet the saved vector must still be the owner's. Had the second hook saved AckHandler,
    // StopScan would put that back instead.
    EXPECT_EQ(ds().SavedVector, owner);
    EXPECT_GE(plat::PeekTickCount(), 1000u);

    plat::StartPortTrace();
    StopScan();
    EXPECT_EQ(plat::FormatPortTrace(plat::StopPortTrace()),
              (Lines{"out 20 20", "in 21", "out 21 FB", "out 102 02", "in 102", "in 103"}));
    EXPECT_EQ(plat::DosGetVector(0x0D), owner);
    EXPECT_EQ(ds().SavedVector, nullptr);
    EXPECT_EQ(ds().LineRing.Handle, nullptr);
}

TEST_F(ScanControlTest, HourglassWhileTheCardIsProgrammedAndStopped) {
    plat::HCURSOR before = plat::GetCursor();
    std::vector<int> shapes;
    plat::SetCursorObserver([&](plat::HCURSOR cursor) { shapes.push_back(cursor ? cursor->shape : 0); });
    ASSERT_EQ(StartScan(), 0);
    EXPECT_EQ(plat::GetCursor(), before);
    StopScan();
    EXPECT_EQ(plat::GetCursor(), before);
    // The observer holds a reference to the local shapes, so it must go before the test returns:
    // StopScan in TearDown may set the cursor again.
    plat::SetCursorObserver(nullptr);
    int previous = before ? before->shape : 0;
    EXPECT_EQ(shapes, (std::vector<int>{plat::IDC_WAIT, previous, plat::IDC_WAIT, previous}));
}

struct GeometryCase {
    const char* name;
    int16_t type, mode, xres, yres;
    // Lineart packs eight pixels into a byte and rounds up, so 826 pixels take 104 bytes. Colour
    // takes three bytes a pixel, so 1,239 pixels take 3,717.
    uint16_t bytesPerLine;
    int16_t linesWanted;
    // xScale is the requested resolution divided by the captured one, less one: colour400 gray 300
    // captures 413 pixels, 100 to the inch, so 300 / 100 - 1 = 2. yDoubling is 1 where half the
    // requested lines are captured: 600 dpi over 2 inches wants 600 lines, not 1,200.
    uint16_t xScale, yDoubling;
    uint8_t xCode, yCode, control;
};

TEST_F(ScanControlTest, GeometryOfEveryModelModeAndResolution) {
    // Right 413 (4.13 in), Height 200 (2 in), IRQ 5 (code 2).
    const GeometryCase cases[] = {
        {"colour800 colour 300", 0, ModeColor, 300, 300, 3717, 600, 0, 0, 0x11, 0x11, 0xB2},
        {"colour800 colour 600", 0, ModeColor, 600, 600, 3717, 600, 1, 1, 0x11, 0x11, 0xB2},
        {"colour800 gray 200", 0, ModeGray, 200, 200, 826, 400, 0, 0, 0x55, 0x55, 0xBA},
        {"colour800 lineart 200", 0, ModeLineart, 200, 200, 104, 400, 0, 0, 0x55, 0x55, 0xFA},
        {"colour800 colour 800x400", 0, ModeColor, 800, 400, 4956, 800, 1, 0, 0x00, 0x00, 0xB2},
        {"colour400 gray 300", 2, ModeGray, 300, 300, 413, 600, 2, 0, 0x11, 0x11, 0xBA},
        {"colour400 gray 100", 2, ModeGray, 100, 100, 413, 200, 0, 0, 0x11, 0x77, 0xBA},
        {"colour400 colour 800", 2, ModeColor, 800, 800, 1239, 800, 7, 1, 0x11, 0x00, 0xB2},
        {"colour400 mesh 400", 2, ModeMesh, 400, 400, 413, 800, 3, 0, 0x11, 0x00, 0xBA},
        {"colour400 gray 150", 2, ModeGray, 150, 200, 413, 400, 0, 0, 0x11, 0x55, 0xBA},
        {"colour400 ocr gray 200", 2, ModeOcrGray, 200, 200, 826, 400, 0, 0, 0x55, 0x55, 0xB2},
        {"colour400 ocr lineart 300", 2, ModeOcrLineart, 300, 300, 155, 600, 0, 0, 0x11, 0x11, 0xF2},
        {"gray800 gray 200", 1, ModeGray, 200, 200, 826, 400, 0, 0, 0x77, 0x77, 0x92},
        {"gray800 lineart 300", 1, ModeLineart, 300, 300, 155, 600, 0, 0, 0x6D, 0x6D, 0xD2},
        {"gray800 spiral 800", 1, ModeSpiral, 800, 800, 3304, 1600, 0, 0, 0x00, 0x00, 0x92},
        {"gray800 bayer 100", 1, ModeBayer, 100, 100, 413, 200, 0, 0, 0x7F, 0x7F, 0x92},
    };
    for (const GeometryCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScanSettingsRecord& s = ds().ScanSettings;
        s.Type = c.type;
        s.Mode[c.type] = c.mode;
        s.XResolution = c.xres;
        s.YResolution = c.yres;
        plat::StartPortTrace();
        ASSERT_EQ(StartScan(), 0);
        Lines trace = plat::FormatPortTrace(plat::StopPortTrace());
        DataSegment& d = ds();
        EXPECT_EQ(d.BytesPerLine, c.bytesPerLine);
        EXPECT_EQ(d.LinesWanted, c.linesWanted);
        EXPECT_EQ(d.XScaleFactor, c.xScale);
        EXPECT_EQ(d.YDoubling, c.yDoubling);
        EXPECT_EQ(d.ControlByte, c.control);
        char x[16], y[16], run[16];
        std::snprintf(x, sizeof x, "out 100 %02X", c.xCode);
        std::snprintf(y, sizeof y, "out 101 %02X", c.yCode);
        std::snprintf(run, sizeof run, "out 102 %02X", c.control);
        // Six accesses to quiesce, two resolution codes and five to start make 13. This has to be
        // an ASSERT, because the fixed indexes 6, 7 and 12 would read past the end of a shorter
        // trace.
        ASSERT_EQ(trace.size(), 13u);
        EXPECT_EQ(trace[6], x);
        EXPECT_EQ(trace[7], y);
        EXPECT_EQ(trace[12], run);
        StopScan();
    }
}

TEST_F(ScanControlTest, RingCapacityAt65534And65535Bytes) {
    const struct {
        uint16_t bytes;
        int16_t lines;
        uint16_t capacity;
    } cases[] = {
        {2, 32767, 32767},  // 65,534 bytes: all lines
        {3304, 19, 19},     // 62,776
        {3304, 20, 19},     // 66,080: 65,535 / 3,304
        {17, 3855, 3855},   // exactly 65,535: by division
        {4956, 400, 13},
        {1, 100, 100},
    };
    // The size has to be worked out in more than 16 bits: 20 lines of 3,304 bytes are 66,080,
    // which would wrap to 544 and seem to fit.
    for (const auto& c : cases) EXPECT_EQ(RingCapacityFor(c.bytes, c.lines), c.capacity) << c.bytes << " x " << c.lines;

    // Through a scan: 2 bytes a line, 32,767 lines.
    ScanSettingsRecord& s = ds().ScanSettings;
    // One hundredth of an inch at 200 dpi is 2 pixels, one byte each in gray. A height of 327.67
    // inches at 100 dpi gives the 32,767 lines.
    s.Right = 1;
    s.XResolution = 200;
    s.YResolution = 100;
    s.Height = 32767;
    ASSERT_EQ(StartScan(), 0);
    EXPECT_EQ(ds().BytesPerLine, 2);
    EXPECT_EQ(ds().LineRing.Capacity, 32767);
    EXPECT_EQ(plat::GlobalSize(ds().LineRing.Handle), 65534u);
    StopScan();
    s.XResolution = 300;  // 3 bytes a line
    s.Height = 21845;
    ASSERT_EQ(StartScan(), 0);
    EXPECT_EQ(ds().LineRing.Capacity, 21845);
    EXPECT_EQ(plat::GlobalSize(ds().LineRing.Handle), 65535u);
    EXPECT_EQ(ds().LineRing.WriteLeft, 21845);
    EXPECT_EQ(ds().LineRing.ReadLeft, 21845);
}

TEST_F(ScanControlTest, NoRingMeansNoScanAndNothingTouched) {
    plat::InterruptProc owner = plat::DosGetVector(0x0D);
    size_t blocks = plat::GlobalBlocksInUse();
    plat::FailGlobalAllocAt(1);
    plat::StartPortTrace();
    EXPECT_EQ(StartScan(), -1);
    // The ring is allocated before the first port access, the hook and the timer, so a failed
    // allocation leaves nothing to roll back. Keep that order in StartScan.
    EXPECT_TRUE(plat::StopPortTrace().empty());
    plat::FailGlobalAllocAt(0);
    EXPECT_EQ(plat::DosGetVector(0x0D), owner);
    EXPECT_EQ(ds().SavedVector, nullptr);
    EXPECT_EQ(ds().LineRing.Handle, nullptr);
    EXPECT_EQ(ds().ScanTimerId, 0u);
    EXPECT_EQ(plat::GlobalBlocksInUse(), blocks);
    StopScan();  // still safe
    EXPECT_EQ(plat::DosGetVector(0x0D), owner);
}

TEST_F(ScanControlTest, LinesPendingUntilAllReceivedAndTaken) {
    DataSegment& d = ds();
    d.LinesWanted = 3;
    const struct {
        uint16_t received, taken;
        bool pending;
    } cases[] = {{0, 0, true}, {3, 2, true}, {2, 3, true}, {3, 3, false}, {4, 3, true}};
    // Both counters must equal LinesWanted exactly. It is a test for inequality, not for
    // less-than, so 4 received of 3 still counts as pending.
    for (const auto& c : cases) {
        d.LinesReceived = c.received;
        d.LinesTaken = c.taken;
        EXPECT_EQ(ScanLinesPending(), c.pending) << c.received << "/" << c.taken;
    }
}

// The tick on the manual clock, through the scan's own timer.
class TickTest : public ScanControlTest {
protected:
    struct Event {
        std::string text;
        int percent;
        bool operator==(const Event&) const = default;
    };
    std::vector<std::vector<Event>> ticks_;  // what each tick showed

    void Request(int16_t type, int16_t warmUp, int16_t timeOut) {
        ScanSettingsRecord& s = ds().ScanSettings;
        s.Type = type;
        s.Mode[type] = ModeGray;
        s.WarmUp = warmUp;
        s.TimeOut = timeOut;
        // RequestScan loads the countdowns from the settings, so those are filled in first. The
        // sink is installed after the two resets to keep them out of ticks_.
        RequestScan();
        plat::ReportStatusText("");
        plat::ReportProgress(0);
        plat::SetProgressSink([this](const std::string& text, int percent) {
            // A report made before the first tick would open a group of its own and shift the
            // indexes the tests use, so those indexes also show that StartScan reports nothing.
            if (ticks_.empty()) ticks_.emplace_back();
            ticks_.back().push_back(Event{text, percent});
        });
        ASSERT_EQ(StartScan(), 0);
        // The settling wait is over. From here only AdvanceClock moves the clock, so one pass of
        // TickUntilEnd is one second and one timer message.
        plat::SetManualClockStep(0);
    }
    // Runs ticks until the scan ends (at most `limit`); the number of ticks.
    int TickUntilEnd(int limit) {
        for (int tick = 1; tick <= limit; ++tick) {
            ticks_.emplace_back();
            plat::AdvanceClock(1000);
            plat::MSG msg;
            int timers = 0;
            while (plat::PeekMessage(&msg, nullptr, 0, 0, plat::PM_REMOVE)) {
                timers += msg.message == plat::WM_TIMER;
                plat::DispatchMessage(&msg);
            }
            EXPECT_EQ(timers, 1) << "tick " << tick;
            if (!ds().Scanning) return tick;
        }
        return -1;
    }
};

TEST_F(TickTest, WarmUp15TimeOut60EndsAtTick74) {
    Request(0, 15, 60);
    // Tick 15 ends the warm-up and also counts the first second of the time-out, so the total is
    // 15 + 60 - 1 = 74.
    EXPECT_EQ(TickUntilEnd(100), 74);
    // Text and percentage are reported separately, each along with the other's current value: the
    // caption appears at 0, then 1/15 gives 6 with the fraction dropped.
    EXPECT_EQ(ticks_[0], (std::vector<Event>{{"Warm up...", 0}, {"Warm up...", 6}}));
    EXPECT_EQ(ticks_[13], (std::vector<Event>{{"Warm up...", 93}}));
    EXPECT_EQ(ticks_[14], (std::vector<Event>{
                              {"Warm up...", 100}, {"", 100}, {"", 0}, {"Time out...", 0}, {"Time out...", 1}}));
    EXPECT_EQ(ticks_[15], (std::vector<Event>{{"Time out...", 3}}));
    EXPECT_EQ(ticks_[73], (std::vector<Event>{{"Time out...", 100}, {"", 100}, {"", 0}}));
    EXPECT_EQ(ds().TimedOut, 1);
    EXPECT_EQ(ds().TimeOutLeft, -1);
    EXPECT_EQ(ds().WarmUpLeft, -1);
}

TEST_F(TickTest, GrayModelSkipsTheWarmUpAndEndsAtTick60) {
    Request(1, 15, 60);
    EXPECT_EQ(TickUntilEnd(100), 60);
    EXPECT_EQ(ticks_[0], (std::vector<Event>{{"Time out...", 0}, {"Time out...", 1}}));
    EXPECT_EQ(ds().TimedOut, 1);
}

TEST_F(TickTest, TimeOutZeroEndsAtTheFirstTick) {
    Request(0, 15, 0);
    // While the first line is still awaited, a zero time-out does not sit out the warm-up: the
    // first warm-up step is shown and the scan ends in the same tick.
    EXPECT_EQ(TickUntilEnd(100), 1);
    EXPECT_EQ(ticks_[0], (std::vector<Event>{{"Warm up...", 0}, {"Warm up...", 6}, {"", 6}, {"", 0}}));
    EXPECT_EQ(ds().TimedOut, 1);
}

TEST_F(TickTest, TimeOutZeroAfterALineEndsAtTheFirstTickAfterTheWarmUp) {
    Request(2, 15, 0);
    // The pipeline read a line: nothing shown any more, the time-out reloaded.
    ds().WaitingForFirstLine = 0;
    // Unlike the case before, the time-out now waits for the warm-up: ticks 1 to 14 leave this 1
    // alone and tick 15 uses it up.
    ds().TimeOutLeft = 1;
    EXPECT_EQ(TickUntilEnd(100), 15);  // the tick that ends the warm-up runs the time-out too
    for (const auto& tick : ticks_) EXPECT_TRUE(tick.empty());
    EXPECT_EQ(ds().WarmUpLeft, 0);
    EXPECT_EQ(ds().TimedOut, 1);
}

TEST_F(TickTest, NoTickWithoutScanningAndNoneAfterStop) {
    Request(1, 0, 60);
    ds().Scanning = 0;
    ticks_.emplace_back();
    // Called directly, the tick must see Scanning at 0 and return without counting, so all 60
    // seconds remain.
    ScanTimerTick();
    EXPECT_EQ(ds().TimeOutLeft, 60);
    ds().Scanning = 1;
    StopScan();
    plat::AdvanceClock(5000);
    plat::MSG msg;
    EXPECT_FALSE(plat::PeekMessage(&msg, nullptr, 0, 0, plat::PM_REMOVE));
    EXPECT_EQ(ds().ScanTimerId, 0u);
}

TEST_F(ScanControlTest, WithTheDialogTheTickIsItsTimerOne) {
    plat::HWND dialog = plat::CreateWindowCore("#32770", "Scan", 0, nullptr, 0, nullptr);
    ds().ScanDialog = dialog;
    ASSERT_EQ(StartScan(), 0);
    plat::SetManualClockStep(0);
    plat::AdvanceClock(1000);
    plat::MSG msg;
    ASSERT_TRUE(plat::PeekMessage(&msg, nullptr, 0, 0, plat::PM_REMOVE));
    EXPECT_EQ(msg.message, plat::WM_TIMER);
    EXPECT_EQ(msg.hwnd, dialog);
    EXPECT_EQ(msg.wParam, 1u);
    StopScan();
    plat::AdvanceClock(1000);
    EXPECT_FALSE(plat::PeekMessage(&msg, nullptr, 0, 0, plat::PM_REMOVE));
    // Cleared before the window is destroyed, so that StopScan in TearDown does not find a dead
    // dialog.
    ds().ScanDialog = nullptr;
    plat::DestroyWindow(dialog);
}

TEST_F(ScannerTest, InchUnitsConvertOnceAndComeBackRounded) {
    ScanSettingsRecord& s = ds().ScanSettings;
    s.UseInch = 0;
    s.Width = 1000;
    s.Height = 1000;
    ToInchUnits();
    ToInchUnits();  // nested: converts once
    // The factor is 2.54: 1000 / 2.54 = 393.7, rounded to 394. A second conversion would have
    // given 155.
    EXPECT_EQ(s.Width, 394);
    EXPECT_EQ(s.Height, 394);
    FromInchUnits();
    FromInchUnits();
    // The way back is 394 * 2.54 = 1000.76, rounded to 1001, so a round trip can shift a value by
    // one. The second call must leave it alone.
    EXPECT_EQ(s.Width, 1001);
    EXPECT_EQ(s.Height, 1001);
    s.UseInch = 1;
    ToInchUnits();
    EXPECT_EQ(s.Width, 1001);
    EXPECT_EQ(ds().UnitsConverted, 0);
}

}  // namespace
