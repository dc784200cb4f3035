// The backend loaded as the dll meta-backend loads it, driven through its
// sane_trevolux_ entry points: the option table's rules, exact parameters,
// non-blocking reads on the select descriptor, cancelling.
#include <dlfcn.h>
#include <poll.h>
#include <sane/sane.h>
#include <sane/saneopts.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>

#include "tests/common/fixtures.h"

namespace {

struct Entry {
    SANE_Status (*init)(SANE_Int*, SANE_Auth_Callback);
    void (*exit)();
    SANE_Status (*getDevices)(const SANE_Device***, SANE_Bool);
    SANE_Status (*open)(SANE_String_Const, SANE_Handle*);
    void (*close)(SANE_Handle);
    const SANE_Option_Descriptor* (*descriptor)(SANE_Handle, SANE_Int);
    SANE_Status (*control)(SANE_Handle, SANE_Int, SANE_Action, void*, SANE_Int*);
    SANE_Status (*parameters)(SANE_Handle, SANE_Parameters*);
    SANE_Status (*start)(SANE_Handle);
    SANE_Status (*read)(SANE_Handle, SANE_Byte*, SANE_Int, SANE_Int*);
    void (*cancel)(SANE_Handle);
    SANE_Status (*ioMode)(SANE_Handle, SANE_Bool);
    SANE_Status (*selectFd)(SANE_Handle, SANE_Int*);
};

template <typename F>
void Bind(void* lib, const char* name, F* f) {
    *f = reinterpret_cast<F>(dlsym(lib, name));
}

class Backend : public ::testing::Test {
protected:
    void SetUp() override {
        std::system(("mkdir -p " + dir_.File("conf") + " " + dir_.File("home")).c_str());
        std::ofstream(dir_.File("conf/trevolux.conf")) << "100 5 gray800 speed=0.5\n2a0 10 color400 speed=0.5\n"
                                                          "bad line\n";
        setenv("SANE_CONFIG_DIR", dir_.File("conf").c_str(), 1);
        setenv("XDG_CONFIG_HOME", dir_.File("home").c_str(), 1);
        lib_ = dlopen((BuildDir() + "/lib/libsane-trevolux.so.1").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib_, nullptr) << dlerror();
        Bind(lib_, "sane_trevolux_init", &e_.init);
        Bind(lib_, "sane_trevolux_exit", &e_.exit);
        Bind(lib_, "sane_trevolux_get_devices", &e_.getDevices);
        Bind(lib_, "sane_trevolux_open", &e_.open);
        Bind(lib_, "sane_trevolux_close", &e_.close);
        Bind(lib_, "sane_trevolux_get_option_descriptor", &e_.descriptor);
        Bind(lib_, "sane_trevolux_control_option", &e_.control);
        Bind(lib_, "sane_trevolux_get_parameters", &e_.parameters);
        Bind(lib_, "sane_trevolux_start", &e_.start);
        Bind(lib_, "sane_trevolux_read", &e_.read);
        Bind(lib_, "sane_trevolux_cancel", &e_.cancel);
        Bind(lib_, "sane_trevolux_set_io_mode", &e_.ioMode);
        Bind(lib_, "sane_trevolux_get_select_fd", &e_.selectFd);
        ASSERT_NE(e_.selectFd, nullptr);
        SANE_Int version = 0;
        ASSERT_EQ(e_.init(&version, nullptr), SANE_STATUS_GOOD);
        EXPECT_EQ(SANE_VERSION_MAJOR(version), 1);
    }
    void TearDown() override {
        if (lib_) {
            e_.exit();
            dlclose(lib_);
        }
        unsetenv("SANE_CONFIG_DIR");
        unsetenv("XDG_CONFIG_HOME");
    }

