// Scans on the real clock while the test keeps every core busy twice over:
// the card's thread, the interrupt path and the pipeline share the
// processors with spinning threads (and whatever else the host runs), and
// every image must still be byte for byte the lock-step image of the same
// settings on the manual clock. The hand's speed is no setting: when no line
// is lost, the image does not depend on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "devices/machine.h"
#include "platform/kernel/clock.h"
#include "source/data_segment.h"
#include "tests/pipeline/transfer_fixture.h"

namespace {

// Threads that spin until they are let go: twice as many as the host has cores.
class BusyThreads {
public:
    BusyThreads() {
        const unsigned count = 2 * std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < count; ++i)
            threads_.emplace_back([this] {
                uint64_t spins = 0;
                while (!stop_.load(std::memory_order_relaxed)) ++spins;
                spun_.fetch_add(spins, std::memory_order_relaxed);
            });
    }
    ~BusyThreads() {
        stop_ = true;
        for (std::thread& t : threads_) t.join();
    }
    size_t size() const { return threads_.size(); }

private:
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> spun_{0};
    std::vector<std::thread> threads_;
};

class RealTimeScans : public TransferTest {
protected:
    Picture LockStepImage(const ScanSetup& setup) {
        plat::UseManualClock(0, 1);
        Boot(setup);
        Enable();
        Picture p;
        EXPECT_EQ(NativeXfer(&p), TWRC_XFERDONE);
        Again();
        return p;
    }
};

TEST_F(RealTimeScans, EveryImageUnderLoadIsTheLockStepImage) {
    struct Case {
        const char* name;
        ScanSetup setup;
        double speed;
    };
    // 0.6 inch of the chart: its top border, the title and the ticks.
    const Case cases[] = {
        {"gray800 gray 200 dpi at 2 in/s", {1, ModeGray, 200, 413, 60}, 2.0},
        {"gray800 gray 200 dpi at 20 in/s", {1, ModeGray, 200, 413, 60}, 20.0},
        {"color800 colour 300 dpi at 2 in/s", {0, ModeColor, 300, 413, 60}, 2.0},
        {"color400 OCR line art 300 dpi at 2 in/s", {2, ModeOcrLineart, 300, 413, 60}, 2.0},
    };
    constexpr int kScans = 10;
    double maxLag = 0;
    uint32_t refused = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Picture expected = LockStepImage(c.setup);
        ASSERT_GT(expected.height, 0);

        plat::UseRealClock();
        // The hand sets off soon after the settling second (which drops what comes in it).
        Boot(c.setup, c.speed, -1.0, 1.2);
        BusyThreads busy;
        for (int scan = 0; scan < kScans; ++scan) {
            SCOPED_TRACE("scan " + std::to_string(scan + 1) + " beside " + std::to_string(busy.size()) +
                         " busy threads");
            Enable();
            Picture got;
            ASSERT_EQ(NativeXfer(&got), TWRC_XFERDONE);
            const dev::CardStatus st = dev::BootedCard()->Status();
            EXPECT_EQ(st.lostByHand, 0u);
            EXPECT_EQ(st.lostUnread, 0u);
            maxLag = std::max(maxLag, st.maxLag);
            refused += st.linesRefused;
            ASSERT_EQ(got.width, expected.width);
            ASSERT_EQ(got.height, expected.height);
            EXPECT_TRUE(got.samples == expected.samples) << "the image differs from the lock-step one";
            Again();
        }
    }
    // How far behind the hand the busiest moment left the card, and how often
    // the ring had no room: what the hand's give absorbed.
    RecordProperty("max_lag_ms", std::to_string(maxLag * 1000));
    RecordProperty("lines_offered_again", std::to_string(refused));
    std::printf("most lag %.1f ms, %u lines offered again\n", maxLag * 1000, refused);
}

}  // namespace
