#include "source/pipeline/scan_session.h"

#include <algorithm>
#include <chrono>

#include "platform/gdi/display.h"
#include "platform/gdi/palette.h"
#include "platform/kernel/memory.h"
#include "platform/kernel/wake.h"
#include "platform/pc/interrupts.h"
#include "platform/user/dialogs.h"
#include "platform/user/user.h"
#include "source/data_segment.h"
#include "source/imaging/color_tree.h"
#include "source/imaging/dib.h"
#include "source/imaging/line_extraction.h"
#include "source/imaging/palettes.h"
#include "source/scanner/scan_control.h"
#include "source/ui/progress.h"
#include "source/ui/scan_dialog.h"

uint16_t RowBytesOf(int16_t pixelClass, uint32_t columns) {
    if (pixelClass == 3) return static_cast<uint16_t>(3u * columns);
    if (pixelClass == 1) return static_cast<uint16_t>(columns);
    return static_cast<uint16_t>((columns + 7u) / 8u);
}

PipelineImage ComputePipelineImage(const ScanSettingsRecord& s) {
    PipelineImage g{};
    g.width = LengthToPixels(s.Width, s.XResolution);
    g.height = LengthToPixels(s.Height, s.YResolution);
    const uint16_t w = static_cast<uint16_t>(g.width);
    switch (s.PixelClass) {
        case 3: g.bitCount = 24; g.colours = 0; g.bytesPerPixel = 3; break;
        case 1: g.bitCount = 8; g.colours = 256; g.bytesPerPixel = 1; break;
        default: g.bitCount = 1; g.colours = 2; g.bytesPerPixel = 1; break;
    }
    g.rowBytes = RowBytesOf(s.PixelClass, w);
    g.dibRowBytes = static_cast<uint16_t>(PaddedRowBytes(w, g.bitCount));
    return g;
}

void MakePreviewPalette(ScanBuffers& b, int16_t pixelClass) {
    DataSegment& d = ds();
    b.displayBits = DisplayBitsPerPixel();
    b.palette = nullptr;
    if (pixelClass == 0) {
        b.palette = CreateBlackWhitePalette();
    } else if (pixelClass == 1) {
        b.palette = CreateGrayPalette();
    } else if (pixelClass == 3 && b.displayBits <= 8) {
        b.palette = b.displayBits == 8 ? CreateScanColorPalette() : CreateStandard16Palette();
        // A tree that could not be built whole still serves (lookups stop where it ends).
        if (b.palette) BuildColorTree(&d.ColorTree, b.palette);
    }
    d.PreviewPalette = b.palette;
}

int16_t MakeRowBuffers(ScanBuffers& b, const PipelineImage& image, int16_t pixelClass) {
    const bool colour = pixelClass == 3;
    if (b.displayBits <= 8) {
        b.rowDib = colour ? CreateIndexRowDib(3 * static_cast<int32_t>(image.width), 1, 8)
                          : CreateIndexRowDib(image.width, 1, image.bitCount);
        b.paletteColours = true;
    } else {
        b.rowDib = CreatePackedDib(image.width, 1, image.bitCount);
        b.paletteColours = false;
    }
    if (!b.rowDib) return -1;
    b.rowInfo = static_cast<uint8_t*>(plat::GlobalLock(b.rowDib));
    if (!b.rowInfo) {
        FreeRowBuffers(b);
        return -1;
    }
    const auto* info = reinterpret_cast<const plat::BITMAPINFOHEADER*>(b.rowInfo);
    const uint32_t entries = info->biBitCount == 24 ? (b.paletteColours ? 256u : 0u) : 1u << info->biBitCount;
    const uint32_t offset = 40u + 4u * entries;
    b.rowPixels = b.rowInfo + offset;
    b.rowPixelBytes = plat::GlobalSize(b.rowDib) - offset;
    if (colour && b.displayBits <= 8) {
        b.workBlock = plat::GlobalAlloc(plat::GHND, 6u * static_cast<uint16_t>(image.width));
        b.errors = static_cast<int16_t*>(plat::GlobalLock(b.workBlock));
        if (!b.errors) {
            FreeRowBuffers(b);
            return -1;
        }
    }
    return 0;
}

