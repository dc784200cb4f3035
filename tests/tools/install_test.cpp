// install as the user runs it: from a copy of the install disk into a Windows
// directory, then twacquire finding the source there. The three programs meet
// only through the files.
#include <gtest/gtest.h>

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/fixtures.h"
#include "tests/tools/process.h"

namespace fs = std::filesystem;

namespace {

// The usage text as the DOS program printed it; the drive letters follow it.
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

// The lines shown for a destination, with the destination's word as the
// command carries it.
std::string Shown(const std::string& dest, const std::string& quote = "") {
    return "\nMD " + quote + dest + "\\TWAIN" + quote + "\n"
           "Copy A:\\TWAIN.DLL " + quote + dest + quote + "\n"
           "Copy A:\\TREVOLUX.DS " + quote + dest + "\\TWAIN" + quote + "\n"
           "Copy A:\\TREVOLUX.HLP " + quote + dest + "\\TWAIN" + quote + "\n"
           "\nJob done !\n";
}

std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(folder)) names.push_back(e.path().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool StartsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// A floppy of our own: the install disk of the build (INSTALL, TWAIN.DLL,
// TREVOLUX.DS, and the help file, or a stand-in until the build makes it).
// The files carry a date of their own, which the copies must keep.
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
        for (const char* name : {"TWAIN.DLL", "TREVOLUX.DS", "TREVOLUX.HLP"})
            fs::last_write_time(disk_ + "/" + name, kDiskDate);
        fs::create_directory(work_);
    }

    RunResult Install(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
        return RunProgram(disk_ + "/INSTALL", args, work_, env);
    }

    // The three files, byte for byte and with the disk's date, in `windir`
    // and in its TWAIN folder of the name `twain`.
    void ExpectInstalled(const std::string& windir, const std::string& twain = "TWAIN") {
        const std::pair<std::string, std::string> files[] = {{"TWAIN.DLL", windir + "/TWAIN.DLL"},
                                                             {"TREVOLUX.DS", windir + "/" + twain + "/TREVOLUX.DS"},
                                                             {"TREVOLUX.HLP", windir + "/" + twain + "/TREVOLUX.HLP"}};
        for (const auto& [name, path] : files) {
            ASSERT_TRUE(fs::exists(path)) << path;
            EXPECT_EQ(ReadFile(path), ReadFile(disk_ + "/" + name)) << path;
            EXPECT_EQ(fs::last_write_time(path), kDiskDate) << path;
        }
        EXPECT_FALSE(ReadFile(windir + "/TWAIN.DLL").empty());
    }

    // The installed Source Manager, run by twacquire with `windir` as the
    // Windows directory: the product name of the source it found, or "".
    std::string SourceFoundThrough(const std::string& windir) {
        std::vector<std::string> env = {"TREVOLUX_WINDIR=" + windir, "QT_QPA_PLATFORM=offscreen"};
        RunResult r = RunProgram(ToolsBuildDir() + "/bin/twacquire", {"--identify", "--dsm", windir + "/TWAIN.DLL"},
                                 work_, env);
        if (r.exitCode != 0) return "";
        size_t at = r.out.find("Product name:");
        return at == std::string::npos ? "" : r.out.substr(at, r.out.find('\n', at) - at);
    }

    static inline const fs::file_time_type kDiskDate =
        fs::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 3);

    TempDir tmp_;
    std::string disk_ = tmp_.File("floppy");
    std::string work_ = tmp_.File("work");
};

TEST_F(InstallTest, UsageAskedForOrWrongArgumentCountDoesNothing) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {}, {"C:\\WINDOWS", "D:\\WINDOWS"}, {"--help"}, {"-h"}, {"/?"}, {"C:\\WIN", "--help"}}) {
        RunResult r = Install(args, {"TREVOLUX_DRIVE_C=/mnt/c"});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_TRUE(StartsWith(r.out, kUsage)) << r.out;
        // The drive letters: A: the folder the program is in, and each mapped by the environment.
        EXPECT_NE(r.out.find("A: is " + disk_ + " (the folder INSTALL is in)\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("C: is /mnt/c (TREVOLUX_DRIVE_C)\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("INSTALL \"C:\\MY WIN\""), std::string::npos) << r.out;
        EXPECT_TRUE(r.err.empty()) << r.err;
        EXPECT_TRUE(Entries(work_).empty());
    }
}

