// The backend loaded as the dll meta-backend loads it, driven through its
// sane_trevolux_ entry points: the option table's rules, exact parameters,
// non-blocking reads on the select descriptor, cancelling.
#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <poll.h>
#include <sane/sane.h>
#include <sane/saneopts.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/common/fixtures.h"

namespace {

// Opens the built shared library at run time, resolves its entry points into a table of function
// pointers and drives scans through that table alone. Each test gets its own configuration, home
// and runtime folders, named in environment variables that must be set before init runs. A test
// then opens a device by its port name, sets options by name, and calls start and read until read
// returns something other than GOOD. Tests that need another configuration or debug level change
// the file or the environment and call exit and init again.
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

// F is deduced from the table's field, so the untyped address from dlsym is cast to exactly the
// signature declared there.
template <typename F>
void Bind(void* lib, const char* name, F* f) {
    *f = reinterpret_cast<F>(dlsym(lib, name));
}

class Backend : public ::testing::Test {
protected:
    void SetUp() override {
        std::system(("mkdir -p " + dir_.File("conf") + " " + dir_.File("home")).c_str());
        mkdir(dir_.File("run").c_str(), 0700);
        // Two usable cards and a line that does not parse. Both hands move at 0.5 inches per
        // second, which sets how long the scans below take: half an inch needs about a second.
        std::ofstream(dir_.File("conf/trevolux.conf")) << "100 5 gray800 speed=0.5\n280 10 color400 speed=0.5\n"
                                                          "bad line\n";
        setenv("SANE_CONFIG_DIR", dir_.File("conf").c_str(), 1);
        setenv("XDG_CONFIG_HOME", dir_.File("home").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", dir_.File("run").c_str(), 1);
        // RTLD_NOW resolves every symbol here, so a missing dependency fails at this line with a
        // dlerror text and not in the middle of a test. RTLD_LOCAL keeps the library's symbols out
        // of the lookups of libraries loaded later.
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
        // lib_ is null when the load failed, and then there is no exit to call. Otherwise exit has
        // to come before dlclose, which may unmap its code.
        if (lib_) {
            e_.exit();
            dlclose(lib_);
        }
        unsetenv("SANE_CONFIG_DIR");
        unsetenv("XDG_CONFIG_HOME");
        if (runtime_.empty()) unsetenv("XDG_RUNTIME_DIR");
        else setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    }

    SANE_Handle Open(const char* name) {
        SANE_Handle h = nullptr;
        EXPECT_EQ(e_.open(name, &h), SANE_STATUS_GOOD);
        return h;
    }
    // Option 0 is SANE's option count, so the search starts at 1 and ends at the first null
    // descriptor. Entries without a name are passed over; an unknown name gives -1.
    int Index(SANE_Handle h, const char* name) {
        for (int i = 1; const SANE_Option_Descriptor* d = e_.descriptor(h, i); ++i)
            if (d->name && std::strcmp(d->name, name) == 0) return i;
        return -1;
    }
    // The value goes both ways: the backend may write the value it really used back into the
    // caller's buffer, which must therefore be writable.
    SANE_Status Set(SANE_Handle h, const char* name, void* value, SANE_Int* info = nullptr) {
        return e_.control(h, Index(h, name), SANE_ACTION_SET_VALUE, value, info);
    }
    // The word is a copy, so a corrected value written back is lost here. Tests that want to see
    // it call Set with a variable of their own.
    SANE_Status SetWord(SANE_Handle h, const char* name, SANE_Word value, SANE_Int* info = nullptr) {
        return Set(h, name, &value, info);
    }
    // The copy gives the backend a buffer it may write to, which a string literal is not. Text
    // longer than 63 characters is cut.
    SANE_Status SetText(SANE_Handle h, const char* name, const char* text, SANE_Int* info = nullptr) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%s", text);
        return Set(h, name, buffer, info);
    }
    // The name must be an option the device has, since the descriptor is used without a null
    // check.
    bool Active(SANE_Handle h, const char* name) { return SANE_OPTION_IS_ACTIVE(e_.descriptor(h, Index(h, name))->cap); }

