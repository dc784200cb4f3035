#include "devices/scanner_card.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

#include "platform/kernel/clock.h"
#include "platform/pc/interrupts.h"
#include "platform/pc/ports.h"

namespace dev {
namespace {

constexpr uint8_t kRun = 0x80;
constexpr uint8_t kLineArt = 0x40;
constexpr uint8_t kGrayOnColour = 0x08;

const char* const kModelNames[] = {"color800", "gray800", "color400"};

int ResolutionOfCode(uint8_t code) { return 800 - 100 * std::popcount(static_cast<unsigned>(code & 0x7F)); }

uint8_t Luminance(unsigned r, unsigned g, unsigned b) {
    return static_cast<uint8_t>((299 * r + 587 * g + 114 * b + 500) / 1000);
}

uint8_t Brighten(int value, int8_t brightness) { return static_cast<uint8_t>(std::clamp(value + brightness, 0, 255)); }

// Time as the card sees it: the manual clock when tests run one, else the
// host's steady clock (finer than the tick count, for fast lines).
double CardNow() {
    if (plat::ClockIsManual()) return plat::PeekTickCount() / 1000.0;
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// How far the hand may be ahead of the lines taken before lines are lost.
constexpr double kHandGiveSeconds = 0.5;
// Lines the card's thread latches on one wake-up (not strict), and the
// longest a due line waits for the others.
constexpr uint32_t kLinesPerWake = 16;
constexpr double kMostHoldSeconds = 0.003;
// A line the reader had no room for is offered again after this.
constexpr double kRetrySeconds = 0.0002;

int SamplesPerInch(int model, int resolution) { return model == kGray800 ? resolution : resolution / 2; }

std::atomic<int> g_attachedCards{0};

}  // namespace

int AttachedCards() { return g_attachedCards.load(); }

const char* ScannerModelName(int model) { return model >= 0 && model <= 2 ? kModelNames[model] : "unknown"; }

bool ParseScannerModel(const std::string& name, int* model) {
    for (int m = 0; m < 3; ++m) {
        if (name == kModelNames[m]) {
            *model = m;
            return true;
        }
    }
    return false;
}

int LineBytesFor(const LineFormat& f) {
    int samples = kSensorHundredths * SamplesPerInch(f.model, f.xResolution) / 100;
    int values;  // gray or colour values before line art packing
    if (f.model == kGray800)
        values = samples;
    else if (f.control & kGrayOnColour)
        values = f.model == kColor400 ? samples / 3 : samples;
    else if (f.control & kLineArt)  // the colour 400's raw samples, one OCR pixel each
        values = samples;
    else
        values = f.model == kColor400 ? samples : 3 * samples;
    return (f.control & kLineArt) ? (values + 7) / 8 : values;
}

void RenderLine(const PageSource* page, const LineFormat& f, double yInches, std::vector<uint8_t>& out) {
    const int perInch = SamplesPerInch(f.model, f.xResolution);
    const int samples = kSensorHundredths * perInch / 100;
    const auto brightness = static_cast<int8_t>(f.brightness);
    // Work rows kept per thread: a line is rendered for every interrupt, and
    // the card's thread must not stall on the allocator.
    thread_local std::vector<uint8_t> rgb, gray;
    rgb.assign(3 * static_cast<size_t>(samples), 255);
    if (page && page->loaded() && samples > 0) page->RgbLine(yInches, perInch, rgb.data(), samples);
    auto R = [&](int i) { return rgb[3 * i]; };
    auto G = [&](int i) { return rgb[3 * i + 1]; };
    auto B = [&](int i) { return rgb[3 * i + 2]; };
    // The striped sensor: sample k sees only blue, red or green at its place.
    auto Stripe = [&](int k) -> uint8_t {
        switch (k % 3) {
            case 0: return B(k);
            case 1: return R(k);
            default: return G(k);
        }
    };

    gray.clear();
    const bool wantsGray = f.model == kGray800 || (f.control & (kGrayOnColour | kLineArt));
    if (wantsGray) {
        if (f.model == kColor400 && !(f.control & kGrayOnColour)) {
            gray.resize(samples);  // line art of the raw samples (OCR line art)
            for (int k = 0; k < samples; ++k) gray[k] = Stripe(k);
        } else if (f.model == kColor400) {
            gray.resize(samples / 3);
            for (int j = 0; j < samples / 3; ++j)
                gray[j] = Luminance(Stripe(3 * j + 1), Stripe(3 * j + 2), Stripe(3 * j));
        } else {
            gray.resize(samples);
            for (int i = 0; i < samples; ++i) gray[i] = Luminance(R(i), G(i), B(i));
        }
    }

    out.assign(LineBytesFor(f), 0);
    if (f.control & kLineArt) {
        // One bit per pixel, most significant first, set = white; bits past the sensor are white.
        std::fill(out.begin(), out.end(), 0xFF);
        for (size_t i = 0; i < gray.size(); ++i)
            if (gray[i] + brightness < 128) out[i / 8] &= static_cast<uint8_t>(~(0x80u >> (i % 8)));
    } else if (wantsGray) {
        for (size_t i = 0; i < gray.size(); ++i) out[i] = Brighten(gray[i], brightness);
    } else if (f.model == kColor400) {
        for (int k = 0; k < samples; ++k) out[k] = Brighten(Stripe(k), brightness);
    } else {
        for (size_t i = 0; i < rgb.size(); ++i) out[i] = Brighten(rgb[i], brightness);
    }
}

struct ScannerCard::Impl {
    CardJumpers jumpers;

