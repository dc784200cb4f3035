// The hand scanner's interface card, with the scanner plugged into it.
//
// Jumpers set the base port, the IRQ line and which of the three scanners
// hangs on the card. Ports (base + n):
//   0  read: the latched line's bytes in order (FFh past its end)
//      write: X resolution code
//   1  write: Y resolution code
//   2  read: status (bit 0 a line is latched, bit 7 running)
//      write: control byte; bit 7 runs the card, bit 6 line art, bit 3 one
//      gray byte per pixel on the colour scanners
//   3  read: acknowledge; together with the next control write it releases
//      the latched line
//      write: brightness (signed byte added to every value, clamped; the
//      line-art threshold moves with it)
// Resolution codes: 7Fh 100, 77h 200, 6Dh 300, 55h 400, 15h 500, 11h 600,
// 01h 700, 00h 800: R = 800 - 100 x (bits set among the low seven).
// Lines per inch: R (Y code) for the gray scanner, R / 2 for the colour ones.
// Samples per inch across: R (X code) for the gray scanner, R / 2 for the
// colour ones, over the sensor's 4.13 inches. The colour-400 sensor is
// striped blue, red, green; its gray byte stands for three samples.
//
// The hand moves down the page at a speed in inches per second from the
// moment the card is started, after an optional pause, and may stop (no
// more lines). Line k is due when the hand has moved k / lines-per-inch
// inches. Each line is latched in its turn once the one before was released,
// and the IRQ line rises. The real card never came late; our thread can, on
// a busy host, so a line that became due meanwhile still comes, and the hand
// gives a little: a line released without its data read once lines are
// being read (the reader had no room) comes again 0.2 ms later, and
// only a line more than 0.5 s behind the hand is lost (a hand truly faster
// than the lines are taken), counted as an overrun.
// Strict (SetStrict): the plain hardware rule instead, the line due now is
// latched at once and one not yet released is overwritten (an overrun, and
// no new edge: the IRQ line rises only when the latch was empty).
//
// Time: on the real clock a thread of the card paces the lines, renders the
// next one ahead and sleeps in between; a release latches the next line at
// once when it is due and ready. On the manual clock lines become due as the
// clock is advanced (a clock listener), and each interrupt is served before
// the clock call returns, so tests are deterministic.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "devices/page_source.h"

namespace dev {

// Numbered as the data source numbers its models.
enum ScannerModel : int { kColor800 = 0, kGray800 = 1, kColor400 = 2 };
const char* ScannerModelName(int model);  // "color800", "gray800", "color400"
bool ParseScannerModel(const std::string& name, int* model);

constexpr int kSensorHundredths = 413;  // the sensor's width, hundredths of an inch

struct CardJumpers {
    uint16_t base = 0x100;
    int irq = 5;
    int model = kGray800;
};

struct HandMotion {
    double speed = 2.0;       // inches per second
    double pause = 0.0;       // seconds from the start of the card to the first movement
    double stopAfter = -1.0;  // inches after which no line comes; below 0: the bottom of the page
};

struct CardStatus {
    bool running;
    int xResolution;  // R of the codes taken at the start of the run
    int yResolution;
    uint8_t control;
    uint8_t brightness;
    uint32_t linesLatched;   // this run
    uint32_t linesReleased;  // acknowledged with a control write
    uint32_t overruns;       // lost before they were released: overwritten, or skipped
    uint32_t linesSkipped;   // of those, due but never latched: passed by the hand, or (strict)
                             // the card itself came late (its thread, or a jump of the manual clock)
    uint32_t linesRead;      // released after their data was read
    uint32_t linesUnread;    // released without a data read (skipped by the reader: no room, or settling)
    uint32_t linesRefused;   // of those, after the first line read: offered again (not strict)
    // Gaps in what the reader got: lines lost between the first line read
    // and the last one, to the hand (passed or overwritten) and while the
    // reader had no room for them.
    uint32_t lostByHand;
    uint32_t lostUnread;
    double maxLag;           // seconds: the latest any line was latched after it was due
};

// The line geometry and content the card delivers for given registers.
struct LineFormat {
    int model;
    int xResolution;
    uint8_t control;
    uint8_t brightness;
};
// Bytes of one line.
int LineBytesFor(const LineFormat& format);
// Renders the line at `yInches` down the page (its centre) into `out` (sized here).
void RenderLine(const PageSource* page, const LineFormat& format, double yInches, std::vector<uint8_t>& out);

// Cards plugged into the bus in this process.
int AttachedCards();

class ScannerCard {
public:
    explicit ScannerCard(const CardJumpers& jumpers);
    ~ScannerCard();  // detaches
    ScannerCard(const ScannerCard&) = delete;
    ScannerCard& operator=(const ScannerCard&) = delete;

    // Plugs the card into the bus; false when one of its ports is taken.
    bool Attach();
    void Detach();

    // The page under the scanner (none: a white page without end).
    void SetPage(std::shared_ptr<const PageSource> page);
    void SetHand(const HandMotion& hand);
    // A hand changes its speed as it likes: from now on, keeping its place.
    void SetSpeed(double inchesPerSecond);
    // The plain hardware rule: a line due is latched at once, over one not yet
    // released (tests of overruns).
    void SetStrict(bool on);
    // Benchmarks: the hand rests on the first line and the card latches it
    // again as soon as the last was released.
    void SetFreeRunning(bool on);
    // Benchmarks: latches the next line at once, as if the hand had moved on
    // by a line; true when the IRQ line rose (the latch was empty).
    bool LatchNextLine();

    const CardJumpers& jumpers() const { return jumpers_; }
    CardStatus Status() const;
    // Line `index` of this run as the card delivers it (tests compare).
    std::vector<uint8_t> ExpectedLine(int index) const;

    struct Impl;

private:
    CardJumpers jumpers_;
    std::shared_ptr<Impl> impl_;
};

}  // namespace dev