    TempDir dir_;
    // Read when the fixture is constructed, before SetUp replaces the variable, so TearDown can
    // put the caller's folder back.
    std::string runtime_ = std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
    void* lib_ = nullptr;
    Entry e_{};
};

TEST_F(Backend, DevicesComeFromTheConfigurationAndABadLineIsSkipped) {
    const SANE_Device** list = nullptr;
    ASSERT_EQ(e_.getDevices(&list, SANE_TRUE), SANE_STATUS_GOOD);
    ASSERT_NE(list[0], nullptr);
    ASSERT_NE(list[1], nullptr);
    // The list ends with a null pointer; its place after two entries shows that the bad line made
    // no device.
    EXPECT_EQ(list[2], nullptr);
    EXPECT_STREQ(list[0]->name, "100");
    EXPECT_STREQ(list[1]->name, "280");
    EXPECT_STREQ(list[1]->model, "Colour 400");
    EXPECT_STREQ(list[1]->type, "handheld scanner");
    SANE_Handle h = nullptr;
    EXPECT_EQ(e_.open("3e0", &h), SANE_STATUS_INVAL);
    h = Open("100");
    SANE_Handle again = nullptr;
    // A device has one handle at a time; the second open is refused while the first is held.
    EXPECT_EQ(e_.open("100", &again), SANE_STATUS_DEVICE_BUSY);
    e_.close(h);
}

TEST_F(Backend, OptionsFollowTheirConstraintsAndReportWhatTheyChange) {
    SANE_Handle h = Open("280");
    SANE_Int count = 0;
    ASSERT_EQ(e_.control(h, 0, SANE_ACTION_GET_VALUE, &count, nullptr), SANE_STATUS_GOOD);
    // The count includes option 0 itself, so valid indices run from 0 to count - 1 and the index
    // equal to count already gives null.
    for (int i = 0; i < count; ++i) ASSERT_NE(e_.descriptor(h, i), nullptr);
    EXPECT_EQ(e_.descriptor(h, count), nullptr);

    SANE_Int info = 0;
    EXPECT_FALSE(Active(h, SANE_NAME_HALFTONE_PATTERN));
    ASSERT_EQ(SetText(h, SANE_NAME_SCAN_MODE, "Halftone", &info), SANE_STATUS_GOOD);
    // The mode decides which options are active and what the image looks like, so the front end is
    // told to fetch both the descriptors and the parameters again.
    EXPECT_EQ(info & (SANE_INFO_RELOAD_OPTIONS | SANE_INFO_RELOAD_PARAMS),
              SANE_INFO_RELOAD_OPTIONS | SANE_INFO_RELOAD_PARAMS);
    EXPECT_TRUE(Active(h, SANE_NAME_HALFTONE_PATTERN));
    EXPECT_FALSE(Active(h, SANE_NAME_ANALOG_GAMMA));
    SANE_Word gamma = 0;
    EXPECT_EQ(e_.control(h, Index(h, SANE_NAME_ANALOG_GAMMA), SANE_ACTION_GET_VALUE, &gamma, nullptr),
              SANE_STATUS_INVAL);  // inactive
    EXPECT_EQ(SetText(h, SANE_NAME_HALFTONE_PATTERN, "Diamond"), SANE_STATUS_INVAL);
    EXPECT_EQ(SetText(h, SANE_NAME_SCAN_MODE, "Sepia"), SANE_STATUS_INVAL);

    // 800 dpi is accepted in Halftone, so the drop to 400 further down can only come from the
    // change of mode.
    ASSERT_EQ(SetWord(h, SANE_NAME_SCAN_RESOLUTION, 800, &info), SANE_STATUS_GOOD);
    EXPECT_TRUE(info & SANE_INFO_RELOAD_PARAMS);
    // The OCR modes stop at 400 dpi: the resolution follows the mode.
    ASSERT_EQ(SetText(h, SANE_NAME_SCAN_MODE, "OCR Gray", &info), SANE_STATUS_GOOD);
    SANE_Word dpi = 0;
    e_.control(h, Index(h, SANE_NAME_SCAN_RESOLUTION), SANE_ACTION_GET_VALUE, &dpi, nullptr);
    EXPECT_EQ(dpi, 400);
    SANE_Word asked = 500;
    // Set is called directly to see the write-back: 500 is above the OCR limit, so asked comes
    // back as 400.
    ASSERT_EQ(Set(h, SANE_NAME_SCAN_RESOLUTION, &asked, &info), SANE_STATUS_GOOD);
    EXPECT_EQ(asked, 400);
    EXPECT_TRUE(info & SANE_INFO_INEXACT);
    EXPECT_EQ(e_.control(h, Index(h, SANE_NAME_SCAN_MODE), SANE_ACTION_SET_AUTO, nullptr, nullptr), SANE_STATUS_INVAL);
    e_.close(h);

    // No colour on the gray model.
    h = Open("100");
    EXPECT_EQ(SetText(h, SANE_NAME_SCAN_MODE, "Color"), SANE_STATUS_INVAL);
    e_.close(h);
}

// SANE's rules for a value that is out of range or between steps, as
// sanei_constrain_value applies them: the value used is written back, with
// SANE_INFO_INEXACT; the value written back then goes in exactly.
TEST_F(Backend, OutOfRangeAndInexactValuesAreConstrainedAndWrittenBack) {
    struct NumberCase {
        const char* option;
        SANE_Word given, used;
        bool inexact;
    };
    // Lengths, gamma and speed are in SANE's 16.16 fixed point; resolution, brightness and timeout
    // are plain integers. Lengths snap to hundredths of an inch, 0.254 mm each: 10 mm is 39.37 of
    // them, so 39 are used, or 9.906 mm. The largest width is 413 steps, 104.902 mm, and the
    // largest length 2000 steps, 508 mm.
    const NumberCase numbers[] = {
        {SANE_NAME_SCAN_RESOLUTION, 150, 100, true},  // as near to 100 as to 200: the first
        {SANE_NAME_SCAN_RESOLUTION, 160, 200, true},
        {SANE_NAME_SCAN_RESOLUTION, 900, 800, true},
        {SANE_NAME_SCAN_RESOLUTION, -5, 100, true},
        {SANE_NAME_SCAN_RESOLUTION, 300, 300, false},
        {SANE_NAME_BRIGHTNESS, -128, -127, true},     // the range is symmetric around 0
        {SANE_NAME_BRIGHTNESS, 500, 127, true},
        {SANE_NAME_BRIGHTNESS, 0, 0, false},
        {SANE_NAME_SCAN_TL_X, SANE_FIX(-1.0), 0, true},
        {SANE_NAME_SCAN_BR_X, SANE_FIX(200.0), SANE_FIX(413 * 0.254), true},
        {SANE_NAME_SCAN_BR_Y, SANE_FIX(600.0), SANE_FIX(2000 * 0.254), true},
        {SANE_NAME_SCAN_BR_Y, SANE_FIX(10.0), SANE_FIX(39 * 0.254), true},  // hundredths of an inch
        {SANE_NAME_SCAN_BR_Y, 0, SANE_FIX(0.254), true},
        {SANE_NAME_SCAN_TL_Y, SANE_FIX(-3.0), 0, true},
        {SANE_NAME_ANALOG_GAMMA, SANE_FIX(20.0), SANE_FIX(10.0), true},
        {"hand-speed", SANE_FIX(0.0), SANE_FIX(0.05), true},
        {"hand-speed", SANE_FIX(99.0), SANE_FIX(50.0), true},
        {"timeout", 500, 120, true},
        {"timeout", -1, 0, true},
        {"timeout", 5, 5, false},
    };
    SANE_Handle h = Open("280");
    for (const NumberCase& c : numbers) {
        SCOPED_TRACE(std::string(c.option) + " " + std::to_string(c.given));
        SANE_Word value = c.given;
        // Starting with all bits set makes the exact rows fail if the backend leaves info
        // unwritten.
        SANE_Int info = -1;
        ASSERT_EQ(Set(h, c.option, &value, &info), SANE_STATUS_GOOD);
        EXPECT_EQ(value, c.used);
        EXPECT_EQ((info & SANE_INFO_INEXACT) != 0, c.inexact);
        SANE_Word now = 0;
        // The stored value is read back too, since the buffer could be corrected while the option
        // kept something else.
        e_.control(h, Index(h, c.option), SANE_ACTION_GET_VALUE, &now, nullptr);
        EXPECT_EQ(now, c.used);
        // value now holds the corrected number. Setting it again must be exact, or a front end
        // that stores and restores settings would see them drift: 9.906 mm has to stay at 39 steps
        // and not slip to 38.
        ASSERT_EQ(Set(h, c.option, &value, &info), SANE_STATUS_GOOD);
        EXPECT_FALSE(info & SANE_INFO_INEXACT) << "the value written back is not exact";
    }

    struct TextCase {
        const char* option;
        const char* given;
        const char* used;  // nullptr: refused
        bool inexact;
    };
    // The rows run in order on one handle. The pattern rows need the Halftone row before them,
    // because the pattern option is inactive in other modes such as the one the device opens with.
    // A match that differs only in case still counts as inexact, and "OCR" is refused because it
    // begins both "OCR Gray" and "OCR Lineart".
    const TextCase texts[] = {
        {SANE_NAME_SCAN_MODE, "gray", "Gray", true},        // case
        {SANE_NAME_SCAN_MODE, "Line", "Lineart", true},     // a unique start
        {SANE_NAME_SCAN_MODE, "OCR", nullptr, false},       // the start of two
        {SANE_NAME_SCAN_MODE, "OCR l", "OCR Lineart", true},
        {SANE_NAME_SCAN_MODE, "Color", "Color", false},
        {SANE_NAME_SCAN_MODE, "", nullptr, false},
        {SANE_NAME_SCAN_MODE, "Halftone", "Halftone", false},
        {SANE_NAME_HALFTONE_PATTERN, "b", "Bayer", true},
        {SANE_NAME_HALFTONE_PATTERN, "Spiral", "Spiral", false},
    };
    for (const TextCase& c : texts) {
        SCOPED_TRACE(std::string(c.option) + " " + c.given);
        char value[64];
        std::snprintf(value, sizeof value, "%s", c.given);
        SANE_Int info = -1;
        const SANE_Status status = Set(h, c.option, value, &info);
        if (!c.used) {
            EXPECT_EQ(status, SANE_STATUS_INVAL);
            continue;
        }
        ASSERT_EQ(status, SANE_STATUS_GOOD);
        EXPECT_STREQ(value, c.used);
        EXPECT_EQ((info & SANE_INFO_INEXACT) != 0, c.inexact);
    }

    // A SANE_Bool is a word that may only be 0 or 1. Other values are refused and not rounded as
    // the numbers are.
    SANE_Word flag = 2;
    EXPECT_EQ(Set(h, SANE_NAME_PREVIEW, &flag), SANE_STATUS_INVAL);
    e_.close(h);
}

// Before the scan, during it and after it the parameters are the same, and
// a non-blocking reader waiting on the select descriptor gets every byte.
TEST_F(Backend, NonBlockingScanOnTheSelectDescriptor) {
    SANE_Handle h = Open("280");
    ASSERT_EQ(SetText(h, SANE_NAME_SCAN_MODE, "Color"), SANE_STATUS_GOOD);
    ASSERT_EQ(SetWord(h, SANE_NAME_SCAN_RESOLUTION, 100), SANE_STATUS_GOOD);
    ASSERT_EQ(SetWord(h, SANE_NAME_SCAN_TL_X, SANE_FIX(25.4)), SANE_STATUS_GOOD);   // 1 in
    ASSERT_EQ(SetWord(h, SANE_NAME_SCAN_BR_X, SANE_FIX(76.2)), SANE_STATUS_GOOD);   // 3 in
    ASSERT_EQ(SetWord(h, SANE_NAME_SCAN_BR_Y, SANE_FIX(12.7)), SANE_STATUS_GOOD);   // 0.5 in
    SANE_Parameters before{}, during{}, after{};
    // The width is 3 in - 1 in = 2 in, which at 100 dpi makes 200 pixels, and three bytes a pixel
    // make 600 bytes a line.
    ASSERT_EQ(e_.parameters(h, &before), SANE_STATUS_GOOD);
    EXPECT_EQ(before.format, SANE_FRAME_RGB);
    EXPECT_EQ(before.pixels_per_line, 200);
    EXPECT_EQ(before.bytes_per_line, 600);
    EXPECT_EQ(before.lines, -1);  // known when the hand stops
    EXPECT_EQ(before.depth, 8);
    EXPECT_TRUE(before.last_frame);

    SANE_Int fd = -1;
    EXPECT_EQ(e_.selectFd(h, &fd), SANE_STATUS_INVAL);  // no scan yet
    ASSERT_EQ(e_.start(h), SANE_STATUS_GOOD);
    ASSERT_EQ(e_.parameters(h, &during), SANE_STATUS_GOOD);
    EXPECT_EQ(std::memcmp(&before, &during, sizeof before), 0);
    // Options are locked while a scan runs; a new resolution would contradict the parameters
    // already given out.
    EXPECT_EQ(SetWord(h, SANE_NAME_SCAN_RESOLUTION, 200), SANE_STATUS_DEVICE_BUSY);
    // SANE allows the I/O mode to be set only after start, and the handle is in blocking mode
    // until then.
    ASSERT_EQ(e_.ioMode(h, SANE_TRUE), SANE_STATUS_GOOD);
    ASSERT_EQ(e_.selectFd(h, &fd), SANE_STATUS_GOOD);

    // The hand waits before it moves: nothing to read yet, and the read says so at once.
    SANE_Byte buffer[4096];
    SANE_Int got = -1;
    ASSERT_EQ(e_.read(h, buffer, sizeof buffer, &got), SANE_STATUS_GOOD);
    EXPECT_EQ(got, 0);

    long total = 0;
    SANE_Status status = SANE_STATUS_GOOD;
    // The limit turns a scan that never ends into a failed EOF check instead of a test that hangs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (status == SANE_STATUS_GOOD && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        // The result is not needed: after a timeout the non-blocking read returns GOOD with no
        // bytes and the loop goes round again.
        poll(&p, 1, 1000);
        status = e_.read(h, buffer, sizeof buffer, &got);
        // got is added after the last read as well, so the total is right only if the read that
        // returns EOF sets it to 0.
        total += got;
    }
    EXPECT_EQ(status, SANE_STATUS_EOF);
    // Half an inch at 100 dpi is 50 lines of 600 bytes, 30000 in all.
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
    // At 0.5 inches per second the 10 inches asked for are far from done, so this cancels a
    // running scan.
    e_.cancel(h);
    SANE_Byte buffer[1024];
    SANE_Int got = -1;
    EXPECT_EQ(e_.read(h, buffer, sizeof buffer, &got), SANE_STATUS_CANCELLED);
    EXPECT_EQ(got, 0);

