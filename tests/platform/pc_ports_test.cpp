// The port bus: routing by range, FFh for nobody, string input, the trace.
#include <gtest/gtest.h>

#include <vector>

#include "platform/pc/ports.h"

namespace {

using plat::FormatPortTrace;

struct FakeDevice {
    std::vector<std::pair<uint16_t, uint8_t>> writes;
    uint8_t next = 0x10;
    int id = 0;

    void Attach(uint16_t first, uint16_t count, bool withString) {
        plat::PortHandlers h;
        // The answer mixes a running counter with bits 4 to 7 of the port, which shows that the
        // full port number arrives: the first read of 243h gives 10h + 40h = 50h.
        h.read = [this](uint16_t port) { return static_cast<uint8_t>(next++ + (port & 0xF0)); };
        h.write = [this](uint16_t port, uint8_t value) { writes.emplace_back(port, value); };
        if (withString)
            h.readString = [this](uint16_t, uint8_t* dst, uint16_t n) {
                for (uint16_t i = 0; i < n; ++i) dst[i] = static_cast<uint8_t>(0xA0 + i);
            };
        id = plat::AttachPorts(first, count, std::move(h));
    }
    ~FakeDevice() {
        if (id) plat::DetachPorts(id);
    }
};

TEST(PortBus, UnattachedPortsReadFFAndWritesGoNowhere) {
    EXPECT_EQ(plat::inp(0x3F0), 0xFF);
    plat::outp(0x3F0, 0x12);
    uint8_t buf[4] = {0, 0, 0, 0};
    plat::insb(0x3F0, buf, 4);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 4), std::vector<uint8_t>(4, 0xFF));
}

TEST(PortBus, RoutesItsRangeOnlyAndRefusesOverlaps) {
    FakeDevice dev;
    dev.Attach(0x240, 4, false);
    ASSERT_NE(dev.id, 0);
    EXPECT_EQ(plat::inp(0x243), 0x10 + 0x40);
    EXPECT_EQ(plat::inp(0x23F), 0xFF);
    EXPECT_EQ(plat::inp(0x244), 0xFF);
    plat::outp(0x241, 0x55);
    plat::outp(0x244, 0x66);
    ASSERT_EQ(dev.writes.size(), 1u);
    EXPECT_EQ(dev.writes[0], (std::pair<uint16_t, uint8_t>{0x241, 0x55}));

    EXPECT_EQ(plat::AttachPorts(0x243, 2, plat::PortHandlers{}), 0);  // overlaps the device
    EXPECT_EQ(plat::AttachPorts(0x20, 1, plat::PortHandlers{}), 0);   // the master controller

    plat::DetachPorts(dev.id);
    // Clearing the id keeps the destructor from detaching a second time.
    dev.id = 0;
    EXPECT_EQ(plat::inp(0x241), 0xFF);
}

TEST(PortBus, StringInputUsesTheDevicesOwnOrReadsByteByByte) {
    FakeDevice fast, slow;
    fast.Attach(0x300, 1, true);
    slow.Attach(0x301, 1, false);
    uint8_t a[3], b[3];
    plat::insb(0x300, a, 3);
    // Without readString the bus calls read three times, and the counter steps 10h, 11h, 12h; port
    // 301h adds nothing.
    plat::insb(0x301, b, 3);
    EXPECT_EQ(std::vector<uint8_t>(a, a + 3), (std::vector<uint8_t>{0xA0, 0xA1, 0xA2}));
    EXPECT_EQ(std::vector<uint8_t>(b, b + 3), (std::vector<uint8_t>{0x10, 0x11, 0x12}));
}

TEST(PortBus, TraceRecordsEveryAccessInOrderWhileOn) {
    plat::inp(0x3F1);  // before: not recorded
    plat::StartPortTrace();
    plat::outp(0x3F1, 0x9A);
    plat::inp(0x3F2);
    uint8_t buf[7];
    plat::insb(0x3F3, buf, 7);
    auto trace = plat::StopPortTrace();
    plat::outp(0x3F1, 0x01);  // after: not recorded
    EXPECT_EQ(FormatPortTrace(trace), (std::vector<std::string>{"out 3F1 9A", "in 3F2", "insb 3F3 7"}));
    // The formatted text leaves out the value of a read, so it is checked in the record itself.
    EXPECT_EQ(trace[1].value, 0xFF);
    EXPECT_TRUE(plat::PortTraceSoFar().empty());
}

}  // namespace
