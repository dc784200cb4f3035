// The kernel stand-in: memory, profile files, string resources, temporary
// names, message boxes and timers on the manual clock.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/kernel/clock.h"
#include "platform/kernel/files.h"
#include "platform/kernel/memory.h"
#include "platform/kernel/profile.h"
#include "platform/kernel/resources.h"
#include "platform/user/message_box.h"
#include "platform/user/user.h"
#include "tests/common/fixtures.h"

namespace {

// Calls the plat layer directly and checks what each call returns and leaves behind in memory, on
// disk or in the message queue. Injected failures, environment variables, the clock and the tick
// counter outlive a single call, so tests that change them depend on the order of their steps and
// mostly restore them at the end. This helper reads the calling thread's count of page faults
// served without disk I/O; the first memory test takes the difference around its writes.
long MinorFaults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// A block the size of a scan's image is present when it is made, so writing
// its rows costs no fault per page; it is zeroed all the same, and free()
// still releases it (applications free handles that way). Blocks below the
// size are left as calloc gives them.
TEST(GlobalMemory, AnImageSizedBlockIsPresentAtOnce) {
    const long page = sysconf(_SC_PAGESIZE);
    const plat::DWORD bytes = 10u << 20;
    plat::HGLOBAL h = plat::GlobalAlloc(plat::GHND, bytes);
    ASSERT_NE(h, nullptr);
    auto* p = static_cast<uint8_t*>(plat::GlobalLock(h));
    // mincore needs a page-aligned start, so the address is rounded up: with 4096-byte pages,
    // 0x1010 becomes 0x2000. The page count is rounded down, which leaves partly covered pages at
    // either end out of the check.
    const auto first = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~static_cast<uintptr_t>(page - 1);
    const size_t pages = (reinterpret_cast<uintptr_t>(p) + bytes - first) / page;
    std::vector<unsigned char> present(pages);
    ASSERT_EQ(mincore(reinterpret_cast<void*>(first), pages * page, present.data()), 0);
    size_t absent = 0;
    // Only the lowest bit of each mincore byte tells whether the page is resident.
    for (unsigned char v : present) absent += (v & 1) ? 0 : 1;
    EXPECT_EQ(absent, 0u) << "of " << pages << " pages";

    [[maybe_unused]] const long faults = MinorFaults();
    // Each row's first byte is checked for zero before the row is overwritten. 10485760 is not a
    // multiple of 3304, so the last row is cut to 2168 bytes; without the min the memset would run
    // past the block.
    for (plat::DWORD i = 0; i < bytes; i += 3304) {
        ASSERT_EQ(p[i], 0);
        std::memset(p + i, 0x5A, std::min<plat::DWORD>(3304, bytes - i));
    }
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // (A sanitizer's shadow of the block faults in as the rows are written.)
    EXPECT_LT(MinorFaults() - faults, 16) << "faults while writing the rows";
#endif
    plat::GlobalUnlock(h);
    std::free(h);  // as an application frees a handed-over image
}

TEST(GlobalMemory, HandlesLocksSizesAndInjectedFailure) {
    size_t before = plat::GlobalBlocksInUse();
    plat::HGLOBAL h = plat::GlobalAlloc(plat::GHND, 100);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(plat::GlobalSize(h), 100u);
    auto* p = static_cast<uint8_t*>(plat::GlobalLock(h));
    for (int i = 0; i < 100; ++i) ASSERT_EQ(p[i], 0);  // zero-initialised
    plat::GlobalLock(h);
    EXPECT_EQ(plat::GlobalLockCount(h), 2u);
    // The unlock result tells whether the block is still locked: true while one of the two locks
    // remains, false when the count reaches zero. False is not an error here.
    EXPECT_TRUE(plat::GlobalUnlock(h));
    EXPECT_FALSE(plat::GlobalUnlock(h));
    // The block may move when it grows, so only the returned handle is used from here on. Byte 299
    // is the last of the added range and shows that the growth was zeroed too.
    plat::HGLOBAL bigger = plat::GlobalReAlloc(h, 300, plat::GMEM_ZEROINIT);
    ASSERT_NE(bigger, nullptr);
    EXPECT_EQ(plat::GlobalSize(bigger), 300u);
    EXPECT_EQ(static_cast<uint8_t*>(bigger)[299], 0);
    EXPECT_EQ(plat::GlobalFree(bigger), nullptr);
    EXPECT_EQ(plat::GlobalBlocksInUse(), before);

    // The count starts here and the failure happens once: the first allocation succeeds, the
    // second returns null and the third succeeds again.
    plat::FailGlobalAllocAt(2);
    plat::HGLOBAL first = plat::GlobalAlloc(plat::GHND, 8);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(plat::GlobalAlloc(plat::GHND, 8), nullptr);
    plat::HGLOBAL third = plat::GlobalAlloc(plat::GHND, 8);
    EXPECT_NE(third, nullptr);
    plat::GlobalFree(first);
    plat::GlobalFree(third);

    // A block the platform did not make is locked as its own address.
    void* foreign = std::calloc(1, 16);
    EXPECT_EQ(plat::GlobalLock(foreign), foreign);
    EXPECT_FALSE(plat::IsGlobalBlock(foreign));
    std::free(foreign);

    plat::SetFreeSpaceForTests(1234);
    EXPECT_EQ(plat::GetFreeSpace(0), 1234u);
    plat::SetFreeSpaceForTests(UINT32_MAX);
    EXPECT_GT(plat::GetFreeSpace(0), 1234u);
}

// Bare names such as "t.ini" resolve inside dir_ through the environment variable. GoogleTest
// builds a new fixture for each test, so no profile file carries over from one test to the next.
class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override { setenv("TREVOLUX_WINDIR", dir_.path.c_str(), 1); }
    TempDir dir_;
};

