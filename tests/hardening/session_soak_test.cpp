// A session soak: open, enable, transfer by every mechanism, end, close, over
// and over in one process through the install disk's TWAIN.DLL, watching the
// process's memory and open files and the platform's counters for growth.
// TREVOLUX_SOAK_CYCLES sets the number of cycles (default 8).
#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "devices/machine.h"
#include "platform/gdi/palette.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/files.h"
#include "platform/kernel/memory.h"
#include "platform/user/user.h"
#include "source/twain/twain.h"
#include "tests/common/fixtures.h"

namespace {

// The second field of statm is the resident size in pages, scaled here to KiB: with 4096-byte
// pages, 2500 pages give 10000. An unreadable file gives 0.
long ResidentKiB() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

int OpenDescriptors() {
    int n = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        // Descriptor entries are plain numbers, so skipping names with a leading dot drops just
        // "." and "..".
        while (dirent* e = readdir(dir))
            if (e->d_name[0] != '.') ++n;
        closedir(dir);
    }
    return n - 1;  // the directory's own
}

// One reading of what a session could leak; two readings are compared field by field, so both have
// to be taken between sessions, with nothing open.
struct Figures {
    long rssKiB;
    int fds;
    size_t global, local, palettes;
    int files;
};

Figures Measure() {
    return {ResidentKiB(), OpenDescriptors(), plat::GlobalBlocksInUse(), plat::LocalBlocksInUse(),
            plat::PalettesInUse(), plat::OpenFilesInUse()};
}