    mutable std::mutex lock;  // registers, run, latch
    std::condition_variable wake;
    uint8_t xCode = 0x7F, yCode = 0x7F, control = 0, brightness = 0;
    bool ackPending = false;

    bool running = false;
    uint32_t generation = 0;
    int xResolution = 100, yResolution = 100;
    double linesPerInch = 50;
    double segmentTime = 0, segmentPos = 0;  // the hand is at segmentPos at segmentTime
    double speed = 2.0;
    HandMotion hand;
    uint32_t nextLine = 0;
    bool freeRunning = false;
    std::shared_ptr<const PageSource> page;

    std::vector<uint8_t> latch;
    size_t latchRead = 0;
    bool latched = false;
    uint32_t linesLatched = 0, linesReleased = 0, overruns = 0, linesSkipped = 0;
    uint32_t linesRead = 0, linesUnread = 0, linesRefused = 0;
    // Lines lost to the hand and lost while the reader had no room, in all
    // and as the first line read found them; the gaps in what was read.
    uint32_t handLost = 0, roomLost = 0, handAtFirstRead = 0, roomAtFirstRead = 0, lostByHand = 0, lostUnread = 0;
    double maxLag = 0;      // seconds the latest of the lines latched came after it was due
    uint32_t latchIndex = 0;
    bool refused = false;   // the last line was released unread: the reader had no room for it
    double retryAt = 0;     // a refused line comes again from then on
    bool strict = false;

    std::mutex produceLock;  // one producer at a time; guards the back buffer
    std::vector<uint8_t> back;
    // What `back` holds, so a line is not rendered twice: the run, the
    // registers and the place on the page (any place on a page without
    // content, where every line is the same).
    struct BackKey {
        uint32_t generation = 0;
        LineFormat format{};
        double y = -1;
        bool valid = false;
        bool operator==(const BackKey& o) const {
            return valid && o.valid && generation == o.generation && format.model == o.format.model &&
                   format.xResolution == o.format.xResolution && format.control == o.format.control &&
                   format.brightness == o.format.brightness && y == o.y;
        }
    } backKey, latchKey;  // latchKey: what the latch holds (locked, and changed with produceLock held)
    BackKey KeyFor(double yInches) const {  // locked
        bool blank = !page || !page->loaded();
        return BackKey{generation, Format(), blank ? 0.0 : yInches, true};
    }

    std::thread pacer;
    bool quit = false;
    int portsId = 0;
    int listenerId = 0;

    double LimitInches() const {
        if (hand.stopAfter >= 0) return hand.stopAfter;
        if (page && page->loaded()) return page->HeightInches();
        return std::numeric_limits<double>::infinity();
    }
    // Lines due by `now` since the start of the run (locked).
    uint32_t DueLines(double now) const {
        if (now < segmentTime) return segmentPos > 0 ? nextLine : 0;
        double pos = segmentPos + speed * (now - segmentTime);
        double limitLines = std::ceil(LimitInches() * linesPerInch - 1e-9);
        double due = std::floor(pos * linesPerInch + 1e-9) + 1;
        return static_cast<uint32_t>(std::max(0.0, std::min({due, limitLines, 4e9})));
    }
    // When the card's thread next wakes for a line (locked). Strict: when
    // it is due. Otherwise the thread sleeps on until a few lines are due,
    // held a few milliseconds at most (far within the hand's give), and
    // latches them one after the other: a thread wake-up costs more than a
    // line, and the reader takes them together.
    double HeldUntil() const {
        const double due = DueTime(nextLine);
        if (strict) return due;
        return std::max(due, std::min(DueTime(nextLine + kLinesPerWake - 1), due + kMostHoldSeconds));
    }
    // When line `k` becomes due (locked); infinity when never.
    double DueTime(uint32_t k) const {
        if (k >= std::ceil(LimitInches() * linesPerInch - 1e-9)) return std::numeric_limits<double>::infinity();
        double need = k / linesPerInch;
        if (need <= segmentPos) return segmentTime;
        if (speed <= 0) return std::numeric_limits<double>::infinity();
        return segmentTime + (need - segmentPos) / speed;
    }
    LineFormat Format() const { return LineFormat{jumpers.model, xResolution, control, brightness}; }

