#include "devices/resident_driver.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "devices/et4000_screen.h"
#include "platform/kernel/clock.h"

namespace dev {
namespace {

constexpr uint8_t kVector = 0x7F;
constexpr size_t kTraceLimit = 100000;  // calls kept; a long session stops adding
constexpr int kIdleWaitMs = 2;

}  // namespace

struct ResidentDriver::Function {
    uint8_t number;
    void (ResidentDriver::*run)(plat::Registers&);
};

const ResidentDriver::Function ResidentDriver::kFunctions[] = {
    {0, &ResidentDriver::Reset},
    {1, &ResidentDriver::SetXResolution},
    {2, &ResidentDriver::SetYResolution},
    {3, &ResidentDriver::SetColourScanner},
    {4, &ResidentDriver::SetLineArt},
    {5, &ResidentDriver::SetIrqAndWidth},
    {6, &ResidentDriver::SetScreenMode},
    {7, &ResidentDriver::Start},
    {8, &ResidentDriver::LineReady},
    {9, &ResidentDriver::TakeLine},
    {10, &ResidentDriver::SetSingleChannel},
};

ResidentDriver::ResidentDriver(const PageSource& page, Et4000Screen* screen) : page_(page), screen_(screen) {}

ResidentDriver::~ResidentDriver() { Uninstall(); }

void ResidentDriver::Install() {
    plat::SetSoftVector(kVector, Thunk, this);
    installed_ = true;
}

void ResidentDriver::Uninstall() {
    if (!installed_) return;
    if (plat::GetSoftVector(kVector).context == this) plat::SetSoftVector(kVector, nullptr, nullptr);
    installed_ = false;
}

void ResidentDriver::Thunk(plat::Registers& regs, void* self) { static_cast<ResidentDriver*>(self)->Interrupt(regs); }

void ResidentDriver::Interrupt(plat::Registers& regs) {
    Call call{regs.ah(), regs.al(), regs.bx, regs.cx, regs.dx, 0, 1};
    for (const Function& f : kFunctions) {
        if (f.number == regs.ah()) {
            (this->*f.run)(regs);
            break;
        }
    }
    call.result = regs.ax;
    if (!trace_.empty()) {
        Call& last = trace_.back();
        if (last.function == call.function && last.al == call.al && last.bx == call.bx && last.cx == call.cx &&
            last.dx == call.dx && last.result == call.result) {
            ++last.count;
            return;
        }
    }
    if (trace_.size() < kTraceLimit) trace_.push_back(call);
}

int ResidentDriver::DotsPerInch(uint8_t code) const {
    int steps = (code & 7) + 1;
    return setup_.model == HandScannerModel::Gray ? steps * 100 : steps * 50;
}

int ResidentDriver::linesOnPage() const {
    if (!page_.loaded()) return 0;
    return static_cast<int>(std::floor(page_.HeightInches() * DotsPerInch(settings_.yResolutionCode)));
}

void ResidentDriver::Reset(plat::Registers& r) {
    scanning_ = false;
    linesTaken_ = 0;
    screenRow_ = 0;
    settings_.bufferSegment = r.cx;
    settings_.bufferOffset = r.dx;
    settings_.colours = (r.bx == 0 || r.bx > 256) ? 256 : r.bx;
}

void ResidentDriver::SetXResolution(plat::Registers& r) { settings_.xResolutionCode = r.al(); }
void ResidentDriver::SetYResolution(plat::Registers& r) { settings_.yResolutionCode = r.al(); }
void ResidentDriver::SetColourScanner(plat::Registers& r) { settings_.colourScanner = r.al() ? 1 : 0; }
void ResidentDriver::SetLineArt(plat::Registers& r) { settings_.lineArt = r.al() ? 1 : 0; }
void ResidentDriver::SetSingleChannel(plat::Registers& r) { settings_.singleChannel = r.al() ? 1 : 0; }
void ResidentDriver::SetScreenMode(plat::Registers& r) { settings_.screenMode = r.al(); }

void ResidentDriver::SetIrqAndWidth(plat::Registers& r) {
    settings_.irqCode = r.al() & 7;
    // No more than the caller's buffer holds.
    settings_.lineWidth = static_cast<uint16_t>(std::min<int>(r.cx, DRIVER_MAX_PIXELS));
}

void ResidentDriver::Start(plat::Registers&) {
    scanning_ = true;
    startTick_ = plat::GetTickCount();
    linesTaken_ = 0;
    screenRow_ = 0;
    if (screen_) screen_->SetDisplayStart(0);
}

bool ResidentDriver::LinesFlow() const { return DRIVER_IRQ_LINES[settings_.irqCode & 7] == setup_.irq; }

int ResidentDriver::LinesDue() const {
    if (!scanning_ || !LinesFlow()) return 0;
    double inches = (plat::GetTickCount() - startTick_) / 1000.0 * setup_.speed;
    int due = static_cast<int>(std::floor(inches * DotsPerInch(settings_.yResolutionCode)));
    return std::min(due, linesOnPage());
}

void ResidentDriver::LineReady(plat::Registers& r) {
    bool ready = LinesDue() > linesTaken_;
    if (!ready && !plat::ClockIsManual()) {
        // A caller polls in a tight loop (also when no line will ever come):
        // wait a moment rather than spin a whole processor.
        std::this_thread::sleep_for(std::chrono::milliseconds(kIdleWaitMs));
        ready = LinesDue() > linesTaken_;
    }
    r.ax = ready ? 1 : 0;
    if (screen_) screen_->Present();
}

void ResidentDriver::ReadSensor(int line, std::vector<uint8_t>* bytes, int count) const {
    // The plugged-in scanner sends colour triplets only when it is a colour
    // scanner asked for all three channels; otherwise one gray byte per pixel.
    // The sensor sees the middle of its line's strip of the page.
    double y = (line + 0.5) / DotsPerInch(settings_.yResolutionCode);
    int dpi = DotsPerInch(settings_.xResolutionCode);
    bytes->assign(static_cast<size_t>(count), 255);
    bool sensorRgb = setup_.model == HandScannerModel::Color && !settings_.singleChannel;
    if (sensorRgb) {
        std::vector<uint8_t> samples(static_cast<size_t>((count + 2) / 3) * 3);
        page_.RgbLine(y, dpi, samples.data(), static_cast<int>(samples.size() / 3));
        std::copy_n(samples.begin(), count, bytes->begin());
    } else {
        page_.GrayLine(y, dpi, bytes->data(), count);
    }
}

void ResidentDriver::TakeLine(plat::Registers&) {
    if (LinesDue() <= linesTaken_) return;  // nothing ready: the call does nothing
    const int pixels = settings_.lineWidth;
    const bool rgb = settings_.colourScanner && !settings_.singleChannel;
    std::vector<uint8_t> raw;
    ReadSensor(linesTaken_, &raw, rgb ? 3 * pixels : pixels);
    ++linesTaken_;
    // Line art: the scanner thresholds, eight pixels a byte, first pixel in
    // the top bit, a set bit white.
    const bool bits = settings_.lineArt != 0;
    std::vector<uint8_t> packed;
    if (bits) {
        packed.assign(static_cast<size_t>((pixels + 7) / 8), 0);
        for (int x = 0; x < pixels; ++x) {
            int value = rgb ? (raw[3 * x] + raw[3 * x + 1] + raw[3 * x + 2]) / 3 : raw[x];
            if (value >= 128) packed[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
    }
    const std::vector<uint8_t>& line = bits ? packed : raw;
    if (void* buffer = plat::FarToHost(settings_.bufferSegment, settings_.bufferOffset, line.size()))
        std::copy(line.begin(), line.end(), static_cast<uint8_t*>(buffer));
    Draw(line.data(), pixels, rgb && !bits, bits);
}

void ResidentDriver::Draw(const uint8_t* data, int pixels, bool rgb, bool bits) {
    if (!screen_) return;
    const int width = std::min(pixels, ET4000_WIDTH);
    const int colours = settings_.colours;
    std::vector<uint8_t> row(ET4000_WIDTH, 0);
    for (int x = 0; x < width; ++x) {
        int r, g, b;
        if (bits) {
            r = g = b = (data[x / 8] & (0x80 >> (x % 8))) ? 255 : 0;
        } else if (rgb) {
            r = data[3 * x], g = data[3 * x + 1], b = data[3 * x + 2];
        } else {
            r = g = b = data[x];
        }
        int index;
        switch (settings_.screenMode) {
            case 1:  // line art: black and the last register
                index = ((r + g + b) / 3 >= 128) ? colours - 1 : 0;
                break;
            case 2:  // colour: 3 bits red, 3 bits green, 2 bits blue
                index = (r & 0xE0) | ((g & 0xE0) >> 3) | (b >> 6);
                break;
            default:  // gray: the value spread over the registers
                index = ((299 * r + 587 * g + 114 * b) / 1000) * colours / 256;
                break;
        }
        row[x] = static_cast<uint8_t>(index);
    }
    screen_->PutRow(screenRow_, row.data(), ET4000_WIDTH);
    screenRow_ = (screenRow_ + 1) % ET4000_HEIGHT;
    // A page longer than the screen scrolls it: the oldest row is overwritten
    // and the picture starts below it, so the newest line is at the bottom.
    if (linesTaken_ >= ET4000_HEIGHT) screen_->SetDisplayStart(screenRow_);
    screen_->Present();
}

}  // namespace dev
