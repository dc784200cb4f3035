// The two 8259A controllers, the vector table and the interrupt thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/kernel/wake.h"
#include "platform/pc/interrupts.h"
#include "platform/pc/ports.h"

namespace {

using namespace std::chrono_literals;

std::mutex g_lock;
std::vector<int> g_served;  // lines in the order their handlers ran
std::atomic<bool> g_sendEoi{true};
std::atomic<bool> g_onInterruptThread{false};
std::atomic<std::thread::id> g_handlerThread{};

void Serve(int line) {
    {
        std::lock_guard<std::mutex> guard(g_lock);
        g_served.push_back(line);
    }
    g_onInterruptThread = plat::InInterruptHandler();
    g_handlerThread = std::this_thread::get_id();
    if (!g_sendEoi) return;
    if (line >= 8) plat::outp(0xA0, 0x20);
    plat::outp(0x20, 0x20);
}
void Line3() { Serve(3); }
void Line5() { Serve(5); }
void Line10() { Serve(10); }
void Line15() { Serve(15); }

std::vector<int> Served() {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_served;
}

class Interrupts : public ::testing::Test {
protected:
    void SetUp() override {
        plat::ResetInterruptsForTests();
        std::lock_guard<std::mutex> guard(g_lock);
        g_served.clear();
        g_sendEoi = true;
    }
    void TearDown() override {
        ASSERT_TRUE(plat::WaitForInterruptsIdle());
        plat::ResetInterruptsForTests();
    }
    static void Unmask(int line) {
        uint16_t port = line >= 8 ? 0xA1 : 0x21;
        plat::outp(port, static_cast<uint8_t>(plat::inp(port) & ~(1u << (line & 7))));
    }
};

TEST_F(Interrupts, PowerOnMasksEveryLineButTheCascade) {
    EXPECT_EQ(plat::inp(0x21), 0xFB);
    EXPECT_EQ(plat::inp(0xA1), 0xFF);
    EXPECT_NE(plat::DosGetVector(0x0D), nullptr);
    EXPECT_EQ(plat::DosGetVector(0x0D), plat::DefaultInterruptHandler());
}

TEST_F(Interrupts, VectorTableKeepsWhatFunction25hSets) {
    plat::DosSetVector(0x0D, &Line5);
    EXPECT_EQ(plat::DosGetVector(0x0D), &Line5);
    plat::DosSetVector(0x0D, nullptr);  // back to the system's owner
    EXPECT_EQ(plat::DosGetVector(0x0D), plat::DefaultInterruptHandler());
}

TEST_F(Interrupts, MaskedRequestWaitsAndIsDeliveredOnceOnUnmask) {
    plat::DosSetVector(0x0D, &Line5);
    plat::RaiseIrq(5);
    plat::RaiseIrq(5);  // an edge while one is pending is the same request
    ASSERT_TRUE(plat::WaitForInterruptsIdle());
    EXPECT_TRUE(Served().empty());
    EXPECT_EQ(plat::ReadPic(false).requests, 0x20);
    Unmask(5);
    ASSERT_TRUE(plat::WaitForInterruptsIdle());
    EXPECT_EQ(Served(), (std::vector<int>{5}));
    EXPECT_TRUE(g_onInterruptThread);
    EXPECT_FALSE(plat::InInterruptHandler());
    EXPECT_EQ(plat::ReadPic(false).requests, 0);
    EXPECT_EQ(plat::ReadPic(false).inService, 0);
}

TEST_F(Interrupts, HigherPriorityFirstAndNothingBelowWhileInService) {
    plat::DosSetVector(0x0B, &Line3);
    plat::DosSetVector(0x0D, &Line5);
    plat::RaiseIrq(5);
    plat::RaiseIrq(3);
    g_sendEoi = false;
    plat::outp(0x21, 0xFB & ~0x28);  // both lines open at once
    ASSERT_TRUE(plat::WaitForInterruptsIdle());
    EXPECT_EQ(Served(), (std::vector<int>{3}));  // 5 waits: 3 is still in service
    EXPECT_EQ(plat::ReadPic(false).inService, 0x08);
    g_sendEoi = true;
    plat::outp(0x20, 0x20);
    ASSERT_TRUE(plat::WaitForInterruptsIdle());
    EXPECT_EQ(Served(), (std::vector<int>{3, 5}));
    EXPECT_EQ(plat::ReadPic(false).inService, 0);
}

TEST_F(Interrupts, SlaveLinesComeThroughTheCascadeAtTheirVectors) {
    plat::DosSetVector(0x72, &Line10);
    plat::DosSetVector(0x77, &Line15);
    plat::RaiseIrq(15);
    plat::RaiseIrq(10);
    g_sendEoi = false;
    plat::outp(0xA1, 0x7B);  // lines 10 and 15
    ASSERT_TRUE(plat::WaitForInterruptsIdle());
    EXPECT_EQ(Served(), (std::vector<int>{10}));
    EXPECT_EQ(plat::ReadPic(false).inService, 0x04);  // the cascade line
    EXPECT_EQ(plat::ReadPic(true).inService, 0x04);
    // An end-of-interrupt to the master alone leaves the slave's line in service.
    plat::outp(0x20, 0x20);
    ASSERT_TRUE(plat::WaitForInterruptsIdle());
    EXPECT_EQ(Served(), (std::vector<int>{10}));
    g_sendEoi = true;
    plat::outp(0xA0, 0x20);
    ASSERT_TRUE(plat::WaitForInterruptsIdle());
    EXPECT_EQ(Served(), (std::vector<int>{10, 15}));
    EXPECT_EQ(plat::ReadPic(false).inService, 0);
    EXPECT_EQ(plat::ReadPic(true).inService, 0);
    EXPECT_EQ(plat::inp(0x21), 0xFB);  // the master's mask was never touched
}

// A line raised while nothing runs is taken by the raising thread before
// RaiseIrq returns; one raised inside a handler waits for its end-of-interrupt
// and the handler's return, then runs on the same thread.
void Line3RaisesLine5() {
    Serve(3);  // ends its service first
    plat::RaiseIrq(5);
    std::lock_guard<std::mutex> guard(g_lock);
    g_served.push_back(-3);  // returned after raising: 5 did not run inside
}

TEST_F(Interrupts, TheRaisingThreadTakesTheInterruptAtOnce) {
    plat::DosSetVector(0x0D, &Line5);
    plat::DosSetVector(0x0B, &Line3RaisesLine5);
    Unmask(5);
    Unmask(3);
    const uint32_t before = plat::InterruptsHandled();
    plat::RaiseIrq(5);
    EXPECT_EQ(Served(), (std::vector<int>{5})) << "served inside RaiseIrq";
    EXPECT_EQ(g_handlerThread.load(), std::this_thread::get_id());
    EXPECT_TRUE(g_onInterruptThread);
    EXPECT_FALSE(plat::InInterruptHandler());
    plat::RaiseIrq(3);
    EXPECT_EQ(Served(), (std::vector<int>{5, 3, -3, 5}));
    EXPECT_EQ(g_handlerThread.load(), std::this_thread::get_id());
    EXPECT_EQ(plat::InterruptsHandled() - before, 3u);
    EXPECT_EQ(plat::ReadPic(false).inService, 0);
}

// Waiting for an interrupt sleeps until a handler has returned.
TEST_F(Interrupts, WaitingForAnInterruptEndsWhenOneIsServed) {
    plat::DosSetVector(0x0D, &Line5);
    Unmask(5);
    const uint32_t seen = plat::InterruptsHandled();
    std::thread device([] {
        std::this_thread::sleep_for(20ms);
        plat::RaiseIrq(5);
    });
    const auto start = std::chrono::steady_clock::now();
    plat::WaitForInterrupt(seen, 60000);
    const auto waited = std::chrono::steady_clock::now() - start;
    device.join();
    EXPECT_NE(plat::InterruptsHandled(), seen);
    EXPECT_LT(waited, 30s) << "woken by the handler's return, not by the limit";
    EXPECT_EQ(Served(), (std::vector<int>{5}));
    // Nothing comes: the limit ends the wait.
    plat::WaitForInterrupt(plat::InterruptsHandled(), 1);
}

// A waiter armed for three interrupts is not woken by the first two: the
// wake-up source moves at the third handler's return, once.
TEST_F(Interrupts, AWaiterArmedForSeveralLinesIsWokenAtTheLastOfThem) {
    plat::DosSetVector(0x0D, &Line5);
    Unmask(5);
    const uint32_t seen = plat::InterruptsHandled();
    const uint32_t serial = plat::WakeSerial();
    plat::WakeAfterInterrupts(seen, 3);
    plat::RaiseIrq(5);
    plat::RaiseIrq(5);
    EXPECT_EQ(plat::WakeSerial(), serial);
    plat::RaiseIrq(5);
    EXPECT_NE(plat::WakeSerial(), serial);
    const uint32_t after = plat::WakeSerial();
    plat::RaiseIrq(5);
    EXPECT_EQ(plat::WakeSerial(), after) << "disarmed once it fired";
    // Armed for interrupts already served: the wake-up is given at once.
    plat::WakeAfterInterrupts(seen, 2);
    EXPECT_NE(plat::WakeSerial(), after);
    // A sleeper on another thread is woken by the arming handler.
    const uint32_t before = plat::WakeSerial();
    plat::WakeAfterInterrupts(plat::InterruptsHandled(), 2);
    std::thread device([] {
        for (int i = 0; i < 2; ++i) {
            std::this_thread::sleep_for(10ms);
            plat::RaiseIrq(5);
        }
    });
    while (plat::WakeSerial() == before) plat::SleepUntilWoken(before, 60000);
    device.join();
    EXPECT_EQ(Served().size(), 6u);
}

TEST_F(Interrupts, AnUnclaimedInterruptIsMaskedAndEnded) {
    plat::RaiseIrq(11);
    plat::StartPortTrace();
    plat::outp(0xA1, 0xF7);
    ASSERT_TRUE(plat::WaitForInterruptsIdle());
    auto trace = plat::FormatPortTrace(plat::StopPortTrace());
    EXPECT_EQ(trace, (std::vector<std::string>{"out A1 F7", "in A1", "out A1 FF", "out A0 20", "out 20 20"}));
    EXPECT_EQ(plat::ReadPic(true).inService, 0);
    EXPECT_EQ(plat::ReadPic(false).inService, 0);
}

// A handler that holds the line until the test lets it go.
std::atomic<bool> g_entered{false};
std::atomic<bool> g_release{false};
void HeldLine5() {
    g_entered = true;
    while (!g_release) std::this_thread::yield();
    plat::outp(0x20, 0x20);
}

TEST_F(Interrupts, MaskingOrRevectoringARunningLineWaitsForItsHandler) {
    for (int round = 0; round < 2; ++round) {
        g_entered = false;
        g_release = false;
        plat::DosSetVector(0x0D, &HeldLine5);
        plat::RaiseIrq(5);
        Unmask(5);
        while (!g_entered) std::this_thread::yield();
        std::atomic<bool> done{false};
        std::thread other([&] {
            if (round == 0)
                plat::outp(0x21, 0xFF);  // mask the line
            else
                plat::DosSetVector(0x0D, &Line5);  // change its vector
            done = true;
        });
        std::this_thread::sleep_for(50ms);
        EXPECT_FALSE(done) << "round " << round;
        g_release = true;
        other.join();
        EXPECT_TRUE(done);
        ASSERT_TRUE(plat::WaitForInterruptsIdle());
        plat::outp(0x21, 0xFB);
    }
    // Unrelated lines are not held up: masking line 3 returns at once.
    g_entered = false;
    g_release = false;
    plat::DosSetVector(0x0D, &HeldLine5);
    plat::RaiseIrq(5);
    Unmask(5);
    while (!g_entered) std::this_thread::yield();
    plat::outp(0x21, static_cast<uint8_t>(plat::inp(0x21) | 0x08));
    g_release = true;
    ASSERT_TRUE(plat::WaitForInterruptsIdle());
}

}  // namespace