void FreeRowBuffers(ScanBuffers& b) {
    if (b.workBlock) {
        if (b.errors) plat::GlobalUnlock(b.workBlock);
        plat::GlobalFree(b.workBlock);
    }
    if (b.rowDib) {
        if (b.rowInfo) plat::GlobalUnlock(b.rowDib);
        plat::GlobalFree(b.rowDib);
    }
    b.workBlock = nullptr;
    b.errors = nullptr;
    b.rowDib = nullptr;
    b.rowInfo = nullptr;
    b.rowPixels = nullptr;
    b.rowPixelBytes = 0;
}

void FreePreviewPalette(ScanBuffers& b) {
    DataSegment& d = ds();
    if (b.palette) plat::DeletePalette(b.palette);
    b.palette = nullptr;
    d.PreviewPalette = nullptr;
    FreeColorTree(&d.ColorTree);
}

bool EnterTransfer() {
    DataSegment& d = ds();
    if (d.SourceState == 600) {
        d.SourceState = 700;
    } else if (d.SourceState != 700) {
        d.ConditionCode = TWCC_SEQERROR;
        d.Scanning = 0;
        return false;
    }
    // A request repeated in state 700 comes after the last transfer ended its
    // scan: it is a new scan request, or no tick would count the time-out and
    // a scan that gets no line would never end.
    if (!d.Scanning) RequestScan();
    ToInchUnits();
    return true;
}

void LeaveTransfer() {
    DataSegment& d = ds();
    if (d.PendingCount > 0) --d.PendingCount;
    FromInchUnits();
    d.Scanning = 0;
}

uint16_t StoredLineBytes(int16_t mode, uint16_t lineBytes) {
    return mode >= ModeMesh && mode <= ModeUserDefine ? static_cast<uint16_t>((lineBytes + 7u) / 8u) : lineBytes;
}

bool CropFitsLine(const ScanSettingsRecord& s, uint16_t lineBytes, uint16_t leftOffset, int16_t captureX) {
    uint32_t end = static_cast<uint32_t>(leftOffset) + lineBytes;
    const int16_t mode = CurrentMode(s);
    if (mode == ModeLineart || mode == ModeOcrLineart) {
        const BitShift shift = LineArtShift(s, captureX);
        if (ShiftReadsNextByte(shift.s, shift.lastPixels)) ++end;
    }
    return end <= ds().BytesPerLine;
}

void PumpScanMessages() {
    plat::MSG msg;
    while (plat::PeekMessage(&msg, nullptr, 0, 0, plat::PM_REMOVE)) {
        if (msg.message == plat::WM_QUIT) {
            // The application is ending: the scan ends as an abort, and the
            // quit goes back on the queue for the application's own loop.
            DataSegment& d = ds();
            d.Scanning = 0;
            d.AbortRequested = 1;
            plat::PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        plat::HWND dialog = ds().ScanDialog;
        if (dialog && plat::IsDialogMessage(dialog, &msg)) continue;
        plat::TranslateMessage(&msg);
        plat::DispatchMessage(&msg);
    }
}

bool ScanInterrupted() {
    const DataSegment& d = ds();
    return d.AbortRequested || d.StopRequested || d.TimedOut;
}

namespace {

// The scan's thread sleeps while the ring is empty until lines or a message
// come. Woken at every line it would cost a thread switch per line; it lets
// about kBatchMilliseconds of lines gather first, at the rate they have been
// coming, and at most a quarter of the ring, so that the hand never meets a
// full ring because the reader slept. Lines that stop coming short of the
// batch are taken after twice its time, and the rate is measured anew.
constexpr double kBatchMilliseconds = 4.0;
constexpr uint32_t kLinesBeforeBatching = 8;

struct LinePace {
    std::chrono::steady_clock::time_point start{};  // the first line of the run measured
    uint32_t lines = 0;                             // lines taken since then
};
LinePace g_pace;  // the scan's thread only

// Lines to let come before waking, and how long to wait for them at most.
uint32_t LinesToWaitFor(plat::DWORD* patienceMs) {
    *patienceMs = plat::kSleepForever;
    const DataSegment& d = ds();
    const uint32_t room = d.LineRing.Capacity / 4u;
    const uint32_t toCome =
        static_cast<uint16_t>(d.LinesWanted) - static_cast<uint32_t>(d.LinesReceived.load(std::memory_order_relaxed));
    if (g_pace.lines < kLinesBeforeBatching || room < 2 || toCome < 2) return 1;
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - g_pace.start).count();
    if (ms <= 0.0) return 1;
    const double perMs = (g_pace.lines - 1) / ms;
    const auto batch = static_cast<uint32_t>(std::clamp<double>(perMs * kBatchMilliseconds, 1.0, std::min(room, toCome)));
    if (batch > 1) *patienceMs = static_cast<plat::DWORD>(2.0 * batch / perMs) + 2;
    return batch;
}

}  // namespace

