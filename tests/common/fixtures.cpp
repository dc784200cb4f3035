/*
 * Brings the source to a known start for each test and holds the small helpers tests share. SetUp
 * names the Windows directory, stops the clock at zero and resets the data segment before LibMain
 * runs, so that initialisation sees all three; TearDown takes the box recorder out and goes back
 * to the real clock. Open and Status both send their triplets through Call, and so with the same
 * application identity.
 */
#include "tests/common/fixtures.h"

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/kernel/clock.h"
#include "platform/user/user.h"
#include "source/data_segment.h"
#include "source/twain/entry.h"

void BoxRecorder::Install() {
    // The lambda keeps a pointer to this recorder, so Uninstall has to run before the recorder is
    // destroyed.
    plat::SetMessageBoxAnswerer([this](const plat::MessageBoxCall& call) {
        boxes.push_back(call);
        return answer ? answer : plat::DefaultButton(call.type);
    });
}

void BoxRecorder::Uninstall() { plat::SetMessageBoxAnswerer(nullptr); }

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "trevolux-test-XXXXXX").string();
    // mkdtemp writes the final name over the X's, so it needs a writable, terminated copy of the
    // pattern.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    path = mkdtemp(buf.data());
}

TempDir::~TempDir() {
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

void SourceTest::SetUp() {
    setenv("TREVOLUX_WINDIR", windir_.path.c_str(), 1);
    plat::UseManualClock(0, 0);
    ResetDataSegment();
    LibMain(reinterpret_cast<plat::HINSTANCE>(&ds));
    boxes_.Install();
    app_.Id = 7;
    std::snprintf(app_.ProductName, sizeof app_.ProductName, "test application");
}

void SourceTest::TearDown() {
    boxes_.Uninstall();
    plat::ResetUserForTests();
    plat::UseRealClock();
}

TW_UINT16 SourceTest::Call(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, void* data) {
    return DS_Entry(&app_, dg, dat, msg, data);
}

void SourceTest::Open() {
    sourceId_ = ds().SourceIdentity;
    sourceId_.Id = 42;
    // A failed ASSERT returns from Open only; the calling test goes on.
    ASSERT_EQ(Call(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &sourceId_), TWRC_SUCCESS);
}

TW_UINT16 SourceTest::Status() {
    TW_STATUS status{};
    Call(DG_CONTROL, DAT_STATUS, MSG_GET, &status);
    return status.ConditionCode;
}

// The build that made this test program: <build>/bin/test_x, whatever the
// working directory and whichever build (normal or sanitizer) runs.
std::string BuildDir() {
    if (const char* dir = std::getenv("TREVOLUX_BUILD"); dir && *dir) return dir;
    char exe[4096];
    // readlink adds no terminator, so one byte is kept back for it.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        exe[n] = '\0';
        std::filesystem::path bin = std::filesystem::path(exe).parent_path();
        return bin.parent_path().string();
    }
    return "build";
}

std::string SourceDir() {
    if (const char* dir = std::getenv("TREVOLUX_SOURCE"); dir && *dir) return dir;
    return TREVOLUX_SOURCE_DIR;
}

ShellOutcome RunShell(const std::string& command) {
    ShellOutcome r;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) r.output += buf;
    const int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
        closedir(d);
    }
    // readdir gives names in no fixed order.
    std::sort(names.begin(), names.end());
    return names;
}