    SANE_Handle Open(const char* name) {
        SANE_Handle h = nullptr;
        EXPECT_EQ(e_.open(name, &h), SANE_STATUS_GOOD);
        return h;
    }
    int Index(SANE_Handle h, const char* name) {
        for (int i = 1; const SANE_Option_Descriptor* d = e_.descriptor(h, i); ++i)
            if (d->name && std::strcmp(d->name, name) == 0) return i;
        return -1;
    }
    SANE_Status Set(SANE_Handle h, const char* name, void* value, SANE_Int* info = nullptr) {
        return e_.control(h, Index(h, name), SANE_ACTION_SET_VALUE, value, info);
    }
    SANE_Status SetWord(SANE_Handle h, const char* name, SANE_Word value, SANE_Int* info = nullptr) {
        return Set(h, name, &value, info);
    }
    SANE_Status SetText(SANE_Handle h, const char* name, const char* text, SANE_Int* info = nullptr) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%s", text);
        return Set(h, name, buffer, info);
    }
    bool Active(SANE_Handle h, const char* name) { return SANE_OPTION_IS_ACTIVE(e_.descriptor(h, Index(h, name))->cap); }

    TempDir dir_;
    void* lib_ = nullptr;
    Entry e_{};
};

TEST_F(Backend, DevicesComeFromTheConfigurationAndABadLineIsSkipped) {
    const SANE_Device** list = nullptr;
    ASSERT_EQ(e_.getDevices(&list, SANE_TRUE), SANE_STATUS_GOOD);
    ASSERT_NE(list[0], nullptr);
    ASSERT_NE(list[1], nullptr);
    EXPECT_EQ(list[2], nullptr);
    EXPECT_STREQ(list[0]->name, "100");
    EXPECT_STREQ(list[1]->name, "2a0");
    EXPECT_STREQ(list[1]->model, "Colour 400 hand scanner");
    SANE_Handle h = nullptr;
    EXPECT_EQ(e_.open("3e0", &h), SANE_STATUS_INVAL);
    h = Open("100");
    SANE_Handle again = nullptr;
    EXPECT_EQ(e_.open("100", &again), SANE_STATUS_DEVICE_BUSY);
    e_.close(h);
}

TEST_F(Backend, OptionsFollowTheirConstraintsAndReportWhatTheyChange) {
    SANE_Handle h = Open("2a0");
    SANE_Int count = 0;
    ASSERT_EQ(e_.control(h, 0, SANE_ACTION_GET_VALUE, &count, nullptr), SANE_STATUS_GOOD);
    for (int i = 0; i < count; ++i) ASSERT_NE(e_.descriptor(h, i), nullptr);
    EXPECT_EQ(e_.descriptor(h, count), nullptr);

    SANE_Int info = 0;
    EXPECT_FALSE(Active(h, SANE_NAME_HALFTONE_PATTERN));
    ASSERT_EQ(SetText(h, SANE_NAME_SCAN_MODE, "Halftone", &info), SANE_STATUS_GOOD);
    EXPECT_EQ(info & (SANE_INFO_RELOAD_OPTIONS | SANE_INFO_RELOAD_PARAMS),
              SANE_INFO_RELOAD_OPTIONS | SANE_INFO_RELOAD_PARAMS);
    EXPECT_TRUE(Active(h, SANE_NAME_HALFTONE_PATTERN));
    EXPECT_FALSE(Active(h, SANE_NAME_ANALOG_GAMMA));
    SANE_Word gamma = 0;
    EXPECT_EQ(e_.control(h, Index(h, SANE_NAME_ANALOG_GAMMA), SANE_ACTION_GET_VALUE, &gamma, nullptr),
              SANE_STATUS_INVAL);  // inactive
    EXPECT_EQ(SetText(h, SANE_NAME_HALFTONE_PATTERN, "Diamond"), SANE_STATUS_INVAL);
    EXPECT_EQ(SetText(h, SANE_NAME_SCAN_MODE, "Sepia"), SANE_STATUS_INVAL);

    EXPECT_EQ(SetWord(h, SANE_NAME_SCAN_RESOLUTION, 250), SANE_STATUS_INVAL);
    EXPECT_EQ(SetWord(h, SANE_NAME_SCAN_RESOLUTION, 900), SANE_STATUS_INVAL);
    ASSERT_EQ(SetWord(h, SANE_NAME_SCAN_RESOLUTION, 800, &info), SANE_STATUS_GOOD);
    EXPECT_TRUE(info & SANE_INFO_RELOAD_PARAMS);
    // The OCR modes stop at 400 dpi: the resolution follows the mode.
    ASSERT_EQ(SetText(h, SANE_NAME_SCAN_MODE, "OCR Gray", &info), SANE_STATUS_GOOD);
    SANE_Word dpi = 0;
    e_.control(h, Index(h, SANE_NAME_SCAN_RESOLUTION), SANE_ACTION_GET_VALUE, &dpi, nullptr);
    EXPECT_EQ(dpi, 400);
    EXPECT_EQ(SetWord(h, SANE_NAME_SCAN_RESOLUTION, 500), SANE_STATUS_INVAL);

    // Lengths go to the source in hundredths of an inch: 10 mm is 0.39 in.
    ASSERT_EQ(SetWord(h, SANE_NAME_SCAN_BR_Y, SANE_FIX(10.0), &info), SANE_STATUS_GOOD);
    EXPECT_TRUE(info & SANE_INFO_INEXACT);
    SANE_Word length = 0;
    e_.control(h, Index(h, SANE_NAME_SCAN_BR_Y), SANE_ACTION_GET_VALUE, &length, nullptr);
    EXPECT_NEAR(SANE_UNFIX(length), 9.906, 0.001);
    EXPECT_EQ(SetWord(h, SANE_NAME_SCAN_BR_X, SANE_FIX(200.0)), SANE_STATUS_INVAL);
    EXPECT_EQ(e_.control(h, Index(h, SANE_NAME_SCAN_MODE), SANE_ACTION_SET_AUTO, nullptr, nullptr), SANE_STATUS_INVAL);
    e_.close(h);

    // No colour on the gray model.
    h = Open("100");
    EXPECT_EQ(SetText(h, SANE_NAME_SCAN_MODE, "Color"), SANE_STATUS_INVAL);
    e_.close(h);
}