// Section and key match without regard to case. A number is read up to the first character that
// does not fit, so "12x" gives 12 and "7 8" gives 7. A key that exists but holds no number gives
// 0; the default 55 is only for a missing key, section or file.
TEST_F(ProfileTest, ReaderRules) {
    std::ofstream(dir_.File("t.ini")) << "[Sec]\nA=12x\nB= -3\nC=word\nD=\nE=7 8\n[Other]\nA=99\n";
    struct {
        const char* section;
        const char* key;
        int value;
    } cases[] = {{"sec", "a", 12}, {"SEC", "B", -3}, {"Sec", "C", 0}, {"Sec", "D", 0},
                 {"Sec", "E", 7},  {"Sec", "Z", 55}, {"None", "A", 55}, {"Other", "a", 99}};
    for (auto& c : cases)
        EXPECT_EQ(static_cast<int>(plat::GetPrivateProfileInt(c.section, c.key, 55, "t.ini")), c.value)
            << c.section << "/" << c.key;
    EXPECT_EQ(static_cast<int>(plat::GetPrivateProfileInt("Sec", "A", 55, "missing.ini")), 55);
    // Five bytes hold four characters and the terminator. The returned length leaves out the
    // terminator, so the seven-letter default comes back as 4.
    char buf[5];
    EXPECT_EQ(plat::GetPrivateProfileString("Sec", "E", "dflt", buf, sizeof buf, "t.ini"), 3);
    EXPECT_STREQ(buf, "7 8");
    EXPECT_EQ(plat::GetPrivateProfileString("Sec", "Q", "default", buf, sizeof buf, "t.ini"), 4);
    EXPECT_STREQ(buf, "defa");  // cut to fit
}