    // Accepting a new length shows that cancel also released the options, which are refused with
    // DEVICE_BUSY during a scan.
    ASSERT_EQ(SetWord(h, SANE_NAME_SCAN_BR_Y, SANE_FIX(5.08)), SANE_STATUS_GOOD);  // 0.2 in
    SANE_Parameters p{};
    // Asked for after the last option is set, so that bytes_per_line describes the scan about to
    // start.
    e_.parameters(h, &p);
    ASSERT_EQ(e_.start(h), SANE_STATUS_GOOD);
    long total = 0;
    SANE_Status status;
    while ((status = e_.read(h, buffer, sizeof buffer, &got)) == SANE_STATUS_GOOD) total += got;
    EXPECT_EQ(status, SANE_STATUS_EOF);
    EXPECT_EQ(total, p.bytes_per_line * 20L);  // 0.2 in at 100 dpi
    e_.close(h);
}

// A scan the helper cannot make ends with a SANE status and one line on the
// debug output that says why; the next scan works.
TEST_F(Backend, AFailedScanIsAStatusAndOneDebugLine) {
    setenv("SANE_DEBUG_TREVOLUX", "1", 1);
    // SetUp has already called init, so the backend is shut down and started again to take up the
    // debug level. The variable can go as soon as init has returned.
    e_.exit();
    SANE_Int version = 0;
    ASSERT_EQ(e_.init(&version, nullptr), SANE_STATUS_GOOD);
    unsetenv("SANE_DEBUG_TREVOLUX");
    SANE_Handle h = Open("100");
    char page[1024];
    std::snprintf(page, sizeof page, "%s", dir_.File("no-such-page.png").c_str());
    ASSERT_EQ(Set(h, "page", page), SANE_STATUS_GOOD);
    // Capturing starts only now because the configuration's bad line may be reported during init,
    // which would spoil the count of one line below. The capture redirects descriptor 2 itself, so
    // it also takes in what a child process writes there.
    testing::internal::CaptureStderr();
    // The missing page does not show at start; the error arrives through read.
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
    // 2.54 mm is a tenth of an inch, about 0.2 s of hand movement, which keeps the second scan
    // short.
    ASSERT_EQ(SetWord(h, SANE_NAME_SCAN_BR_Y, SANE_FIX(2.54)), SANE_STATUS_GOOD);
    ASSERT_EQ(e_.start(h), SANE_STATUS_GOOD);
    while ((status = e_.read(h, buffer, sizeof buffer, &got)) == SANE_STATUS_GOOD) {
    }
    EXPECT_EQ(status, SANE_STATUS_EOF);
    e_.close(h);
}

}  // namespace