// Before the scan, during it and after it the parameters are the same, and
// a non-blocking reader waiting on the select descriptor gets every byte.
TEST_F(Backend, NonBlockingScanOnTheSelectDescriptor) {
    SANE_Handle h = Open("2a0");
    ASSERT_EQ(SetText(h, SANE_NAME_SCAN_MODE, "Color"), SANE_STATUS_GOOD);
    ASSERT_EQ(SetWord(h, SANE_NAME_SCAN_RESOLUTION, 100), SANE_STATUS_GOOD);
    ASSERT_EQ(SetWord(h, SANE_NAME_SCAN_TL_X, SANE_FIX(25.4)), SANE_STATUS_GOOD);   // 1 in
    ASSERT_EQ(SetWord(h, SANE_NAME_SCAN_BR_X, SANE_FIX(76.2)), SANE_STATUS_GOOD);   // 3 in
    ASSERT_EQ(SetWord(h, SANE_NAME_SCAN_BR_Y, SANE_FIX(12.7)), SANE_STATUS_GOOD);   // 0.5 in
    SANE_Parameters before{}, during{}, after{};
    ASSERT_EQ(e_.parameters(h, &before), SANE_STATUS_GOOD);
    EXPECT_EQ(before.format, SANE_FRAME_RGB);
    EXPECT_EQ(before.pixels_per_line, 200);
    EXPECT_EQ(before.bytes_per_line, 600);
    EXPECT_EQ(before.lines, 50);
    EXPECT_EQ(before.depth, 8);
    EXPECT_TRUE(before.last_frame);

    SANE_Int fd = -1;
    EXPECT_EQ(e_.selectFd(h, &fd), SANE_STATUS_INVAL);  // no scan yet
    ASSERT_EQ(e_.start(h), SANE_STATUS_GOOD);
    ASSERT_EQ(e_.parameters(h, &during), SANE_STATUS_GOOD);
    EXPECT_EQ(std::memcmp(&before, &during, sizeof before), 0);
    EXPECT_EQ(SetWord(h, SANE_NAME_SCAN_RESOLUTION, 200), SANE_STATUS_DEVICE_BUSY);
    ASSERT_EQ(e_.ioMode(h, SANE_TRUE), SANE_STATUS_GOOD);
    ASSERT_EQ(e_.selectFd(h, &fd), SANE_STATUS_GOOD);

    // The hand waits before it moves: nothing to read yet, and the read says so at once.
    SANE_Byte buffer[4096];
    SANE_Int got = -1;
    ASSERT_EQ(e_.read(h, buffer, sizeof buffer, &got), SANE_STATUS_GOOD);
    EXPECT_EQ(got, 0);

    long total = 0;
    SANE_Status status = SANE_STATUS_GOOD;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (status == SANE_STATUS_GOOD && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, 1000);
        status = e_.read(h, buffer, sizeof buffer, &got);
        total += got;
    }
    EXPECT_EQ(status, SANE_STATUS_EOF);
    EXPECT_EQ(total, 600L * 50);
    ASSERT_EQ(e_.parameters(h, &after), SANE_STATUS_GOOD);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    e_.close(h);
}

