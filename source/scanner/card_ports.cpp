/*
 * Turns a base port and an IRQ number into addresses and masks kept in the data segment, then
 * drives the card and the interrupt controllers through them. SetCardPorts and LookupIrqRoute must
 * therefore run before any function here that touches a port. A scan then goes through
 * QuiesceCard, WriteResolutionCodes and StartCard.
 */
#include "source/scanner/card_ports.h"

#include "platform/pc/ports.h"
#include "source/data_segment.h"

const IrqRouteEntry kIrqRoutes[8] = {
    {3, 0x0B, 0x20, 0xF7, 0},  {4, 0x0C, 0x20, 0xEF, 1},  {5, 0x0D, 0x20, 0xDF, 2},  {7, 0x0F, 0x20, 0x7F, 3},
    {10, 0x72, 0xA0, 0xFB, 4}, {11, 0x73, 0xA0, 0xF7, 5}, {12, 0x74, 0xA0, 0xEF, 6}, {15, 0x77, 0xA0, 0x7F, 7},
};

namespace {

struct ResolutionCodeEntry {
    int16_t resolution;
    uint8_t code;
};
const ResolutionCodeEntry kResolutionCodes[] = {
    {200, 0x77}, {300, 0x6D}, {400, 0x55}, {500, 0x15}, {600, 0x11}, {700, 0x01}, {800, 0x00},
};
constexpr uint8_t kOtherResolutionCode = 0x7F;
// An index into kIrqRoutes, so reordering the rows changes the fallback.
constexpr int kFallbackRoute = 2;  // IRQ 5
constexpr uint8_t kEndOfInterrupt = 0x20;
constexpr uint16_t kMasterCommand = 0x20;

const IrqRouteEntry& RouteOf(int16_t irq) {
    for (const IrqRouteEntry& route : kIrqRoutes)
        if (route.irq == irq) return route;
    return kIrqRoutes[kFallbackRoute];
}

// Stores only what differs, so a handler that reads the route while the
// scan control looks it up again never sees a field change under it.
template <typename T, typename U>
void Update(T& field, U value) {
    // The cast comes before the comparison because b + 1 arrives as an int.
    if (field != static_cast<T>(value)) field = static_cast<T>(value);
}

}  // namespace

uint8_t ResolutionCode(int16_t resolution) {
    for (const ResolutionCodeEntry& entry : kResolutionCodes)
        if (entry.resolution == resolution) return entry.code;
    return kOtherResolutionCode;
}

void SetCardPorts(int16_t base) {
    CardPortsRecord& ports = ds().CardPorts;
    auto b = static_cast<uint16_t>(base);
    Update(ports.Data, b);
    Update(ports.YCode, b + 1);
    Update(ports.Control, b + 2);
    Update(ports.Acknowledge, b + 3);
}

uint8_t LookupIrqRoute(int16_t irq) {
    const IrqRouteEntry& route = RouteOf(irq);
    IrqRouteRecord& r = ds().IrqRoute;
    Update(r.Vector, route.vector);
    Update(r.CommandPort, route.commandPort);
    Update(r.UnmaskMask, route.unmaskMask);
    Update(r.IrqCode, route.irqCode);
    return route.vector;
}

// The X code goes to the port that line bytes are read from, so StartScan writes it while the line
// is masked.
void WriteResolutionCodes(int16_t rx, int16_t ry) {
    const CardPortsRecord& ports = ds().CardPorts;
    plat::outp(ports.Data, ResolutionCode(rx));
    plat::outp(ports.YCode, ResolutionCode(ry));
}

void SendEndOfInterrupt() {
    uint16_t command = ds().IrqRoute.CommandPort;
    plat::outp(command, kEndOfInterrupt);
    // The slave reaches the processor through the master, so IRQ 10 needs A0h and then 20h;
    // without the second the master would keep its cascade line in service.
    if (command != kMasterCommand) plat::outp(kMasterCommand, kEndOfInterrupt);
    // The short I/O delay after each write is the bus's own here.
}

void MaskScannerLine() {
    const IrqRouteRecord& r = ds().IrqRoute;
    uint16_t maskPort = static_cast<uint16_t>(r.CommandPort + 1);
    // For IRQ 5 the inverted DFh is 20h; the OR sets that bit and leaves the other lines as they
    // were.
    plat::outp(maskPort, static_cast<uint8_t>(plat::inp(maskPort) | static_cast<uint8_t>(~r.UnmaskMask)));
}

void UnmaskScannerLine() {
    const IrqRouteRecord& r = ds().IrqRoute;
    uint16_t maskPort = static_cast<uint16_t>(r.CommandPort + 1);
    plat::outp(maskPort, static_cast<uint8_t>(plat::inp(maskPort) & r.UnmaskMask));
}

void QuiesceCard() {
    DataSegment& d = ds();
    SendEndOfInterrupt();
    MaskScannerLine();
    // Clears the bits 90h in the written value only; ControlByte keeps them for StartCard, so B2h
    // goes out as 22h.
    plat::outp(d.CardPorts.Control, static_cast<uint8_t>(d.ControlByte & 0x6F));
    plat::inp(d.CardPorts.Control);
    plat::inp(d.CardPorts.Acknowledge);
}

void StartCard() {
    DataSegment& d = ds();
    SendEndOfInterrupt();
    UnmaskScannerLine();
    plat::outp(d.CardPorts.Acknowledge, d.BrightnessByte);
    // Last, so the line is open and the brightness set before the run bits go out.
    plat::outp(d.CardPorts.Control, d.ControlByte);
}

bool CardAnswers() { return plat::inp(ds().CardPorts.Control) != 0xFF; }