// Drives the source the way an application does, through DSM_Entry of a library loaded at run
// time. SetUp prepares the folders, clock and machine before the library is loaded; Cycle then
// runs whole sessions on the same app_ and src_ identities.
class SessionSoak : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TREVOLUX_WINDIR", windir_.path.c_str(), 1);
        setenv("TMPDIR", temp_.path.c_str(), 1);
        boxes_.Install();
        plat::UseManualClock(0);
        // Each reading of the clock moves it on by one, so a busy wait comes to its end without
        // real time passing.
        plat::SetManualClockStep(1);
        dev::MachineOptions options;
        options.page = dev::DefaultPagePath();
        ASSERT_FALSE(options.page.empty());
        std::string error;
        ASSERT_TRUE(dev::BootMachine(options, &error)) << error;
        // RTLD_NOW makes an unresolved symbol fail here and not in the middle of a session.
        lib_ = dlopen((BuildDir() + "/disk/TWAIN.DLL").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib_, nullptr) << dlerror();
        dsm_ = reinterpret_cast<DSMENTRYPROC>(dlsym(lib_, "DSM_Entry"));
        ASSERT_NE(dsm_, nullptr);
    }
    void TearDown() override {
        // GoogleTest runs TearDown even after a failed assertion in SetUp, so the library may not
        // have been loaded.
        if (lib_) dlclose(lib_);
        dev::ShutDownMachine();
        plat::UseRealClock();
        boxes_.Uninstall();
        unsetenv("TMPDIR");
    }

    TW_UINT16 Ds(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, void* data) {
        // src_ has to be the identity that MSG_OPENDS was given, since the manager finds the open
        // source by it.
        return dsm_(&app_, &src_, dg, dat, msg, data);
    }

    // One whole session: every mechanism once, then closed.
    void Cycle() {
        std::snprintf(app_.ProductName, sizeof app_.ProductName, "soak");
        void* parent = nullptr;
        ASSERT_EQ(dsm_(&app_, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &parent), TWRC_SUCCESS);
        // Cleared for each session, so that nothing the last one wrote there is carried over; the
        // source is asked for by product name alone.
        src_ = {};
        std::snprintf(src_.ProductName, sizeof src_.ProductName, "TREVOLUX");
        ASSERT_EQ(dsm_(&app_, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &src_), TWRC_SUCCESS);
        // A short frame: a third of an inch.
        TW_IMAGELAYOUT layout{};
        ASSERT_EQ(Ds(DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET, &layout), TWRC_SUCCESS);
        layout.Frame.Bottom.Whole = 0;
        // Frac counts 65536ths: 65536 / 3 is 21845, or about 0.3333. The layout read just before
        // supplies the other three edges.
        layout.Frame.Bottom.Frac = 65536 / 3;
        Ds(DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, &layout);
        for (int mechanism = 0; mechanism < 4; ++mechanism) {
            SCOPED_TRACE(testing::Message() << "mechanism " << mechanism);
            TW_USERINTERFACE ui{0, 0, nullptr};
            ASSERT_EQ(Ds(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
            plat::MSG msg{};
            TW_EVENT event{&msg, MSG_NULL};
            // The message is empty; the call is made for the answer in TWMessage, which is how the
            // application learns that an image is ready.
            Ds(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event);
            ASSERT_EQ(event.TWMessage, MSG_XFERREADY);
            EXPECT_EQ(Transfer(mechanism), TWRC_XFERDONE);
            TW_PENDINGXFERS pending{};
            EXPECT_EQ(Ds(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
            // Images still pending would keep the source in its transfer states, where it cannot
            // be disabled, so they are dropped first.
            if (pending.Count != 0) Ds(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending);
            EXPECT_EQ(Ds(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
        }
        EXPECT_EQ(dsm_(&app_, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &src_), TWRC_SUCCESS);
        EXPECT_EQ(dsm_(&app_, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &parent), TWRC_SUCCESS);
    }

    // Runs one transfer by number: 0 native, 1 memory, 2 TIFF file, 3 BMP file. The result is the
    // source's last return code, TWRC_XFERDONE when the image came whole.
    TW_UINT16 Transfer(int mechanism) {
        if (mechanism == 0) {
            TW_HANDLE handle = nullptr;
            TW_UINT16 rc = Ds(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &handle);
            // A native image's handle passes to the application; unless it is freed here, the
            // global block count would grow with each session.
            if (handle) plat::GlobalFree(handle);
            return rc;
        }
        if (mechanism == 1) {
            std::vector<uint8_t> buffer(16384);
            // TWRC_SUCCESS means that more strips follow, and any other code ends the loop. The
            // bound keeps a source that never finishes from hanging the test: 10000 calls of 16384
            // bytes allow about 160 MB.
            for (int call = 0; call < 10000; ++call) {
                TW_IMAGEMEMXFER x{};
                x.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
                x.Memory.Length = static_cast<TW_UINT32>(buffer.size());
                x.Memory.TheMem = buffer.data();
                TW_UINT16 rc = Ds(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &x);
                if (rc != TWRC_SUCCESS) return rc;
            }
            return TWRC_FAILURE;
        }
        TW_SETUPFILEXFER setup{};
        const std::string path = files_.File(mechanism == 2 ? "soak.tif" : "soak.bmp");
        std::snprintf(setup.FileName, sizeof setup.FileName, "%s", path.c_str());
        setup.Format = mechanism == 2 ? TWFF_TIFF : TWFF_BMP;
        setup.VRefNum = -1;
        EXPECT_EQ(Ds(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup), TWRC_SUCCESS);
        // The call carries no data: file name and format come from the setup sent just before.
        TW_UINT16 rc = Ds(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr);
        std::remove(path.c_str());
        return rc;
    }

    TempDir windir_, temp_, files_;
    BoxRecorder boxes_;
    void* lib_ = nullptr;
    DSMENTRYPROC dsm_ = nullptr;
    TW_IDENTITY app_{};
    TW_IDENTITY src_{};
};

TEST_F(SessionSoak, ManySessionsLeaveNothingGrowing) {
    const char* env = std::getenv("TREVOLUX_SOAK_CYCLES");
    // The count includes the warm-up session, so at least two are needed to compare anything: 8
    // means one before the first reading and seven after it, while 0 or text that is no number
    // becomes 2.
    const int cycles = env ? std::max(2, std::atoi(env)) : 8;
    // The first session loads the source and warms every cache: measured after it.
    Cycle();
    // An ASSERT inside Cycle ends only Cycle, so the failure has to be checked here before its
    // figures are used as the baseline.
    ASSERT_FALSE(HasFailure());
    const Figures start = Measure();
    for (int i = 1; i < cycles && !HasFailure(); ++i) Cycle();
    const Figures end = Measure();
    std::printf("soak: %d sessions (%d transfers); RSS %ld -> %ld KiB; fds %d -> %d; global blocks %zu -> %zu; "
                "local blocks %zu -> %zu; palettes %zu -> %zu; files %d -> %d\n",
                cycles, 4 * cycles, start.rssKiB, end.rssKiB, start.fds, end.fds, start.global, end.global,
                start.local, end.local, start.palettes, end.palettes, start.files, end.files);
    RecordProperty("cycles", cycles);
    RecordProperty("rss_start_kib", static_cast<int>(start.rssKiB));
    RecordProperty("rss_end_kib", static_cast<int>(end.rssKiB));
    EXPECT_EQ(end.fds, start.fds);
    EXPECT_EQ(end.global, start.global);
    EXPECT_EQ(end.local, start.local);
    EXPECT_EQ(end.palettes, start.palettes);
    // Compared with zero and not with the start, so a file left open by the first session fails
    // too.
    EXPECT_EQ(end.files, 0);
    // A message box means that some session had something to report to the user, even if its
    // return codes were good.
    EXPECT_TRUE(boxes_.boxes.empty());
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // The allocator may keep some pages; a leak of a scan per session would show as megabytes.
    EXPECT_LT(end.rssKiB - start.rssKiB, 4096 + 64L * cycles);
#endif
}

}  // namespace
