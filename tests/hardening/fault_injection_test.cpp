// Faults injected through the platform layer during whole transfers: every
// allocation, write, seek and read failing in turn, no disk or memory, a card
// that stops sending, a reader slower than the card, a wrong port or IRQ.
// Each transfer ends with its code, leaves no block, palette, file or open
// handle behind, and the source scans again afterwards.
#include <dirent.h>
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "devices/machine.h"
#include "platform/gdi/palette.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/files.h"
#include "platform/kernel/memory.h"
#include "platform/progress_sink.h"
#include "source/data_segment.h"
#include "tests/pipeline/transfer_fixture.h"

namespace {

enum Mechanism { kNative, kMemory, kTiffFile, kBmpFile, kMemoryViaFile, kMechanismCount };
const char* const kMechanismNames[] = {"native", "memory", "file TIFF", "file BMP", "memory via file"};

enum Fault { kGlobalAlloc, kLocalAlloc, kWrite, kSeek, kRead, kFaultCount };
const char* const kFaultNames[] = {"global alloc", "local alloc", "file write", "file seek", "file read"};
void (*const kInject[])(unsigned) = {plat::FailGlobalAllocAt, plat::FailLocalAllocAt, plat::FailFileWriteAt,
                                     plat::FailFileSeekAt, plat::FailFileReadAt};

int FilesIn(const std::string& folder) {
    int n = 0;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* e = readdir(dir))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) ++n;
        closedir(dir);
    }
    return n;
}

class FaultInjection : public TransferTest {
protected:
    void SetUp() override {
        TransferTest::SetUp();
        setenv("TMPDIR", temp_.path.c_str(), 1);
        localBefore_ = plat::LocalBlocksInUse();
        palettesBefore_ = plat::PalettesInUse();
    }
    void TearDown() override {
        plat::FailLocalAllocAt(0);
        TransferTest::TearDown();
        unsetenv("TMPDIR");
    }