TEST_F(ProfileTest, WritingInPlaceKeepsEverythingElse) {
    std::ofstream(dir_.File("w.ini")) << "[A]\nx=1\ny=2\n\n[B]\nz=3\n";
    // "a" and "Y" must find the existing [A] and y, replacing 2 with 20. The next two writes add a
    // key to an existing section and then a whole new section.
    EXPECT_TRUE(plat::WritePrivateProfileString("a", "Y", "20", "w.ini"));
    EXPECT_TRUE(plat::WritePrivateProfileString("A", "new", "5", "w.ini"));
    EXPECT_TRUE(plat::WritePrivateProfileString("C", "k", "v", "w.ini"));
    EXPECT_EQ(static_cast<int>(plat::GetPrivateProfileInt("A", "x", 0, "w.ini")), 1);
    EXPECT_EQ(static_cast<int>(plat::GetPrivateProfileInt("A", "y", 0, "w.ini")), 20);
    EXPECT_EQ(static_cast<int>(plat::GetPrivateProfileInt("A", "new", 0, "w.ini")), 5);
    EXPECT_EQ(static_cast<int>(plat::GetPrivateProfileInt("B", "z", 0, "w.ini")), 3);
    char buf[8];
    plat::GetPrivateProfileString("c", "K", "", buf, sizeof buf, "w.ini");
    EXPECT_STREQ(buf, "v");
    // The new key stands in its own section, before [B].
    std::ifstream in(dir_.File("w.ini"));
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // If "new=5" were missing, find would return npos, the largest value, and this comparison
    // would fail.
    EXPECT_LT(all.find("new=5"), all.find("[B]"));
    // A file created from nothing.
    EXPECT_TRUE(plat::WritePrivateProfileString("S", "k", "1", "fresh.ini"));
    EXPECT_EQ(static_cast<int>(plat::GetPrivateProfileInt("S", "k", 0, "fresh.ini")), 1);
}