    void StartRun(double now) {
        ++generation;
        xResolution = ResolutionOfCode(xCode);
        yResolution = ResolutionOfCode(yCode);
        linesPerInch = SamplesPerInch(jumpers.model, yResolution);
        if (linesPerInch <= 0) linesPerInch = 1;
        segmentTime = now + std::max(0.0, hand.pause);
        segmentPos = 0;
        speed = hand.speed;
        nextLine = 0;
        latched = false;
        linesLatched = linesReleased = overruns = linesSkipped = 0;
        linesRead = linesUnread = linesRefused = 0;
        handLost = roomLost = handAtFirstRead = roomAtFirstRead = lostByHand = lostUnread = 0;
        maxLag = 0;
        refused = false;
        retryAt = 0;
        running = true;
        wake.notify_all();
    }

    void StopRun() {
        ++generation;
        running = false;
        latched = false;
        wake.notify_all();
    }

    // Where on the page line `index` lies (a resting hand: always the first).
    double LineY(uint32_t index) const { return ((freeRunning ? 0 : index) + 0.5) / linesPerInch; }

    // The line to latch by `now` and the lines before it that are lost
    // (locked); false when none is to be latched now.
    bool NextToLatch(double now, uint32_t* index, uint32_t* lost) const {
        if (freeRunning) {
            if (latched) return false;
            *index = nextLine;
            *lost = 0;
            return true;
        }
        const uint32_t due = DueLines(now);
        if (due <= nextLine || (refused && now < retryAt)) return false;
        if (strict) {  // the last that came; the ones before it overrun
            *index = due - 1;
            *lost = *index - nextLine;
            return true;
        }
        if (latched) return false;  // in its turn, once the last is released
        // The hand gives a little: a line further behind than that is lost,
        // as under a hand faster than the lines are taken.
        const uint32_t behind = DueLines(now - kHandGiveSeconds);
        *index = std::min(std::max(nextLine, behind), due - 1);
        *lost = *index - nextLine;
        return true;
    }

    // Puts the back buffer (line `index`, `lost` lines after the last one)
    // into the latch (locked, with produceLock); true when the IRQ line
    // rises. It is "a line is ready": it rises only when the latch was
    // empty, so a line that overwrites an unreleased one gives no new edge.
    bool Latch(double now, uint32_t index, uint32_t lost, const BackKey& key) {
        const uint32_t overwritten = latched ? 1 : 0;
        overruns += lost + overwritten;
        (refused ? roomLost : handLost) += lost + overwritten;
        refused = false;
        if (!freeRunning && now > 0) maxLag = std::max(maxLag, now - DueTime(index));
        latchIndex = index;
        linesSkipped += lost;
        linesLatched += lost + 1;
        const bool pulse = !latched;
        latch.swap(back);
        latchRead = 0;
        latched = true;
        nextLine = index + 1;
        backKey = latchKey;  // the buffer given back holds the line before
        latchKey = key;
        return pulse;
    }

    void Raise() const { plat::RaiseIrq(jumpers.irq == 2 ? 9 : jumpers.irq); }

    // Latches what is due by `now`, or with `next` the next line at once, and
    // raises the IRQ line (no lock held: the handler may run inside); true
    // when it rose.
    bool Produce(double now, bool next = false) {
        bool pulse;
        {
            std::lock_guard<std::mutex> producing(produceLock);
            uint32_t index, lost;
            BackKey key;
            std::shared_ptr<const PageSource> pageSeen;
            {
                std::lock_guard<std::mutex> guard(lock);
                if (!running) return false;
                if (next) {
                    index = nextLine;
                    lost = 0;
                } else if (!NextToLatch(now, &index, &lost)) {
                    return false;
                }
                key = KeyFor(LineY(index));
                pageSeen = page;
            }
            if (!(backKey == key)) {
                RenderLine(pageSeen.get(), key.format, key.y, back);
                backKey = key;
            }
            std::lock_guard<std::mutex> guard(lock);
            if (!running || generation != key.generation) return false;
            pulse = Latch(next ? 0.0 : now, index, lost, key);
        }
        if (pulse) Raise();
        return pulse;
    }

