// install as the user runs it: from a copy of the install disk into a Windows
// directory, then twacquire finding the source there. The three programs meet
// only through the files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/fixtures.h"
#include "tests/tools/process.h"

namespace fs = std::filesystem;

namespace {

const std::string kUsage =
    "\n"
    "Usage :\n"
    "        INSTALL <WINDOWS destination directory>\n"
    "\n"
    "Examples :\n"
    "           INSTALL C:\\WINDOWS or\n"
    "           INSTALL D:\\WINDOWS or\n"
    "           INSTALL C:\\CWIN or\n"
    "           INSTALL D:\\WIN etc......\a"
    "\n";

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Shown(const std::string& dest) {
    return "\nMD " + dest + "\\TWAIN\n"
           "Copy A:\\TWAIN.DLL " + dest + "\n"
           "Copy A:\\TREVOLUX.DS " + dest + "\\TWAIN\n"
           "Copy A:\\TREVOLUX.HLP " + dest + "\\TWAIN\n"
           "\nJob done !\n";
}

std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(folder)) names.push_back(e.path().string());
    return names;
}

// A floppy of our own: the install disk of the build (INSTALL, TWAIN.DLL,
// TREVOLUX.DS, and the help file, or a stand-in until the build makes it).
class InstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string disk = ToolsBuildDir() + "/disk";
        fs::create_directory(disk_);
        for (const char* name : {"INSTALL", "TWAIN.DLL", "TREVOLUX.DS"}) {
            ASSERT_TRUE(fs::exists(disk + "/" + name)) << disk << "/" << name;
            fs::copy_file(disk + "/" + name, disk_ + "/" + name);
        }
        if (fs::exists(disk + "/TREVOLUX.HLP"))
            fs::copy_file(disk + "/TREVOLUX.HLP", disk_ + "/TREVOLUX.HLP");
        else
            std::ofstream(disk_ + "/TREVOLUX.HLP") << "<html><body>help</body></html>\n";
        fs::create_directory(work_);
    }

    RunResult Install(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
        return RunProgram(disk_ + "/INSTALL", args, work_, env);
    }

    void ExpectInstalled(const std::string& windir) {
        EXPECT_EQ(ReadFile(windir + "/TWAIN.DLL"), ReadFile(disk_ + "/TWAIN.DLL"));
        EXPECT_EQ(ReadFile(windir + "/TWAIN/TREVOLUX.DS"), ReadFile(disk_ + "/TREVOLUX.DS"));
        EXPECT_EQ(ReadFile(windir + "/TWAIN/TREVOLUX.HLP"), ReadFile(disk_ + "/TREVOLUX.HLP"));
        EXPECT_FALSE(ReadFile(windir + "/TWAIN.DLL").empty());
    }

    TempDir tmp_;
    std::string disk_ = tmp_.File("floppy");
    std::string work_ = tmp_.File("work");
};

TEST_F(InstallTest, WrongArgumentCountShowsUsageAndDoesNothing) {
    for (const auto& args : std::vector<std::vector<std::string>>{{}, {"C:\\WINDOWS", "D:\\WINDOWS"}, {"--help"}}) {
        RunResult r = Install(args);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, kUsage);
        EXPECT_TRUE(Entries(work_).empty());
    }
}

TEST_F(InstallTest, IntoANewFolderShowsTheStepsAndCopiesTheFiles) {
    std::string windir = tmp_.File("windows");
    RunResult r = Install({windir});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.out, Shown(windir));
    ExpectInstalled(windir);
    // The Source Manager looks for its sources in TWAIN: the folder is made in capitals.
    EXPECT_TRUE(fs::is_directory(windir + "/TWAIN"));

    // Again over the first: the folder is there already, which is no failure.
    r = Install({windir});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out, Shown(windir));
    ExpectInstalled(windir);
    EXPECT_EQ(Entries(windir).size(), 4u);  // nothing left behind by the copies
}

TEST_F(InstallTest, DestinationsOnDriveLettersAndWithTrailingSeparators) {
    std::string driveC = tmp_.File("drive_c");
    fs::create_directories(driveC + "/WINDOWS");
    const std::vector<std::string> env = {"TREVOLUX_DRIVE_C=" + driveC};

    // Lower case stays lower case in the lines shown; the existing WINDOWS is found.
    RunResult r = Install({"c:\\windows"}, env);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out, Shown("c:\\windows"));
    ExpectInstalled(driveC + "/WINDOWS");
    EXPECT_FALSE(fs::exists(driveC + "/windows"));

    // A trailing backslash: two before TWAIN, still the same folder.
    r = Install({"C:\\WINDOWS\\"}, env);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out, Shown("C:\\WINDOWS\\"));
    EXPECT_NE(r.out.find("MD C:\\WINDOWS\\\\TWAIN\n"), std::string::npos);
    ExpectInstalled(driveC + "/WINDOWS");

    // A host path with a trailing slash, relative to where install runs.
    r = Install({"win/"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out, Shown("win/"));
    ExpectInstalled(work_ + "/win");
}