namespace {

// Adds nothing to the fixture. SetUp has already run init with the default file, so the tests here
// prepare their own conditions and then call exit and init once more.
class BackendConfiguration : public Backend {};

// trevolux.conf takes what the helper takes: the IRQ lines the source
// serves, a hand speed from 0.05 to 50 in/s; a page path may hold blanks in
// quotes. A line that does not parse is skipped with its reason.
TEST_F(BackendConfiguration, LinesAreCheckedAsTheHelperChecksThem) {
    struct Case {
        const char* line;
        // A part of the message is enough, as it is searched for within all the output.
        const char* why;  // nullptr: a card
    } cases[] = {
        {"100 3 gray800", nullptr},
        {"140 15 gray800 page=\"/my pages/a b.png\" speed=0.05  # a comment", nullptr},
        {"180 2 gray800", "IRQ 2 is not one the source serves"},
        {"1c0 6 gray800", "IRQ 6 is not one the source serves"},
        {"200 8 gray800", "IRQ 8 is not one the source serves"},
        {"240 9 gray800", "IRQ 9 is not one the source serves"},
        {"280 13 gray800", "IRQ 13 is not one the source serves"},
        {"2c0 14 gray800", "IRQ 14 is not one the source serves"},
        {"300 5 gray800 speed=0", "speed 0 is not a number of inches per second from 0.05 to 50"},
        {"340 5 gray800 speed=51", "speed 51 is not a number"},
        {"380 5 gray800 page=\"/a b.png", "a quote is not closed"},
        {"3c0 5 gray800 colour=red", "unknown setting colour=red"},
        {"120 5 gray800", "port 120 is not one the source serves"},  // off the 40H steps
        {"3fc 5 gray800", "port 3fc is not one the source serves"},
    };
    // Opening the stream truncates the file SetUp wrote, so its cards do not mix with these.
    std::ofstream conf(dir_.File("conf/trevolux.conf"));
    for (const Case& c : cases) conf << c.line << "\n";
    // Closing writes out the buffered lines; without it init could read an empty or partial file.
    conf.close();
    setenv("SANE_DEBUG_TREVOLUX", "1", 1);
    e_.exit();
    // Has to come before init, which is where the lines are parsed and the reasons printed.
    testing::internal::CaptureStderr();
    SANE_Int version = 0;
    ASSERT_EQ(e_.init(&version, nullptr), SANE_STATUS_GOOD);
    const std::string said = testing::internal::GetCapturedStderr();
    unsetenv("SANE_DEBUG_TREVOLUX");
    for (const Case& c : cases)
        if (c.why) {
            EXPECT_NE(said.find(c.why), std::string::npos) << c.line << "\n" << said;
        }
    const SANE_Device** list = nullptr;
    ASSERT_EQ(e_.getDevices(&list, SANE_TRUE), SANE_STATUS_GOOD);
    ASSERT_NE(list[0], nullptr);
    ASSERT_NE(list[1], nullptr);
    // Two entries and then null: none of the twelve faulty lines became a device.
    EXPECT_EQ(list[2], nullptr);
    EXPECT_STREQ(list[1]->name, "140");
    SANE_Handle h = Open("140");
    char page[1024] = "";
    e_.control(h, Index(h, "page"), SANE_ACTION_GET_VALUE, page, nullptr);
    // The quotes are gone and the blanks kept, and neither the speed setting nor the comment after
    // it has leaked into the path.
    EXPECT_STREQ(page, "/my pages/a b.png");
    e_.close(h);
}

// The settings folder: the first writable of $XDG_RUNTIME_DIR, the home
// the password file gives, and a private folder under the temporary folder.
// Without one a scan fails with SANE_STATUS_IO_ERROR (ACCESS_DENIED would
// make front ends ask for a password) and says why. Run as nobody, whose
// home does not exist, in a child process.
TEST_F(BackendConfiguration, NoWritableFolderIsAnIoErrorThatSaysWhy) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to become nobody";
    const passwd* nobody = getpwnam("nobody");
    // Where nobody does have a home, the backend might find a writable folder there and the scan
    // would not fail as expected.
    if (!nobody || access(nobody->pw_dir, F_OK) == 0) GTEST_SKIP() << "no nobody without a home";
    // Made while still root, so the folder carrying nobody's user id in its name belongs to root.
    // In the "taken" case the private folder's name is thus already in use by an owner nobody
    // cannot replace.
    std::system(("mkdir -p " + dir_.File("closed") + " " + dir_.File("open") + " " +
                 dir_.File("taken/trevolux-sane-" + std::to_string(nobody->pw_uid)))
                    .c_str());
    // After the change of user the child needs search permission here to reach the folders below.
    chmod(dir_.path.c_str(), 0755);
    chmod(dir_.File("closed").c_str(), 0755);  // root's, not nobody's to write
    chmod(dir_.File("taken").c_str(), 01777);  // shared, but the folder in it is root's
    // Without a readable configuration open("100") would fail in the child, and the test would end
    // with code 101 before reaching the folder check.
    chmod(dir_.File("conf").c_str(), 0755);
    chmod(dir_.File("conf/trevolux.conf").c_str(), 0644);
    struct Case {
        const char* tmp;
        SANE_Status status;
    } cases[] = {{"closed", SANE_STATUS_IO_ERROR}, {"taken", SANE_STATUS_IO_ERROR}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tmp);
        const std::string log = dir_.File(std::string(c.tmp) + ".log");
        // A process that has given up root cannot take it back, so each case does so in a child
        // and leaves the test's own user and environment alone.
        const pid_t child = fork();
        if (child == 0) {
            // Opened before the change of user, since nobody may not create files in this folder.
            // The descriptor stays usable afterwards.
            const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, 2);
            // Takes away the writable folder SetUp provided, which would otherwise be the first
            // choice; TMPDIR then points the last choice at the folder under test.
            unsetenv("XDG_RUNTIME_DIR");
            setenv("TMPDIR", dir_.File(c.tmp).c_str(), 1);
            setenv("SANE_DEBUG_TREVOLUX", "1", 1);
            // The group goes first, because once the user is no longer root the process may not
            // change its group. Real, effective and saved ids are all set, which leaves no way
            // back to root.
            if (setresgid(nobody->pw_gid, nobody->pw_gid, nobody->pw_gid) != 0 ||
                setresuid(nobody->pw_uid, nobody->pw_uid, nobody->pw_uid) != 0)
                _exit(100);
            e_.exit();
            SANE_Int version = 0;
            SANE_Handle h = nullptr;
            if (e_.init(&version, nullptr) != SANE_STATUS_GOOD || e_.open("100", &h) != SANE_STATUS_GOOD) _exit(101);
            // The SANE status becomes the exit code. It stays clear of 100 and 101, which mark a
            // failed setup, because SANE's statuses are small numbers. _exit also keeps the child
            // from running the test program's own exit handlers.
            _exit(e_.start(h));
        }
        int status = 0;
        waitpid(child, &status, 0);
        // A child killed by a signal has no exit code to compare, so that is ruled out first.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.status);
        std::ifstream in(log);
        const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(said.find("no writable folder for the backend's settings"), std::string::npos) << said;
    }
}

}  // namespace