    // Whatever state the last transfer left: back to 500 and announced again.
    void Again() {
        if (ds().SourceState == 700) EndXfer();
        if (ds().SourceState == 600) Reset();
        if (ds().SourceState == 500) {
            TW_USERINTERFACE ui{};
            ASSERT_EQ(Call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
        }
        Enable();
    }

    std::string OutputPath(Mechanism m) const { return files_.File(m == kBmpFile ? "out.bmp" : "out.tif"); }

    TW_UINT16 Transfer(Mechanism m, Picture* picture) {
        plat::SetFreeSpaceForTests(m == kMemoryViaFile ? 4096 : UINT32_MAX);
        if (m == kMemoryViaFile) ds().FileSetup.Format = TWFF_TIFF;  // the fallback reads TIFF back
        TW_UINT16 rc = m == kNative            ? NativeXfer(picture)
                       : m == kTiffFile        ? FileXfer(OutputPath(m), TWFF_TIFF, picture)
                       : m == kBmpFile         ? FileXfer(OutputPath(m), TWFF_BMP, picture)
                                               : MemoryXfer(picture);
        plat::SetFreeSpaceForTests(UINT32_MAX);
        return rc;
    }

    // True when the armed failure was used up during the transfer: the
    // remaining count-down is probed with calls of our own (at most `n`).
    bool Reached(Fault f, unsigned n) {
        const std::string probe = probes_.File("probe.bin");
        plat::HFILE file = f >= kWrite ? plat::_lcreat(probe.c_str(), 0) : plat::HFILE_ERROR;
        if (f >= kWrite && file == plat::HFILE_ERROR) return true;
        if (f == kRead) plat::_lwrite(file, "probe", 5);  // cannot fail: writes are not armed
        bool failed = false;
        for (unsigned k = 0; k < n && !failed; ++k) {
            char byte;
            switch (f) {
            case kGlobalAlloc:
                if (plat::HGLOBAL h = plat::GlobalAlloc(plat::GMEM_MOVEABLE, 16)) plat::GlobalFree(h);
                else failed = true;
                break;
            case kLocalAlloc:
                if (plat::HLOCAL h = plat::LocalAlloc(0, 16)) plat::LocalFree(h);
                else failed = true;
                break;
            case kWrite: failed = plat::_lwrite(file, "x", 1) == plat::UINT(-1); break;
            case kSeek: failed = plat::_llseek(file, 0, 0) == -1; break;
            case kRead:
                plat::_llseek(file, 0, 0);
                failed = plat::_lread(file, &byte, 1) == plat::UINT(-1);
                break;
            default: break;
            }
        }
        if (file != plat::HFILE_ERROR) plat::_lclose(file);
        std::remove(probe.c_str());
        return !failed;
    }

    void ExpectNothingLeft(Mechanism m, TW_UINT16 rc) {
        EXPECT_EQ(plat::GlobalBlocksInUse(), blocksBefore_);
        EXPECT_EQ(plat::LocalBlocksInUse(), localBefore_);
        EXPECT_EQ(plat::PalettesInUse(), palettesBefore_);
        EXPECT_EQ(plat::OpenFilesInUse(), 0);
        EXPECT_EQ(FilesIn(temp_.path), 0) << "temporary file left";
        if (rc != TWRC_XFERDONE || (m != kBmpFile && m != kTiffFile)) {
            EXPECT_EQ(FilesIn(files_.path), 0) << "output file left";
        }
        EXPECT_EQ(ds().Scanning, 0);
        EXPECT_EQ(ds().LineRing.Base, nullptr);
    }

    void Clean() {
        std::remove(OutputPath(kTiffFile).c_str());
        std::remove(OutputPath(kBmpFile).c_str());
    }

    TempDir temp_;
    TempDir probes_;
    size_t localBefore_ = 0;
    size_t palettesBefore_ = 0;
};

struct Outcome {
    unsigned calls = 0;                       // n reached by the transfer
    std::map<std::pair<int, int>, int> seen;  // (return code, condition code) -> how many n
};

// Every n-th allocation, write, seek and read failing in turn, in every
// transfer, until the transfer no longer makes an n-th call.
TEST_F(FaultInjection, EveryNthCallFailsCleanly) {
    const ScanSetup setups[] = {
        {1, ModeGray, 100, 413, 30},      // gray 800: the image straight from the lines
        {0, ModeLineart, 600, 200, 10},   // colour 800 line art: the doubled rows through the temporary file
        {2, ModeColor, 100, 413, 20},     // colour 400 in colour
    };
    std::string table;
    for (const ScanSetup& setup : setups) {
        Boot(setup);
        Enable();
        for (int m = 0; m < kMechanismCount; ++m) {
            const Mechanism mechanism = static_cast<Mechanism>(m);
            Picture reference;
            ASSERT_EQ(Transfer(mechanism, &reference), TWRC_XFERDONE) << kMechanismNames[m];
            Again();
            Clean();
            for (int f = 0; f < kFaultCount; ++f) {
                Outcome out;
                unsigned n = 1;
                for (; n < 5000; ++n) {
                    SCOPED_TRACE(testing::Message() << "model " << setup.model << " " << kMechanismNames[m] << ", "
                                                    << kFaultNames[f] << " " << n);
                    kInject[f](n);
                    Picture p;
                    const TW_UINT16 rc = Transfer(mechanism, &p);
                    const bool reached = Reached(static_cast<Fault>(f), n);
                    kInject[f](0);
                    const TW_UINT16 cc = Status();
                    if (!reached) {
                        EXPECT_EQ(rc, TWRC_XFERDONE);
                        EXPECT_TRUE(p.samples == reference.samples);
                        ExpectNothingLeft(mechanism, rc);
                        Again();
                        Clean();
                        break;
                    }
                    ++out.seen[{rc, rc == TWRC_XFERDONE ? 0 : cc}];
                    if (rc == TWRC_XFERDONE) {
                        // A failure the transfer can do without: the same image all the same.
                        EXPECT_TRUE(p.samples == reference.samples);
                    } else {
                        EXPECT_EQ(rc, TWRC_FAILURE);
                        if (f <= kLocalAlloc) EXPECT_TRUE(cc == TWCC_LOWMEMORY || cc == TWCC_OPERATIONERROR) << cc;
                        else EXPECT_EQ(cc, TWCC_OPERATIONERROR);
                        if (m == kTiffFile || m == kBmpFile) {
                            EXPECT_EQ(ds().ScanSettings.ImageRows, 0);
                        }
                    }
                    ExpectNothingLeft(mechanism, rc);
                    Again();
                    Clean();
                    if (HasFailure()) break;
                }
                out.calls = n - 1;
                EXPECT_LT(n, 5000u);
                char line[256];
                std::string codes;
                for (const auto& [key, count] : out.seen) {
                    char c[48];
                    std::snprintf(c, sizeof c, " rc%d/cc%d x%d", key.first, key.second, count);
                    codes += c;
                }
                std::snprintf(line, sizeof line, "model %d mode %d %-15s %-12s calls %4u:%s\n", setup.model,
                              setup.mode, kMechanismNames[m], kFaultNames[f], out.calls, codes.c_str());
                table += line;
                if (HasFailure()) break;
            }
            if (HasFailure()) break;
        }
        if (HasFailure()) break;
    }
    std::printf("%s", table.c_str());
}

// No disk: the file transfer (and the memory transfer's fallback) stops
// before it scans and leaves nothing; the next transfer works.
TEST_F(FaultInjection, NoFreeDisk) {
    Boot({1, ModeGray, 100, 413, 30});
    Enable();
    for (Mechanism m : {kTiffFile, kBmpFile, kMemoryViaFile}) {
        SCOPED_TRACE(kMechanismNames[m]);
        plat::SetDiskFreeForTests(0);
        const TW_UINT16 rc = Transfer(m, nullptr);
        plat::SetDiskFreeForTests(UINT64_MAX);
        const TW_UINT16 cc = Status();
        EXPECT_EQ(rc, TWRC_CANCEL);  // the user was told
        EXPECT_EQ(cc, TWCC_OPERATIONERROR);
        ASSERT_EQ(boxes_.boxes.size(), 1u);
        EXPECT_EQ(boxes_.boxes[0].text, "Hard disk space not enough.");
        boxes_.boxes.clear();
        ExpectNothingLeft(m, rc);
        Again();
        EXPECT_EQ(Transfer(m, nullptr), TWRC_XFERDONE);
        Again();
        Clean();
    }
}

// The card stops in the middle of the scan, and a card that never answers
// (wrong port or IRQ): the scan times out, every transfer cancels cleanly,
// and with the right settings the next one scans.
TEST_F(FaultInjection, TimeOuts) {
    const ScanSetup setup{1, ModeGray, 100, 413, 60};
    enum Case { kStops, kWrongPort, kWrongIrq };
    for (Case c : {kStops, kWrongPort, kWrongIrq}) {
        for (Mechanism m : {kNative, kMemory, kTiffFile, kBmpFile}) {
            if (c != kStops && (m == kMemory || m == kBmpFile)) continue;  // the time-out is the same
            SCOPED_TRACE(testing::Message() << "case " << c << " " << kMechanismNames[m]);
            Boot(setup, 2.0, c == kStops ? 0.3 : -1.0);
            if (c == kWrongPort) ds().ScanSettings.Port = 0x200;
            if (c == kWrongIrq) ds().ScanSettings.Irq = 7;
            Again();
            const TW_UINT16 rc = Transfer(m, nullptr);
            EXPECT_EQ(rc, TWRC_CANCEL);
            EXPECT_EQ(Status(), TWCC_SUCCESS);
            EXPECT_EQ(ds().TimedOut, 1);
            ExpectNothingLeft(m, rc);
            Again();
            Boot(setup);
            Again();
            EXPECT_EQ(Transfer(m, nullptr), TWRC_XFERDONE);
            ExpectNothingLeft(m, TWRC_XFERDONE);
            Again();
            Clean();
        }
    }
}

// A reader slower than the card: at every change of the progress figure
// the reader is away for 40 ms, in which the card sends some 60 lines into a
// ring of 19. The lines met by a full ring are dropped (the card released
// without storing), and the scan still ends with a whole image.
TEST_F(FaultInjection, ReaderSlowerThanTheCard) {
    // Gray 800 at 800 dpi: 3,304 bytes a line, a ring of 19 lines.
    const ScanSetup setup{1, ModeGray, 800, 413, 50};
    plat::SetProgressSink([](const std::string&, int) {
        for (int i = 0; i < 40; ++i) plat::GetTickCount();
    });
    for (Mechanism m : {kNative, kMemory, kTiffFile}) {
        SCOPED_TRACE(kMechanismNames[m]);
        Boot(setup);
        Again();
        ASSERT_EQ(ds().LineRing.Base, nullptr);
        Picture p;
        const TW_UINT16 rc = Transfer(m, &p);
        EXPECT_EQ(rc, TWRC_XFERDONE);
        EXPECT_EQ(p.height, 400);
        const dev::CardStatus st = dev::BootedCard()->Status();
        EXPECT_GT(st.linesReleased, static_cast<uint32_t>(ds().LinesTaken)) << "no line met a full ring";
        std::printf("%s: %u lines released by the card, %d taken\n", kMechanismNames[m], st.linesReleased,
                    ds().LinesTaken);
        ExpectNothingLeft(m, rc);
        Again();
        Clean();
    }
    plat::SetProgressSink(nullptr);
}

}  // namespace