TEST(Resources, StringsAreCutToTheBuffer) {
    // The entry with id 0 and a null string ends the table.
    static const plat::StringResource table[] = {{1, "Hello world"}, {2, ""}, {0, nullptr}};
    int owner = 0;
    plat::RegisterStringTable(&owner, table);
    char buf[6];
    EXPECT_EQ(plat::LoadString(&owner, 1, buf, sizeof buf), 5);
    EXPECT_STREQ(buf, "Hello");
    // An unknown id returns 0 and also empties the buffer, so the earlier "Hello" does not linger.
    EXPECT_EQ(plat::LoadString(&owner, 3, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    plat::UnregisterResources(&owner);
    EXPECT_EQ(plat::LoadString(&owner, 1, buf, sizeof buf), 0);
}

TEST(Files, TempNamesAreFreshUpperCaseAndExistingNamesMatchWithoutCase) {
    TempDir dir;
    setenv("TMPDIR", dir.path.c_str(), 1);
    char a[256], b[256];
    ASSERT_NE(plat::GetTempFileName(0, "twain", 0, a, sizeof a), 0u);
    ASSERT_NE(plat::GetTempFileName(0, "twain", 0, b, sizeof b), 0u);
    EXPECT_STRNE(a, b);
    // The extra 1 skips the slash after the directory. Of the prefix "twain" the first three
    // letters are used, in upper case.
    std::string name = std::string(a).substr(dir.path.size() + 1);
    EXPECT_EQ(name.substr(0, 3), "TWA");
    for (char c : name) EXPECT_FALSE(std::islower(static_cast<unsigned char>(c))) << name;
    unsetenv("TMPDIR");

    std::ofstream(dir.File("Scan.Bmp")) << "x";
    plat::HFILE f = plat::_lopen(dir.File("SCAN.BMP").c_str(), plat::READ);
    ASSERT_NE(f, plat::HFILE_ERROR);
    char c = 0;
    EXPECT_EQ(plat::_lread(f, &c, 1), 1u);
    EXPECT_EQ(c, 'x');
    plat::_lclose(f);
    // Creating by another case writes the existing file, never a second one.
    f = plat::_lcreat(dir.File("scan.bmp").c_str(), 0);
    plat::_lclose(f);
    struct stat st;
    // The exact lower-case name must not exist, since the create call went to Scan.Bmp. This holds
    // only on a file system that distinguishes case.
    EXPECT_NE(::stat(dir.File("scan.bmp").c_str(), &st), 0);

    // Only the next write fails, returning -1 as an unsigned value; the one after it writes both
    // bytes.
    plat::FailFileWriteAt(1);
    f = plat::_lcreat(dir.File("w.bin").c_str(), 0);
    EXPECT_EQ(plat::_lwrite(f, "ab", 2), static_cast<plat::UINT>(-1));
    EXPECT_EQ(plat::_lwrite(f, "ab", 2), 2u);
    plat::_lclose(f);
    EXPECT_GT(plat::DiskFreeBytes(dir.File("not-yet-there.tif")), 0u);
}

// MB_DEFBUTTON2 picks the second button of the set, which is No for MB_YESNO and Cancel for
// MB_OKCANCEL. MessageBox gives that default back without waiting for a user.
TEST(MessageBoxes, DefaultButtonsWithoutAnAnswerer) {
    EXPECT_EQ(plat::DefaultButton(plat::MB_YESNO), plat::IDYES);
    EXPECT_EQ(plat::DefaultButton(plat::MB_YESNO | plat::MB_DEFBUTTON2), plat::IDNO);
    EXPECT_EQ(plat::DefaultButton(plat::MB_OK | plat::MB_ICONHAND), plat::IDOK);
    EXPECT_EQ(plat::MessageBox(nullptr, "text", "caption", plat::MB_OKCANCEL | plat::MB_DEFBUTTON2), plat::IDCANCEL);
}

int g_ticks = 0;
void CountTick(plat::HWND, plat::UINT, plat::UINT, plat::DWORD) { ++g_ticks; }

TEST(Timers, FireOnTheManualClockOncePerPeriodReached) {
    plat::UseManualClock(1000, 0);
    g_ticks = 0;
    plat::UINT id = plat::SetTimer(nullptr, 0, 1000, CountTick);
    ASSERT_NE(id, 0u);
    // Ticks are counted only when a timer message is dispatched, so the queue has to be drained
    // after each clock step before g_ticks is read.
    auto pump = [] {
        plat::MSG msg;
        while (plat::PeekMessage(&msg, nullptr, 0, 0, plat::PM_REMOVE)) plat::DispatchMessage(&msg);
    };
    pump();
    EXPECT_EQ(g_ticks, 0);
    // 999 is one short of the 1000 period, so the single step that follows is what makes the timer
    // due.
    plat::AdvanceClock(999);
    pump();
    EXPECT_EQ(g_ticks, 0);
    plat::AdvanceClock(1);
    pump();
    EXPECT_EQ(g_ticks, 1);
    plat::AdvanceClock(5000);  // a late reader gets one tick, not a burst
    pump();
    EXPECT_EQ(g_ticks, 2);
    EXPECT_TRUE(plat::KillTimer(nullptr, id));
    plat::AdvanceClock(5000);
    pump();
    EXPECT_EQ(g_ticks, 2);
    // Clears leftover timers and messages and leaves the manual clock, which would otherwise stand
    // still for later tests.
    plat::ResetUserForTests();
    plat::UseRealClock();
}

// On the real clock an empty queue sleeps: woken by its timer's due time,
// and by a quit asked from a signal handler on another thread.
TEST(Timers, GetMessageSleepsUntilTheTimerOrAQuitFromASignal) {
    plat::UseRealClock();
    plat::ResetUserForTests();
    plat::UINT id = plat::SetTimer(nullptr, 0, 300, CountTick);
    rusage before{}, after{};
    getrusage(RUSAGE_THREAD, &before);
    plat::MSG msg{};
    ASSERT_TRUE(plat::GetMessage(&msg, nullptr, 0, 0));
    getrusage(RUSAGE_THREAD, &after);
    EXPECT_EQ(msg.message, plat::WM_TIMER);
    // Each sleep costs about one voluntary context switch. Polling every 10 ms through the 300 ms
    // wait would cost about 30, well over the limit of 5.
    EXPECT_LE(after.ru_nvcsw - before.ru_nvcsw, 5) << "slept until the timer, did not look every few ms";
    // The timer must go before the next wait, or a tick could be returned in place of the quit.
    EXPECT_TRUE(plat::KillTimer(nullptr, id));
    std::thread signal([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        plat::PostQuitMessageFromSignal(130);
    });
    // GetMessage returns false for WM_QUIT but still fills msg, whose wParam carries the exit code
    // 130. The 50 ms delay gives this thread time to fall asleep first.
    EXPECT_FALSE(plat::GetMessage(&msg, nullptr, 0, 0));
    signal.join();
    EXPECT_EQ(msg.message, plat::WM_QUIT);
    EXPECT_EQ(msg.wParam, 130u);
    plat::ResetUserForTests();
}

}  // namespace
