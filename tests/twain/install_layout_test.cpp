// The install for this host: cmake --install into a prefix of the test's own,
// then the installed programs and libraries on their own, the build tree
// nowhere on their paths (the prefix is moved, too, to show that every
// library is found relative to the file that needs it).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/fixtures.h"

namespace {

using Outcome = ShellOutcome;

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

bool IsRegularFile(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The installed program run as a user would, with nothing on the library
// path and the loader naming every library it initialises.
Outcome Installed(const TempDir& dir, const std::string& prefix, const std::string& args) {
    return RunShell("cd " + Quoted(dir.path) + " && env -u LD_LIBRARY_PATH -u TREVOLUX_SOURCE -u TREVOLUX_BUILD " +
                 "LD_DEBUG=libs TREVOLUX_WINDIR=" + Quoted(dir.File("windows")) + " " +
                 Quoted(prefix + "/bin/twacquire") + " " + args);
}

// The libraries the loader initialised, by the path it loaded them from.
std::vector<std::string> Initialised(const std::string& loaderLog) {
    std::vector<std::string> paths;
    std::istringstream lines(loaderLog);
    std::string line;
    while (std::getline(lines, line))
        if (const size_t at = line.find("calling init: "); at != std::string::npos) paths.push_back(line.substr(at + 14));
    return paths;
}

// None from the build tree; ours (platform, devices, the Source Manager and
// the source itself, under lib/twain) from the prefix.
void ExpectLoadedFromThePrefix(const std::string& loaderLog, const std::string& prefix) {
    int fromPrefix = 0;
    bool source = false;
    for (const std::string& path : Initialised(loaderLog)) {
        EXPECT_EQ(path.find(BuildDir() + "/"), std::string::npos) << path;
        if (path.rfind(prefix + "/", 0) != 0) continue;
        ++fromPrefix;
        const std::string tail = "lib/twain/trevolux/trevolux.ds";
        source |= path.size() > tail.size() && path.compare(path.size() - tail.size(), tail.size(), tail) == 0;
    }
    EXPECT_GE(fromPrefix, 4) << loaderLog;
    EXPECT_TRUE(source) << loaderLog;
}

TEST(InstallLayout, InstalledSourceLoadsAndScansWithoutTheBuildTree) {
    TempDir dir;
    const std::string first = dir.File("prefix"), prefix = dir.File("moved");
    const Outcome install = RunShell("cmake --install " + Quoted(BuildDir()) + " --prefix " + Quoted(first));
    ASSERT_EQ(install.status, 0) << install.output;
    ASSERT_EQ(std::rename(first.c_str(), prefix.c_str()), 0);

    const char* const files[] = {"bin/twacquire", "lib/libtrevolux-dsm.so", "lib/libtrevolux-platform.so",
                                 "lib/libtrevolux-devices.so", "lib/twain/trevolux/trevolux.ds",
                                 "lib/twain/trevolux/trevolux.hlp", "share/trevolux/chart.png"};
    for (const char* file : files) EXPECT_TRUE(IsRegularFile(prefix + "/" + file)) << file;

    // Each binary finds what it needs beside itself, nothing in the build.
    for (const char* binary : {"bin/twacquire", "lib/libtrevolux-dsm.so", "lib/twain/trevolux/trevolux.ds"}) {
        SCOPED_TRACE(binary);
        const Outcome ldd = RunShell("env -u LD_LIBRARY_PATH ldd " + Quoted(prefix + "/" + binary));
        ASSERT_EQ(ldd.status, 0) << ldd.output;
        EXPECT_EQ(ldd.output.find("not found"), std::string::npos) << ldd.output;
        EXPECT_EQ(ldd.output.find(BuildDir() + "/"), std::string::npos) << ldd.output;
        EXPECT_NE(ldd.output.find("libtrevolux-platform.so => " + prefix + "/"), std::string::npos) << ldd.output;
    }

    // twacquire loads the installed Source Manager, which finds the source
    // under lib/twain and loads it: its identity says protocol 1.9.
    const Outcome identify = Installed(dir, prefix, "--identify");
    ASSERT_EQ(identify.status, 0) << identify.output;
    EXPECT_NE(identify.output.find("Protocol:       1.9"), std::string::npos) << identify.output;
    ExpectLoadedFromThePrefix(identify.output, prefix);

    // And scans the installed chart.
    const Outcome scan = Installed(dir, prefix, "--length 0.5 --out chart.tif");
    ASSERT_EQ(scan.status, 0) << scan.output;
    EXPECT_NE(scan.output.find("wrote chart.tif: 826 x 100 pixels"), std::string::npos) << scan.output;
    ExpectLoadedFromThePrefix(scan.output, prefix);
}

}  // namespace