TEST_F(InstallTest, DestinationsItRefuses) {
    // 52 characters make the longest command 79; one more is refused with the usage text.
    std::string longest(52, 'w');
    RunResult r = Install({longest + "x"});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_EQ(r.out, kUsage);
    EXPECT_NE(r.err.find("longer than 52"), std::string::npos);
    EXPECT_TRUE(Entries(work_).empty());

    r = Install({longest});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    ExpectInstalled(work_ + "/" + longest);

    fs::remove_all(work_);
    fs::create_directory(work_);
    for (const std::string& dest : {std::string(""), std::string("win\x1b[2J")}) {
        r = Install({dest});
        EXPECT_NE(r.exitCode, 0);
        EXPECT_EQ(r.out, kUsage);
        EXPECT_TRUE(Entries(work_).empty());
    }
}

TEST_F(InstallTest, AFailedStepIsReportedAndStopsTheInstallation) {
    // The destination is never handed to a shell: a blank makes a second word.
    RunResult r = Install({"my win"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "\nMD my win\\TWAIN\nToo many parameters - win\\twain\n\nInstallation not complete !\n");
    EXPECT_TRUE(Entries(work_).empty());

    // Nor is anything in it run: it is only a folder's name.
    r = Install({"w$(touch${IFS}x);w"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_FALSE(fs::exists(work_ + "/x"));
    EXPECT_TRUE(fs::exists(work_ + "/w$(touch${IFS}x);w/TWAIN/TREVOLUX.DS"));
    fs::remove_all(work_);
    fs::create_directory(work_);

    // A drive that is mapped to no folder.
    r = Install({"D:\\WINDOWS"}, {"TREVOLUX_DRIVE_D="});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("drive D: is not mapped"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Job done !"), std::string::npos);

    // A file missing from the disk: the steps before it are done, none after.
    fs::remove(disk_ + "/TREVOLUX.DS");
    r = Install({"win"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out,
              "\nMD win\\TWAIN\nCopy A:\\TWAIN.DLL win\nCopy A:\\TREVOLUX.DS win\\TWAIN\n"
              "File not found - A:\\trevolux.ds\n\nInstallation not complete !\n");
    EXPECT_TRUE(fs::exists(work_ + "/win/TWAIN.DLL"));
    EXPECT_FALSE(fs::exists(work_ + "/win/TWAIN/TREVOLUX.HLP"));

    // A file where the TWAIN folder should be is not written over.
    fs::copy_file(disk_ + "/TWAIN.DLL", disk_ + "/TREVOLUX.DS");
    fs::create_directory(work_ + "/win2");
    std::ofstream(work_ + "/win2/TWAIN") << "keep me";
    r = Install({"win2"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("Unable to create directory"), std::string::npos) << r.out;
    EXPECT_EQ(ReadFile(work_ + "/win2/TWAIN"), "keep me");
}

TEST_F(InstallTest, TwacquireFindsTheSourceInTheWindowsDirectory) {
    std::string windir = tmp_.File("windows");
    std::string twacquire = ToolsBuildDir() + "/bin/twacquire";
    std::vector<std::string> env = {"TREVOLUX_WINDIR=" + windir, "QT_QPA_PLATFORM=offscreen"};
    std::vector<std::string> args = {"--identify", "--dsm", windir + "/TWAIN.DLL"};

    RunResult before = RunProgram(twacquire, args, work_, env);
    EXPECT_NE(before.exitCode, 0);

    RunResult r = Install({windir});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    RunResult after = RunProgram(twacquire, args, work_, env);
    EXPECT_EQ(after.exitCode, 0) << after.out << after.err;
    EXPECT_NE(after.out.find("Product name:   TREVOLUX"), std::string::npos) << after.out;

    // It is the installed source it found: without it there is none.
    fs::remove(windir + "/TWAIN/TREVOLUX.DS");
    RunResult without = RunProgram(twacquire, args, work_, env);
    EXPECT_NE(without.exitCode, 0);
}

}  // namespace