    // Renders the next line ahead into the back buffer while the card waits
    // for its time or its release; false when the buffer holds it already.
    bool Prepare() {
        std::lock_guard<std::mutex> producing(produceLock);
        BackKey key;
        std::shared_ptr<const PageSource> pageSeen;
        {
            std::lock_guard<std::mutex> guard(lock);
            if (!running) return false;
            key = KeyFor(LineY(nextLine));
            pageSeen = page;
        }
        if (backKey == key) return false;
        RenderLine(pageSeen.get(), key.format, key.y, back);
        backKey = key;
        return true;
    }

    // The card's thread on the real clock: latches each line when it is due
    // and the latch is free (strict: when due), renders the next one ahead,
    // and sleeps in between (woken by a release, a stop or a new speed).
    void Pace() {
        std::unique_lock<std::mutex> lk(lock);
        while (!quit) {
            if (!running || (plat::ClockIsManual() && !freeRunning)) {
                wake.wait_for(lk, std::chrono::milliseconds(50));
                continue;
            }
            const double now = CardNow();
            uint32_t index, lost;
            if (NextToLatch(now, &index, &lost)) {
                lk.unlock();
                Produce(now);
                lk.lock();
                continue;
            }
            if (!strict) {
                lk.unlock();
                const bool rendered = Prepare();
                lk.lock();
                if (rendered) continue;  // time has passed: look again
            }
            double wait = std::numeric_limits<double>::infinity();
            if (!freeRunning && (strict || !latched)) wait = std::max(HeldUntil(), refused ? retryAt : 0.0) - now;
            wake.wait_for(lk, std::chrono::duration<double>(std::clamp(wait, 0.0, 0.05)));
        }
    }

    // On a release: the next line goes into the latch at once when it is due
    // (free-running: always) and already rendered, so the interrupt path
    // goes on without waiting for the card's thread (locked; never waits for
    // that thread). True when a line was latched.
    bool LatchReady() {
        std::unique_lock<std::mutex> producing(produceLock, std::try_to_lock);
        uint32_t index, lost;
        const double now = CardNow();
        if (!producing || !running || strict || !NextToLatch(now, &index, &lost)) return false;
        const BackKey key = KeyFor(LineY(index));
        if (!(backKey == key)) return false;
        return Latch(now, index, lost, key);
    }

    // A line released with or without its data read (locked). Before the
    // first line read that is the settling time; after it the reader had no
    // room, and the line comes again a little later (the hand gives), unless
    // strict. What was lost between the first and the last line read made
    // gaps in what the reader got.
    void NoteRelease() {
        ++linesReleased;
        if (latchRead == 0) {
            ++linesUnread;
            if (linesRead == 0 || freeRunning) return;
            if (strict) {
                ++roomLost;
                return;
            }
            ++linesRefused;
            refused = true;
            nextLine = latchIndex;
            retryAt = CardNow() + kRetrySeconds;
            return;
        }
        if (linesRead++ == 0) {
            handAtFirstRead = handLost;
            roomAtFirstRead = roomLost;
        }
        lostByHand = handLost - handAtFirstRead;
        lostUnread = roomLost - roomAtFirstRead;
    }

    uint8_t Read(uint16_t port) {
        std::lock_guard<std::mutex> guard(lock);
        switch (port - jumpers.base) {
            case 0: return latched && latchRead < latch.size() ? latch[latchRead++] : 0xFF;
            case 2: return static_cast<uint8_t>((latched ? 0x01 : 0) | (running ? 0x80 : 0));
            case 3: ackPending = true; return 0x00;
            default: return 0xFF;
        }
    }

    void ReadString(uint16_t port, uint8_t* dst, uint16_t count) {
        if (port != jumpers.base) {
            for (uint16_t i = 0; i < count; ++i) dst[i] = Read(port);
            return;
        }
        std::lock_guard<std::mutex> guard(lock);
        size_t have = latched ? latch.size() - latchRead : 0;
        size_t n = std::min<size_t>(count, have);
        if (n) std::copy_n(latch.data() + latchRead, n, dst);
        latchRead += n;
        std::fill(dst + n, dst + count, uint8_t{0xFF});
    }