void NoteScanLineTaken(bool first) {
    if (first) g_pace.lines = 0;
    if (g_pace.lines++ == 0) g_pace.start = std::chrono::steady_clock::now();
}

void SleepUntilScanLines(uint32_t serial, uint32_t interrupts) {
    plat::DWORD patience;
    const uint32_t wanted = LinesToWaitFor(&patience);
    const auto slept = std::chrono::steady_clock::now();
    plat::WakeAfterInterrupts(interrupts, wanted);
    plat::WaitForMessages(serial, patience);
    // The batch did not come in its time: the hand slowed or stopped.
    if (wanted > 1 && plat::InterruptsHandled() - interrupts < wanted &&
        std::chrono::steady_clock::now() - slept >= std::chrono::milliseconds(patience))
        g_pace.lines = 0;
}

bool NextScanLine(const ScanSettingsRecord& s, uint8_t* into, const LineGeometry& line, int16_t captureX,
                  bool first) {
    DataSegment& d = ds();
    while (ScanLinesPending()) {
        // Read before looking at the ring and the queue: whatever comes after
        // the look moves it, and the sleep below does not begin.
        const uint32_t serial = plat::WakeSerial();
        const uint32_t interrupts = plat::InterruptsHandled();
        PumpScanMessages();
        if (ScanInterrupted()) return false;
        if (FetchLines(s, into, 1, line.lineBytes, line.leftOffset, captureX) == 0) {
            SleepUntilScanLines(serial, interrupts);
            continue;
        }
        NoteScanLineTaken(first);
        if (first) {
            d.WaitingForFirstLine = 0;
            SetProgress(0);
            SetStatusText("Scanning...");
        }
        d.TimeOutLeft = static_cast<int16_t>(s.TimeOut + 1);
        return true;
    }
    return false;
}

bool EndScanLines(uint32_t rows) {
    StopScan();
    SayScanOutcome(rows);
    SetProgress(0);
    SetStatusText("");
    const DataSegment& d = ds();
    return d.AbortRequested || d.TimedOut || (d.StopRequested && rows == 0);
}

void BeginBusy(BusyState& busy, bool withMessageWindow) {
    busy.previousCursor = plat::SetCursor(plat::LoadCursor(nullptr, plat::IDC_WAIT));
    // The message window belongs to the scan dialog; without one there is nowhere to show it.
    const DataSegment& d = ds();
    busy.messageWindow =
        withMessageWindow && d.ScanDialog ? plat::CreateDialog(d.Instance, "MemAllocDlg", d.ScanDialog, DUMMYDLGPROC) : nullptr;
    busy.active = true;
}

void EndBusy(BusyState& busy) {
    if (!busy.active) return;
    if (busy.messageWindow) plat::DestroyWindow(busy.messageWindow);
    busy.messageWindow = nullptr;
    plat::SetCursor(busy.previousCursor);
    busy.active = false;
}