TEST_F(InstallTest, AnUnknownOptionIsAnError) {
    for (const auto& args : std::vector<std::vector<std::string>>{{"-x"}, {"--force"}, {"-x", "C:\\WINDOWS"}, {"-"}}) {
        RunResult r = Install(args);
        EXPECT_EQ(r.exitCode, 1) << args[0];
        EXPECT_TRUE(StartsWith(r.out, kUsage)) << r.out;
        EXPECT_EQ(r.err, "install: unknown option " + args[0] + "\n");
        EXPECT_TRUE(Entries(work_).empty());
    }
    // A folder whose name begins with '-' is still reachable.
    RunResult r = Install({"./-win"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    ExpectInstalled(work_ + "/-win");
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

// Destinations as a user may type them, each taken as one folder name: what
// lands on disk, and the installed Source Manager finding the source there.
struct DestinationCase {
    const char* label;
    const char* destination;  // relative to the folder install runs in
    const char* quote;        // around the destination in the lines shown
    const char* twain;        // the TWAIN folder the files land in
    void (*before)(const std::string& work);
};

TEST_F(InstallTest, DestinationsAreOneWordAndTheSourceManagerFindsWhatWasInstalled) {
    const DestinationCase cases[] = {
        {"blank", "my win", "\"", "TWAIN", nullptr},
        {"leading and trailing blanks", " a  b ", "\"", "TWAIN", nullptr},
        {"semicolons and commas", "w;x,y=z", "", "TWAIN", nullptr},
        {"shell syntax", "w$(touch${IFS}x);`touch y`&w", "\"", "TWAIN", nullptr},
        {"single quotes", "it's", "", "TWAIN", nullptr},
        {"an existing lower-case twain", "pre", "", "twain",
         [](const std::string& w) { fs::create_directories(w + "/pre/twain"); }},
        {"twain in two cases", "both", "", "TWAIN",
         [](const std::string& w) {
             fs::create_directories(w + "/both/twain");
             fs::create_directories(w + "/both/TWAIN");
         }},
        {"a symbolic link to a folder", "link", "", "TWAIN",
         [](const std::string& w) {
             fs::create_directory(w + "/real");
             fs::create_directory_symlink("real", w + "/link");
         }},
    };
    for (const DestinationCase& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(work_);
        fs::create_directory(work_);
        if (c.before) c.before(work_);
        const std::string windir = work_ + "/" + c.destination;
        EXPECT_EQ(SourceFoundThrough(windir), "");

        RunResult r = Install({c.destination});
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(r.out, Shown(c.destination, c.quote));
        ExpectInstalled(windir, c.twain);
        // Nothing else appeared: no word of the destination made a folder or ran.
        std::vector<std::string> top;
        for (const auto& e : fs::directory_iterator(work_)) top.push_back(e.path().filename().string());
        std::sort(top.begin(), top.end());
        std::vector<std::string> expected = {c.destination};
        if (std::string(c.label) == "a symbolic link to a folder") expected = {"link", "real"};
        EXPECT_EQ(top, expected);
        // A TWAIN folder in another case than the one used is left as it was.
        for (const auto& e : fs::directory_iterator(windir)) {
            std::string name = e.path().filename().string();
            if (name != c.twain && strcasecmp(name.c_str(), "TWAIN") == 0) {
                EXPECT_TRUE(fs::is_empty(e.path())) << name;
            }
        }
        EXPECT_EQ(SourceFoundThrough(windir), "Product name:   TREVOLUX");
    }
}

TEST_F(InstallTest, DestinationsItRefuses) {
    struct Refused {
        std::string destination;
        const char* reason;
    };
    std::string longest(52, 'w');
    const Refused cases[] = {
        {"oth\"er", "a double quote"},            // would have been copied to "other"
        {"w\" x", "a double quote"},              // would have landed in "w x"
        {"\"quoted\"", "a double quote"},
        {"", "the destination is empty"},
        {"win\x1b[2J", "a control character"},
        {longest + "x", "longer than 52 characters"},  // the longest command would pass 79
        {"a b" + std::string(48, 'w'), "longer than 50 characters"},  // two more for the quotes
    };
    fs::create_directory(work_ + "/other");
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.destination);
        RunResult r = Install({c.destination});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(StartsWith(r.out, kUsage)) << r.out;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_EQ(Entries(work_), std::vector<std::string>{work_ + "/other"});
        EXPECT_EQ(SourceFoundThrough(work_ + "/other"), "");  // not copied into the folder a split would name
    }

    // The limits themselves are taken.
    for (const std::string& dest : {longest, "a b" + std::string(47, 'w')}) {
        RunResult r = Install({dest});
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        ExpectInstalled(work_ + "/" + dest);
    }
}

TEST_F(InstallTest, StartedThroughASymbolicLinkTheDiskIsTheProgramsOwnFolder) {
    // A link to the program from a folder that holds none of the files.
    std::string bin = tmp_.File("bin");
    fs::create_directory(bin);
    fs::create_symlink(disk_ + "/INSTALL", bin + "/install");
    RunResult r = RunProgram(bin + "/install", {"win"}, work_);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.out, Shown("win"));
    ExpectInstalled(work_ + "/win");

    // And through a relative link, started by its bare name from its own folder.
    fs::create_symlink("../floppy/INSTALL", bin + "/rel");
    r = RunProgram(bin + "/rel", {"/?"}, bin);
    EXPECT_NE(r.out.find("A: is " + disk_ + " (the folder INSTALL is in)"), std::string::npos) << r.out;
}

