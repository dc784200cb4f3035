#include "source/scanner/scan_control.h"

#include <chrono>
#include <cstdio>
#include <cmath>
#include <thread>

#include "platform/kernel/clock.h"
#include "platform/user/user.h"
#include "source/data_segment.h"
#include "source/scanner/card_ports.h"
#include "source/scanner/irq_handlers.h"
#include "source/scanner/line_ring.h"
#include "source/ui/progress.h"

void RequestScan() {
    DataSegment& d = ds();
    d.Scanning = 1;
    d.WaitingForFirstLine = 1;
    d.AbortRequested = 0;
    d.StopRequested = 0;
    d.TimedOut = 0;
    d.ScanOutcome[0] = '\0';  // the last scan's failure line goes when the next scan starts
    d.WarmUpLeft = d.ScanSettings.Type == 1 ? 0 : d.ScanSettings.WarmUp;
    d.TimeOutLeft = d.ScanSettings.TimeOut;
}

void CancelScanRequest() {
    DataSegment& d = ds();
    d.Scanning = 0;
    d.WaitingForFirstLine = 0;
}

ScanGeometry PlanScanGeometry(const ScanSettingsRecord& s) {
    // The card delivers gray for the halftones; they are made in software.
    const int16_t mode = CurrentMode(s);
    const int m = (mode >= ModeMesh && mode <= ModeUserDefine) ? int{ModeGray} : int{mode};
    ScanGeometry g;
    g.bytesPerLine = static_cast<uint16_t>(LengthToBytes(s.Right, s.XResolution, m));
    g.linesWanted = LengthToPixels(s.Height, s.YResolution);
    g.cardX = s.XResolution;
    g.cardY = s.YResolution;
    if (s.Type != 0 && s.Type != 2) return g;  // the gray scanner delivers what is asked

    if (s.Type == 0) {
        if (s.XResolution > 400) {
            g.bytesPerLine = static_cast<uint16_t>(LengthToBytes(s.Right, s.XResolution / 2, m));
            g.xScaleFactor = 1;
        } else {
            g.cardX = static_cast<int16_t>(2 * s.XResolution);
        }
    } else if (m == ModeOcrGray || m == ModeOcrLineart) {
        g.cardX = static_cast<int16_t>(2 * s.XResolution);
    } else {
        g.cardX = 600;
        if (s.XResolution > 100) {
            g.bytesPerLine = static_cast<uint16_t>(LengthToBytes(s.Right, 100, m));
            bool whole = s.XResolution % 100 == 0 && s.XResolution <= 800;
            g.xScaleFactor = whole ? static_cast<uint16_t>(s.XResolution / 100 - 1) : 0;
        }
    }

    if (s.YResolution > 400) {
        // Each line stands for two rows: as many lines as cover the rows of
        // the image (an odd count uses the last line once). Counted at half
        // the resolution, 500 and 700 dpi would leave the last row unscanned.
        g.linesWanted = static_cast<int16_t>((LengthToPixels(s.Height, s.YResolution) + 1) / 2);
        g.yDoubling = 1;
    } else {
        g.cardY = static_cast<int16_t>(2 * s.YResolution);
    }
    g.controlBits = 0x20;
    if (m != ModeColor && m != ModeOcrGray && m != ModeOcrLineart) g.controlBits |= 0x08;
    return g;
}

namespace {

constexpr plat::UINT kScanTimer = 1;
constexpr plat::UINT kTickMilliseconds = 1000;
constexpr plat::DWORD kSettleMilliseconds = 1000;

void ShowWaitCursor(DataSegment& d) { d.SavedCursor = plat::SetCursor(plat::LoadCursor(nullptr, plat::IDC_WAIT)); }
void RestoreCursor(DataSegment& d) { plat::SetCursor(d.SavedCursor); }

}  // namespace

void ToInchUnits() {
    DataSegment& d = ds();
    ScanSettingsRecord& s = d.ScanSettings;
    if (s.UseInch != 0 || d.UnitsConverted) return;
    s.Width = ConvertLength(s.Width, kCentimetresToInches);
    s.Height = ConvertLength(s.Height, kCentimetresToInches);
    d.UnitsConverted = 1;
}

void FromInchUnits() {
    DataSegment& d = ds();
    ScanSettingsRecord& s = d.ScanSettings;
    if (s.UseInch != 0 || !d.UnitsConverted) return;
    s.Width = ConvertLength(s.Width, kInchesToCentimetres);
    s.Height = ConvertLength(s.Height, kInchesToCentimetres);
    d.UnitsConverted = 0;
}

