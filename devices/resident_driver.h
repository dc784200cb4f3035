// The resident scanner driver on interrupt 7Fh, with the hand scanner it
// drives. AH selects the function; the caller's registers carry the values:
//
//   0  reset: stops the scanner; CX:DX is the caller's line buffer, BX the
//      number of colour registers the screen has (256)
//   1  AL = x resolution code        2  AL = y resolution code
//   3  AL = 1 for the colour scanner 4  AL = 1 for line art
//   5  AL = IRQ code (0..7 for IRQ 3, 4, 5, 7, 10, 11, 12, 15), CX = pixels per line
//   10 AL = 1: the colour scanner sends one gray channel
//   6  AL = screen mode: 0 gray, 1 line art, 2 colour (3-3-2 colour indexes)
//   7  starts the scan: the hand sets off from the top of the page
//   8  AX = 1 when a line is ready, else 0
//   9  takes the ready line: copies it into the line buffer and draws it on
//      the next row of the 1024 x 768 screen; past the last row the screen
//      scrolls (its start row moves), so the newest line is at the bottom
//
// Resolution codes are read by the scanner that is plugged in: the gray
// scanner takes code c as (c + 1) x 100 dots per inch, the colour scanner
// as (c + 1) x 50. The hand moves down the page at a set speed, one line per
// 1/dpi inch, and stops at the page's end. Lines arrive only when the IRQ
// code names the line the card is jumpered to; a colour line read from the
// gray scanner (or the other way round) gives the wrong picture real
// hardware would give.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "devices/page_source.h"
#include "platform/dos/interrupts.h"

namespace dev {

class Et4000Screen;

enum class HandScannerModel { Gray, Color };

struct HandScannerSetup {
    HandScannerModel model = HandScannerModel::Color;
    int irq = 5;           // the line the card is jumpered to
    double speed = 1.0;    // inches per second down the page
};

// The IRQ line of each IRQ code.
constexpr int DRIVER_IRQ_LINES[8] = {3, 4, 5, 7, 10, 11, 12, 15};
// The caller's line buffer holds one colour line of 4.13 inches at 400 dpi.
constexpr int DRIVER_MAX_PIXELS = 4 * 413;

class ResidentDriver {
public:
    struct Settings {
        uint8_t xResolutionCode = 0, yResolutionCode = 0;
        uint8_t colourScanner = 0, lineArt = 0, singleChannel = 0;
        uint8_t irqCode = 0, screenMode = 0;
        uint16_t lineWidth = 0;
        uint16_t colours = 256;
        uint16_t bufferSegment = 0, bufferOffset = 0;
    };
    // One call as the driver saw it; a call repeating the one before only counts.
    struct Call {
        uint8_t function;
        uint8_t al;
        uint16_t bx, cx, dx;
        uint16_t result;  // AX on return
        unsigned count;
    };

    ResidentDriver(const PageSource& page, Et4000Screen* screen);
    ~ResidentDriver();
    ResidentDriver(const ResidentDriver&) = delete;
    ResidentDriver& operator=(const ResidentDriver&) = delete;

    void Setup(const HandScannerSetup& setup) { setup_ = setup; }

    // Takes interrupt 7Fh (and gives it back).
    void Install();
    void Uninstall();

    // The software interrupt itself.
    void Interrupt(plat::Registers& regs);

    const Settings& settings() const { return settings_; }
    bool scanning() const { return scanning_; }
    int linesTaken() const { return linesTaken_; }
    int linesOnPage() const;
    const std::vector<Call>& trace() const { return trace_; }
    void ClearTrace() { trace_.clear(); }

    // Dots per inch the plugged-in scanner reads from a resolution code.
    int DotsPerInch(uint8_t code) const;

private:
    struct Function;
    static const Function kFunctions[];
    static void Thunk(plat::Registers& regs, void* self);

    void Reset(plat::Registers& r);
    void SetXResolution(plat::Registers& r);
    void SetYResolution(plat::Registers& r);
    void SetColourScanner(plat::Registers& r);
    void SetLineArt(plat::Registers& r);
    void SetIrqAndWidth(plat::Registers& r);
    void SetScreenMode(plat::Registers& r);
    void Start(plat::Registers& r);
    void LineReady(plat::Registers& r);
    void TakeLine(plat::Registers& r);
    void SetSingleChannel(plat::Registers& r);

    int LinesDue() const;
    bool LinesFlow() const;  // the IRQ code matches the jumper
    // `count` bytes of page line `line` as the plugged-in scanner sends them.
    void ReadSensor(int line, std::vector<uint8_t>* bytes, int count) const;
    void Draw(const uint8_t* data, int pixels, bool rgb, bool bits);

    const PageSource& page_;
    Et4000Screen* screen_;
    HandScannerSetup setup_;
    Settings settings_;
    bool installed_ = false;
    bool scanning_ = false;
    uint32_t startTick_ = 0;
    int linesTaken_ = 0;
    int screenRow_ = 0;
    std::vector<Call> trace_;
};

}  // namespace dev
