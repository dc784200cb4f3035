// Ports, routing, resolution codes and the end-of-interrupt rule.
#include <gtest/gtest.h>

#include "source/scanner/card_ports.h"
#include "tests/scanner/scanner_fixture.h"

namespace {

using Lines = std::vector<std::string>;

// These tests pin down how the scanner code drives the interrupt controller and the card, by
// comparing the exact sequence of port accesses. Trace runs a function and gives its accesses as
// text, such as "out 2C0 6D", with port and value in hex. The routing and port setup calls store
// their results in the shared ds() record, which the masking, end-of-interrupt and card calls then
// work from, so setup comes first in each test.
struct RouteCase {
    int16_t irq;
    uint8_t vector;
    uint16_t command;
    uint8_t unmask;
    uint8_t code;
};

TEST_F(ScannerTest, RoutingTableAndItsFallback) {
    const RouteCase cases[] = {
        {3, 0x0B, 0x20, 0xF7, 0},  {4, 0x0C, 0x20, 0xEF, 1},  {5, 0x0D, 0x20, 0xDF, 2},
        {7, 0x0F, 0x20, 0x7F, 3},  {10, 0x72, 0xA0, 0xFB, 4}, {11, 0x73, 0xA0, 0xF7, 5},
        {12, 0x74, 0xA0, 0xEF, 6}, {15, 0x77, 0xA0, 0x7F, 7},
        {9, 0x0D, 0x20, 0xDF, 2},  {0, 0x0D, 0x20, 0xDF, 2},  {-1, 0x0D, 0x20, 0xDF, 2},  // not offered: as IRQ 5
    };
    for (const RouteCase& c : cases) {
        SCOPED_TRACE(c.irq);
        EXPECT_EQ(LookupIrqRoute(c.irq), c.vector);
        const IrqRouteRecord& r = ds().IrqRoute;
        EXPECT_EQ(r.Vector, c.vector);
        EXPECT_EQ(r.CommandPort, c.command);
        EXPECT_EQ(r.UnmaskMask, c.unmask);
        EXPECT_EQ(r.IrqCode, c.code);
    }
}

TEST_F(ScannerTest, ResolutionCodesAndTheirOrder) {
    // A resolution that is not offered, such as 150 or -200, gets the code of 100.
    const std::pair<int16_t, uint8_t> codes[] = {{100, 0x7F}, {200, 0x77}, {300, 0x6D}, {400, 0x55}, {500, 0x15},
                                                 {600, 0x11}, {700, 0x01}, {800, 0x00}, {150, 0x7F}, {900, 0x7F},
                                                 {0, 0x7F},   {-200, 0x7F}};
    for (auto [r, code] : codes) EXPECT_EQ(ResolutionCode(r), code) << r;

    SetCardPorts(0x2C0);
    EXPECT_EQ(Trace([] { WriteResolutionCodes(300, 800); }), (Lines{"out 2C0 6D", "out 2C1 00"}));
    const CardPortsRecord& p = ds().CardPorts;
    EXPECT_EQ(p.Data, 0x2C0);
    EXPECT_EQ(p.YCode, 0x2C1);
    EXPECT_EQ(p.Control, 0x2C2);
    EXPECT_EQ(p.Acknowledge, 0x2C3);
}

// Slave lines: the end-of-interrupt goes to A0h and then 20h, and masking
// touches A1h only; master lines use 20h and 21h.
TEST_F(ScannerTest, EndOfInterruptAndMaskingPerLine) {
    struct Case {
        int16_t irq;
        Lines eoi;
        Lines mask;
    };
    const Case cases[] = {
        {3, {"out 20 20"}, {"in 21", "out 21 FB"}},
        {7, {"out 20 20"}, {"in 21", "out 21 FB"}},
        {10, {"out A0 20", "out 20 20"}, {"in A1", "out A1 FF"}},
        {11, {"out A0 20", "out 20 20"}, {"in A1", "out A1 FF"}},
        {12, {"out A0 20", "out 20 20"}, {"in A1", "out A1 FF"}},
        {15, {"out A0 20", "out 20 20"}, {"in A1", "out A1 FF"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.irq);
        LookupIrqRoute(c.irq);
        EXPECT_EQ(Trace(SendEndOfInterrupt), c.eoi);
        EXPECT_EQ(Trace(MaskScannerLine), c.mask);
        Lines unmask = Trace(UnmaskScannerLine);
        ASSERT_EQ(unmask.size(), 2u);
        EXPECT_EQ(unmask[0], c.mask[0]);
        uint8_t opened = c.irq >= 8 ? plat::ReadPic(true).mask : plat::ReadPic(false).mask;
        // The line's bit is cleared from the fully masked state: for IRQ 3, FBh & F7h = F3h.
        EXPECT_EQ(opened, static_cast<uint8_t>((c.irq >= 8 ? 0xFF : 0xFB) & ds().IrqRoute.UnmaskMask));
        EXPECT_EQ(plat::ReadPic(false).mask & 0x04, 0) << "the cascade line stays open";
        // Each case expects to start with its line masked; IRQ 3 left open would make the next
        // case write F3h, not FBh.
        MaskScannerLine();
    }
}

TEST_F(ScannerTest, QuiesceAndStartCardWriteInTheirOrder) {
    LookupIrqRoute(12);
    SetCardPorts(0x100);
    ds().ControlByte = 0xFE;
    ds().BrightnessByte = 0xFF;  // brightness -1
    // The control byte goes out with bits 7 and 4 cleared, FEh to 6Eh, before the two reads.
    EXPECT_EQ(Trace(QuiesceCard), (Lines{"out A0 20", "out 20 20", "in A1", "out A1 FF", "out 102 6E", "in 102",
                                         "in 103"}));
    // The control byte comes last, once the line is open and the brightness is set.
    EXPECT_EQ(Trace(StartCard), (Lines{"out A0 20", "out 20 20", "in A1", "out A1 EF", "out 103 FF", "out 102 FE"}));
    ds().BrightnessByte = 0;  // brightness disabled
    MaskScannerLine();
    // Index 4 is the brightness write, after two end-of-interrupt writes and the mask's read and
    // write.
    EXPECT_EQ(Trace(StartCard).at(4), "out 103 00");
}

}  // namespace