int16_t StartScan() {
    DataSegment& d = ds();
    const ScanSettingsRecord& s = d.ScanSettings;
    LookupIrqRoute(s.Irq);
    d.ControlByte = static_cast<uint8_t>(d.IrqRoute.IrqCode | 0x10);
    ShowWaitCursor(d);
    SetCardPorts(s.Port);

    const int16_t mode = CurrentMode(s);
    const ScanGeometry g = PlanScanGeometry(s);
    d.BytesPerLine = g.bytesPerLine;
    d.LinesWanted = g.linesWanted;
    d.XScaleFactor = g.xScaleFactor;
    d.YDoubling = g.yDoubling;
    d.ControlByte |= g.controlBits;
    const int16_t rx = g.cardX, ry = g.cardY;

    // The ring first: without it the card is not touched at all.
    if (RingAllocate(RingCapacityFor(d.BytesPerLine, d.LinesWanted)) != 0) {
        RestoreCursor(d);
        return -1;
    }
    d.LinesTaken = 0;
    d.LinesReceived.store(0, std::memory_order_relaxed);
    d.LinesLost.store(0, std::memory_order_relaxed);
    d.LinesLostInBox = 0;

    HookScannerIrq(s.Irq, -1);
    QuiesceCard();
    WriteResolutionCodes(rx, ry);
    // OCR line art is read as bits too (BytesPerLine counts bits): without the
    // line-art bit the card would send the same bytes as in OCR gray.
    if (mode == ModeLineart || mode == ModeOcrLineart) d.ControlByte |= 0x40;
    d.ControlByte |= 0x90;
    StartCard();

    // Settle: lines of this second are acknowledged and dropped by AckHandler.
    // A wait on the tick count that sleeps between readings on the real
    // clock (the card's own thread takes the interrupts meanwhile); the
    // manual clock moves by being read, and its lines are served inside the
    // reading.
    plat::DWORD start = plat::GetTickCount();
    plat::DWORD waited;
    while ((waited = static_cast<plat::DWORD>(plat::GetTickCount() - start)) < kSettleMilliseconds) {
        if (!plat::ClockIsManual())
            std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMilliseconds - waited));
    }
    UnhookScannerIrq(s.Irq);
    HookScannerIrq(s.Irq, 0);

    // Without a dialog the tick still has to run, or a scan that gets no
    // line would never end.
    if (d.ScanDialog)
        plat::SetTimer(d.ScanDialog, kScanTimer, kTickMilliseconds, nullptr);
    else
        d.ScanTimerId = plat::SetTimer(nullptr, 0, kTickMilliseconds, &ScanTimerProc);
    RestoreCursor(d);
    return 0;
}

void StopScan() {
    DataSegment& d = ds();
    ShowWaitCursor(d);
    if (d.ScanDialog) plat::KillTimer(d.ScanDialog, kScanTimer);
    if (d.ScanTimerId) {
        plat::KillTimer(nullptr, d.ScanTimerId);
        d.ScanTimerId = 0;
    }
    // Card stopped and line masked before the ring goes; the vector last.
    QuiesceCard();
    RingRelease();
    UnhookScannerIrq(d.ScanSettings.Irq);
    RestoreCursor(d);
}

bool ScanLinesPending() {
    const DataSegment& d = ds();
    auto wanted = static_cast<uint16_t>(d.LinesWanted);
    return !(d.LinesReceived.load(std::memory_order_relaxed) == wanted && d.LinesTaken == wanted);
}

void ScanTimerTick() {
    DataSegment& d = ds();
    const ScanSettingsRecord& s = d.ScanSettings;
    if (!d.Scanning) return;
    if (s.Type != 1 && d.WarmUpLeft > 0) {
        if (d.WaitingForFirstLine && d.WarmUpLeft == s.WarmUp) SetStatusText("Warm up...");
        --d.WarmUpLeft;
        if (d.WaitingForFirstLine && s.WarmUp > 0)
            SetProgress(static_cast<int16_t>((s.WarmUp - d.WarmUpLeft) * 100 / s.WarmUp));
        if (d.WarmUpLeft == 0 && d.WaitingForFirstLine) {
            SetStatusText("");
            SetProgress(0);
            d.WarmUpLeft = -1;
        }
    }
    if (d.TimeOutLeft > 0 && d.WarmUpLeft <= 0) {
        if (d.TimeOutLeft == s.TimeOut && d.WaitingForFirstLine) SetStatusText("Time out...");
        --d.TimeOutLeft;
        if (d.WaitingForFirstLine && s.TimeOut > 0)
            SetProgress(static_cast<int16_t>((s.TimeOut - d.TimeOutLeft) * 100 / s.TimeOut));
    }
    if (d.TimeOutLeft == 0) {
        d.TimedOut = 1;
        d.Scanning = 0;
        d.TimeOutLeft = -1;
        if (d.WaitingForFirstLine) {
            SetStatusText("");
            SetProgress(0);
            // The dialog says only "Time out"; a program without one (and its
            // user) learns here where the card was looked for.
            std::fprintf(stderr, "trevolux: no line came from the scanner card at port %XH, IRQ %d (time-out after %d s)\n",
                         static_cast<unsigned>(s.Port), s.Irq, s.TimeOut);
        }
    }
}

void ScanTimerProc(plat::HWND, plat::UINT, plat::UINT, plat::DWORD) { ScanTimerTick(); }