TEST_F(Backend, CancelEndsTheScanAndTheNextOneWorks) {
    SANE_Handle h = Open("100");
    ASSERT_EQ(SetWord(h, SANE_NAME_SCAN_RESOLUTION, 100), SANE_STATUS_GOOD);
    ASSERT_EQ(SetWord(h, SANE_NAME_SCAN_BR_Y, SANE_FIX(254.0)), SANE_STATUS_GOOD);  // 20 s of hand
    ASSERT_EQ(e_.start(h), SANE_STATUS_GOOD);
    e_.cancel(h);
    SANE_Byte buffer[1024];
    SANE_Int got = -1;
    EXPECT_EQ(e_.read(h, buffer, sizeof buffer, &got), SANE_STATUS_CANCELLED);
    EXPECT_EQ(got, 0);

    ASSERT_EQ(SetWord(h, SANE_NAME_SCAN_BR_Y, SANE_FIX(5.08)), SANE_STATUS_GOOD);  // 0.2 in
    SANE_Parameters p{};
    e_.parameters(h, &p);
    ASSERT_EQ(e_.start(h), SANE_STATUS_GOOD);
    long total = 0;
    SANE_Status status;
    while ((status = e_.read(h, buffer, sizeof buffer, &got)) == SANE_STATUS_GOOD) total += got;
    EXPECT_EQ(status, SANE_STATUS_EOF);
    EXPECT_EQ(total, static_cast<long>(p.bytes_per_line) * p.lines);
    e_.close(h);
}

// A scan the helper cannot make ends with a SANE status and one line on the
// debug output that says why; the next scan works.
TEST_F(Backend, AFailedScanIsAStatusAndOneDebugLine) {
    setenv("SANE_DEBUG_TREVOLUX", "1", 1);
    e_.exit();
    SANE_Int version = 0;
    ASSERT_EQ(e_.init(&version, nullptr), SANE_STATUS_GOOD);
    unsetenv("SANE_DEBUG_TREVOLUX");
    SANE_Handle h = Open("100");
    char page[1024];
    std::snprintf(page, sizeof page, "%s", dir_.File("no-such-page.png").c_str());
    ASSERT_EQ(Set(h, "page", page), SANE_STATUS_GOOD);
    testing::internal::CaptureStderr();
    ASSERT_EQ(e_.start(h), SANE_STATUS_GOOD);
    SANE_Byte buffer[1024];
    SANE_Int got = -1;
    SANE_Status status;
    while ((status = e_.read(h, buffer, sizeof buffer, &got)) == SANE_STATUS_GOOD) {
    }
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, SANE_STATUS_IO_ERROR);
    EXPECT_NE(said.find("[trevolux] scan failed"), std::string::npos) << said;
    EXPECT_NE(said.find("no-such-page.png"), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;

    ASSERT_EQ(Set(h, "page", const_cast<char*>("")), SANE_STATUS_GOOD);
    ASSERT_EQ(SetWord(h, SANE_NAME_SCAN_BR_Y, SANE_FIX(2.54)), SANE_STATUS_GOOD);
    ASSERT_EQ(e_.start(h), SANE_STATUS_GOOD);
    while ((status = e_.read(h, buffer, sizeof buffer, &got)) == SANE_STATUS_GOOD) {
    }
    EXPECT_EQ(status, SANE_STATUS_EOF);
    e_.close(h);
}

}  // namespace
