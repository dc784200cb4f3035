// The three handlers in their situations, and the hooking of the vector.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/pc/interrupts.h"
#include "source/scanner/card_ports.h"
#include "source/scanner/irq_handlers.h"
#include "source/scanner/line_ring.h"
#include "tests/scanner/scanner_fixture.h"

namespace {

using Lines = std::vector<std::string>;

// A card that numbers its lines: every byte of line n is n; the acknowledge
// read with the control write moves on to the next line.
struct NumberingCard {
    uint8_t line = 1;
    // Reading base+3 only arms the release. The next write to base+2 performs and disarms it, so a
    // control write without that read leaves the card on the same line.
    bool acked = false;
    int id = 0;
    // The port handlers capture this, so the object must stay at its address until the destructor
    // detaches them.
    explicit NumberingCard(uint16_t base) {
        plat::PortHandlers h;
        h.read = [this, base](uint16_t port) -> uint8_t {
            if (port == base) return line;
            if (port == base + 3) acked = true;
            return 0;
        };
        h.readString = [this](uint16_t, uint8_t* dst, uint16_t n) { std::memset(dst, line, n); };
        h.write = [this, base](uint16_t port, uint8_t) {
            if (port == base + 2 && acked) {
                ++line;
                acked = false;
            }
        };
        id = plat::AttachPorts(base, 4, std::move(h));
    }
    ~NumberingCard() { plat::DetachPorts(id); }
};

class HandlerTest : public ScannerTest {
protected:
    // LookupIrqRoute has to run before the control byte is built, because its low bits come from
    // IrqRoute.IrqCode: IRQ 5 has code 2 and gives 92h, IRQ 15 gives 97h. A failed ASSERT in here
    // leaves only this helper, not the calling test.
    void Prepare(int16_t irq, uint16_t bytesPerLine, int16_t linesWanted, uint16_t capacity) {
        DataSegment& d = ds();
        d.ScanSettings.Irq = irq;
        LookupIrqRoute(irq);
        SetCardPorts(0x100);
        d.ControlByte = static_cast<uint8_t>(d.IrqRoute.IrqCode | 0x90);
        d.BytesPerLine = bytesPerLine;
        d.LinesWanted = linesWanted;
        d.LinesReceived = 0;
        d.LinesTaken = 0;
        ASSERT_EQ(RingAllocate(capacity), 0);
    }
    void TearDown() override {
        RingRelease();
        ScannerTest::TearDown();
    }
    NumberingCard card_{0x100};
};

TEST_F(HandlerTest, CaptureStoresOneLineAndAcknowledges) {
    Prepare(5, 4, 3, 3);
    // The line's bytes are read before the release, since the release makes the card present the
    // next line. IRQ 5 is on the master controller, so a single end-of-interrupt to 20h is enough.
    EXPECT_EQ(Trace(CaptureHandler), (Lines{"in 102", "insb 100 4", "in 103", "out 102 92", "out 20 20"}));
    const LineRingRecord& ring = ds().LineRing;
    EXPECT_EQ(ds().LinesReceived, 1);
    EXPECT_EQ(ring.Count, 1);
    EXPECT_EQ(ring.WriteLeft, 2);
    EXPECT_EQ(ring.WritePos, ring.Base + 4);
    EXPECT_EQ(std::memcmp(ring.Base, "\1\1\1\1", 4), 0);
}

TEST_F(HandlerTest, RingFullSkipsTheLineButReleasesTheCard) {
    Prepare(5, 4, 10, 2);
    CaptureHandler();
    CaptureHandler();
    // Two captures filled both slots, so the third run shows no insb. The read of 103h and the
    // control write still come, or the card would stay on this line.
    EXPECT_EQ(Trace(CaptureHandler), (Lines{"in 102", "in 103", "out 102 92", "out 20 20"}));
    EXPECT_EQ(ds().LinesReceived, 2);
    EXPECT_EQ(ds().LineRing.Count, 2);
    EXPECT_EQ(ds().LineRing.WriteLeft, 2);  // wrapped after the second line
    EXPECT_EQ(ds().LineRing.WritePos, ds().LineRing.Base);
    EXPECT_EQ(card_.line, 4) << "the skipped line was released all the same";
}

TEST_F(HandlerTest, AfterTheLastWantedLineTheLineIsMaskedAndNothingElse) {
    Prepare(5, 4, 1, 1);
    plat::outp(0x21, 0xDB);  // the scan has the line open
    CaptureHandler();
    // DBh has bits 2 and 5 clear. Setting bit 5 for IRQ 5 gives FBh and leaves bit 2 as it was.
    EXPECT_EQ(Trace(CaptureHandler), (Lines{"in 102", "in 21", "out 21 FB", "out 20 20"}));
    EXPECT_EQ(ds().LinesReceived, 1);
    // The same on the slave: mask at A1h, end-of-interrupt to A0h then 20h.
    RingRelease();
    // With zero lines wanted the very first interrupt is already one too many. F7h has only bit 3
    // clear, which is IRQ 11 on the slave, so masking it gives FFh.
    Prepare(11, 4, 0, 1);
    plat::outp(0xA1, 0xF7);
    EXPECT_EQ(Trace(CaptureHandler), (Lines{"in 102", "in A1", "out A1 FF", "out A0 20", "out 20 20"}));
    EXPECT_EQ(ds().LineRing.Count, 0);
}

TEST_F(HandlerTest, GammaCaptureStoresTranslatedBytes) {
    Prepare(5, 4, 3, 3);
    // The inverted table turns the first line's 1 into 254 (FEh), so bytes stored without
    // translation would fail the comparison.
    for (int i = 0; i < 256; ++i) ds().GammaTable[i] = static_cast<uint8_t>(255 - i);
    GammaCaptureHandler();
    EXPECT_EQ(std::memcmp(ds().LineRing.Base, "\xFE\xFE\xFE\xFE", 4), 0);
    EXPECT_EQ(ds().LinesReceived, 1);
}

TEST_F(HandlerTest, AckHandlerOnlyReleasesTheCard) {
    Prepare(15, 4, 3, 3);
    EXPECT_EQ(Trace(AckHandler), (Lines{"in 102", "in 103", "out 102 97", "out A0 20", "out 20 20"}));
    EXPECT_EQ(ds().LinesReceived, 0);
    EXPECT_EQ(ds().LineRing.Count, 0);
    EXPECT_EQ(card_.line, 2);
}

// With 5 lines stored of which 2 lie before the wrap, one read takes 2.
TEST_F(HandlerTest, ReadStopsAtTheWrapAndLinesStayInOrder) {
    Prepare(5, 4, 100, 7);
    for (int i = 0; i < 5; ++i) CaptureHandler();
    for (int i = 0; i < 5; ++i) RingAdvanceRead();
    for (int i = 0; i < 5; ++i) CaptureHandler();
    EXPECT_EQ(ds().LineRing.Count, 5);
    EXPECT_EQ(RingReadable(10), 2);
    EXPECT_EQ(RingReadable(1), 1);
    std::vector<int> order;
    // The passes get 2 lines, then 3, then 0, which ends the loop. The read position must be back
    // at Base after the first pass.
    while (uint16_t n = RingReadable(10)) {
        for (uint16_t i = 0; i < n; ++i) {
            order.push_back(RingReadLine()[0]);
            RingAdvanceRead();
        }
        if (order.size() == 2) {
            EXPECT_EQ(ds().LineRing.ReadPos, ds().LineRing.Base);
        }
    }
    EXPECT_EQ(order, (std::vector<int>{6, 7, 8, 9, 10}));
    EXPECT_EQ(ds().LinesTaken, 10);
    EXPECT_EQ(RingReadable(10), 0);
}

TEST_F(ScannerTest, HookSavesTheOwnerAndUnhookGivesItBack) {
    DataSegment& d = ds();
    plat::InterruptProc owner = plat::DosGetVector(0x74);
    // The slave's vectors start at 70h for IRQ 8, so IRQ 12 has 74h. An index of -1 selects the
    // acknowledge handler; with 0, GammaInCapture decides between the two capturing ones.
    HookScannerIrq(12, -1);
    EXPECT_EQ(plat::DosGetVector(0x74), &AckHandler);
    EXPECT_EQ(d.SavedVector, owner);
    UnhookScannerIrq(12);
    EXPECT_EQ(plat::DosGetVector(0x74), owner);
    EXPECT_EQ(d.SavedVector, nullptr);

    d.GammaInCapture = 0;
    HookScannerIrq(12, 0);
    EXPECT_EQ(plat::DosGetVector(0x74), &CaptureHandler);
    UnhookScannerIrq(12);
    d.GammaInCapture = 1;
    HookScannerIrq(12, 0);
    EXPECT_EQ(plat::DosGetVector(0x74), &GammaCaptureHandler);
    UnhookScannerIrq(12);

    // Nothing saved: the vector is left alone.
    plat::DosSetVector(0x74, &AckHandler);
    UnhookScannerIrq(12);
    EXPECT_EQ(plat::DosGetVector(0x74), &AckHandler);
    EXPECT_EQ(kInterruptHandlers[0], &CaptureHandler);
    EXPECT_EQ(kInterruptHandlers[1], &GammaCaptureHandler);
    EXPECT_EQ(kInterruptHandlers[2], &AckHandler);
}

}  // namespace