    void Write(uint16_t port, uint8_t value) {
        bool pulse = false;
        {
            std::lock_guard<std::mutex> guard(lock);
            switch (port - jumpers.base) {
                case 0: xCode = value; break;
                case 1: yCode = value; break;
                case 3: brightness = value; break;
                case 2: {
                    bool released = false;
                    if (ackPending) {
                        ackPending = false;
                        if (latched) {
                            latched = false;
                            NoteRelease();
                            released = true;
                        }
                    }
                    bool wasRunning = control & kRun;
                    control = value;
                    if (!wasRunning && (value & kRun))
                        StartRun(CardNow());
                    else if (wasRunning && !(value & kRun))
                        StopRun();
                    if (released) {
                        pulse = LatchReady();
                        if (!pulse) wake.notify_all();
                    }
                    break;
                }
                default: break;
            }
        }
        if (pulse) Raise();
    }
};

ScannerCard::ScannerCard(const CardJumpers& jumpers) : jumpers_(jumpers), impl_(std::make_shared<Impl>()) {
    impl_->jumpers = jumpers;
}

ScannerCard::~ScannerCard() { Detach(); }

bool ScannerCard::Attach() {
    Impl& c = *impl_;
    if (c.portsId) return true;
    std::shared_ptr<Impl> self = impl_;
    plat::PortHandlers h;
    h.read = [self](uint16_t port) { return self->Read(port); };
    h.write = [self](uint16_t port, uint8_t value) { self->Write(port, value); };
    h.readString = [self](uint16_t port, uint8_t* dst, uint16_t count) { self->ReadString(port, dst, count); };
    c.portsId = plat::AttachPorts(jumpers_.base, 4, std::move(h));
    if (!c.portsId) return false;
    c.listenerId = plat::AddClockListener([self](plat::DWORD now) {
        bool freeRunning;
        {
            std::lock_guard<std::mutex> guard(self->lock);
            freeRunning = self->freeRunning;
        }
        // On the manual clock the processor takes the interrupt at once, as
        // it would between two instructions: time stands still until the
        // handler has run, and every line due comes in its turn, so tests
        // see the same lines every time.
        if (freeRunning) return;
        while (self->Produce(now / 1000.0)) {
            if (plat::InInterruptHandler()) break;  // taken when that handler returns
            plat::WaitForInterruptsIdle(1000);
        }
    });
    {
        std::lock_guard<std::mutex> guard(c.lock);
        c.quit = false;
    }
    c.pacer = std::thread([self] { self->Pace(); });
    ++g_attachedCards;
    return true;
}

void ScannerCard::Detach() {
    Impl& c = *impl_;
    if (!c.portsId) return;
    plat::DetachPorts(c.portsId);
    c.portsId = 0;
    --g_attachedCards;
    plat::RemoveClockListener(c.listenerId);
    c.listenerId = 0;
    {
        std::lock_guard<std::mutex> guard(c.lock);
        c.quit = true;
        c.StopRun();
    }
    if (c.pacer.joinable()) c.pacer.join();
}

void ScannerCard::SetPage(std::shared_ptr<const PageSource> page) {
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->page = std::move(page);
}

void ScannerCard::SetHand(const HandMotion& hand) {
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->hand = hand;
    impl_->wake.notify_all();
}

void ScannerCard::SetSpeed(double inchesPerSecond) {
    Impl& c = *impl_;
    std::lock_guard<std::mutex> guard(c.lock);
    c.hand.speed = inchesPerSecond;
    if (c.running) {
        double now = CardNow();
        if (now > c.segmentTime) {
            c.segmentPos += c.speed * (now - c.segmentTime);
            c.segmentTime = now;
        }
        c.speed = inchesPerSecond;
    }
    c.wake.notify_all();
}

bool ScannerCard::LatchNextLine() { return impl_->Produce(0.0, true); }

void ScannerCard::SetStrict(bool on) {
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->strict = on;
    impl_->wake.notify_all();
}

void ScannerCard::SetFreeRunning(bool on) {
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->freeRunning = on;
    impl_->wake.notify_all();
}

CardStatus ScannerCard::Status() const {
    const Impl& c = *impl_;
    std::lock_guard<std::mutex> guard(c.lock);
    return CardStatus{c.running,      c.xResolution,   c.yResolution, c.control,      c.brightness,
                      c.linesLatched, c.linesReleased, c.overruns,    c.linesSkipped, c.linesRead,
                      c.linesUnread,  c.linesRefused,  c.lostByHand,  c.lostUnread,   c.maxLag};
}

std::vector<uint8_t> ScannerCard::ExpectedLine(int index) const {
    const Impl& c = *impl_;
    LineFormat format;
    std::shared_ptr<const PageSource> page;
    double lpi;
    {
        std::lock_guard<std::mutex> guard(c.lock);
        format = c.Format();
        page = c.page;
        lpi = c.linesPerInch;
    }
    std::vector<uint8_t> line;
    RenderLine(page.get(), format, (index + 0.5) / lpi, line);
    return line;
}

}  // namespace dev