TEST_F(InstallTest, AFailedStepIsReportedAndStopsTheInstallation) {
    // A drive that is mapped to no folder.
    RunResult r = Install({"D:\\WINDOWS"}, {"TREVOLUX_DRIVE_D="});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("drive D: is not mapped to a folder (set TREVOLUX_DRIVE_D)"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Job done !"), std::string::npos);

    // A file missing from the disk: the steps before it are done, none after;
    // the message says which folder A: is.
    fs::remove(disk_ + "/TREVOLUX.DS");
    r = Install({"win"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out,
              "\nMD win\\TWAIN\nCopy A:\\TWAIN.DLL win\nCopy A:\\TREVOLUX.DS win\\TWAIN\n"
              "File not found - A:\\trevolux.ds (A: is " + disk_ + ")\n\nInstallation not complete !\n");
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

// The help file's words on installing are the program's: how it ends either
// way, how a name with blanks is given, and where it draws the line.
TEST_F(InstallTest, TheHelpFileSaysWhatTheProgramDoes) {
    const std::string help = ReadFile(SourceDir() + "/help/TREVOLUX.HLP");
    const size_t from = help.find("<h2 id=\"install\">");
    ASSERT_NE(from, std::string::npos);
    const std::string section = help.substr(from, help.find("<h2", from + 1) - from);

    auto lastLine = [](const std::string& out) {
        std::string text = out.substr(0, out.find_last_not_of('\n') + 1);
        return text.substr(text.rfind('\n') + 1);
    };
    RunResult done = Install({"win"});
    ASSERT_EQ(done.exitCode, 0);
    EXPECT_NE(section.find("\"" + lastLine(done.out) + "\""), std::string::npos) << lastLine(done.out);
    fs::remove(disk_ + "/TREVOLUX.HLP");
    RunResult failed = Install({"win2"});
    ASSERT_EQ(failed.exitCode, 1);
    EXPECT_NE(section.find("\"" + lastLine(failed.out) + "\""), std::string::npos) << lastLine(failed.out);

    RunResult usage = Install({});
    const size_t example = usage.out.find("INSTALL \"");
    ASSERT_NE(example, std::string::npos);
    const std::string quoted = usage.out.substr(example, usage.out.find('\n', example) - example);
    EXPECT_NE(section.find("<kbd>" + quoted + "</kbd>"), std::string::npos) << quoted;
    for (const std::string& dest : {std::string(53, 'w'), "a b" + std::string(48, 'w')}) {
        RunResult refused = Install({dest});
        const size_t at = refused.err.find("longer than ");
        ASSERT_NE(at, std::string::npos) << refused.err;
        const std::string limit = refused.err.substr(at + 12, 2);
        EXPECT_NE(section.find(limit + " "), std::string::npos) << limit;
    }
}

TEST_F(InstallTest, TwacquireFindsOnlyTheInstalledSource) {
    std::string windir = tmp_.File("windows");
    RunResult r = Install({windir});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(SourceFoundThrough(windir), "Product name:   TREVOLUX");
    // It is the installed source it found: without it there is none.
    fs::remove(windir + "/TWAIN/TREVOLUX.DS");
    EXPECT_EQ(SourceFoundThrough(windir), "");
}

}  // namespace
