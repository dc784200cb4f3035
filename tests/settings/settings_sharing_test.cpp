// The settings file shared by several processes: a save of many keys is the
// same text as the keys written one by one, made under one lock with one
// rename and a temporary of the process's own; read-modify-writes of two
// processes lose nothing; a write that fails leaves the file as it was and
// no temporary behind.
#include <dirent.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/kernel/profile.h"
#include "source/data_segment.h"
#include "source/settings/settings_file.h"
#include "tests/common/fixtures.h"

namespace {

class SettingsSharingTest : public SourceTest {
protected:
    void WriteFile(const std::string& name, const std::string& text) {
        std::ofstream(windir_.File(name), std::ios::binary) << text;
    }
    std::string ReadFile(const std::string& name) {
        std::ifstream in(windir_.File(name), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::vector<std::string> Files() {
        std::vector<std::string> names;
        if (DIR* d = opendir(windir_.path.c_str())) {
            while (dirent* e = readdir(d))
                if (e->d_name[0] != '.') names.push_back(e->d_name);
            closedir(d);
        }
        return names;
    }
};

// One save of many keys gives the very bytes of the keys written one at a
// time, whatever the file held before.
TEST_F(SettingsSharingTest, OneSaveIsTheTextOfTheKeysWrittenOneByOne) {
    const char* starts[] = {
        "",
        "[Trevolux.Ds]\r\nIRQ=3\r\n",
        "; a note\n[Other]\nKeep=yes\n\n[trevolux.ds]\nirq=4\nExtra=1\n\n\n[Gray800Scanner]\nMode=6\n",
        "[Trevolux.Ds]\nIRQ=3\n[Color800Scanner]\n[Trevolux.Ds]\nPort=512\n",  // a section twice
        "no section at all\nIRQ=9\n",
    };
    const std::vector<plat::ProfileChange> changes = {
        {"Trevolux.Ds", "IRQ", "11"},        {"Trevolux.Ds", "Port", "960"},      {"Color400Scanner", "Mode", "7"},
        {"Gray800Scanner", "Mode", "1"},     {"Trevolux.Ds", "New Key", "-5"},    {"Color400Scanner", "X", "1"},
        {"Trevolux.Ds", "Extra", "", true},  {"Trevolux.Ds", "IRQ", "12"},       {"Fresh", "A", "1"},
        {"Fresh", "B", "2"},
    };
    for (const char* start : starts) {
        SCOPED_TRACE(start);
        WriteFile("one.ini", start);
        WriteFile("many.ini", start);
        for (const plat::ProfileChange& c : changes)
            ASSERT_TRUE(plat::WritePrivateProfileString(c.section.c_str(), c.key.c_str(), c.remove ? nullptr : c.value.c_str(),
                                                        "one.ini"));
        ASSERT_TRUE(plat::WritePrivateProfileKeys(changes, "many.ini"));
        EXPECT_EQ(ReadFile("many.ini"), ReadFile("one.ini"));
    }
}

// Two processes each add one to the same key 200 times, reading and writing
// under the file's lock: no increment is lost, no write fails, and no
// temporary stays beside the file.
TEST_F(SettingsSharingTest, TwoProcessesReadModifyWriteWithoutLosingAnything) {
    constexpr int kEach = 200;
    WriteFile("Trevolux.Set", "[Trevolux.Ds]\r\nCount=0\r\n");
    std::vector<pid_t> children;
    for (int p = 0; p < 2; ++p) {
        const pid_t pid = fork();
        if (pid == 0) {
            int failures = 0;
            for (int i = 0; i < kEach; ++i) {
                plat::ProfileLock lock("Trevolux.Set");
                const int n = static_cast<int>(plat::ProfileInt(plat::ReadProfile("Trevolux.Set"), "Trevolux.Ds", "Count", -1000));
                failures += !plat::WritePrivateProfileKeys(
                    {{"Trevolux.Ds", "Count", std::to_string(n + 1)}, {"Trevolux.Ds", p ? "B" : "A", std::to_string(i)}},
                    "Trevolux.Set");
            }
            _exit(failures == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const plat::ProfileText text = plat::ReadProfile("Trevolux.Set");
    EXPECT_EQ(static_cast<int>(plat::ProfileInt(text, "Trevolux.Ds", "Count", 0)), 2 * kEach);
    EXPECT_EQ(static_cast<int>(plat::ProfileInt(text, "Trevolux.Ds", "A", 0)), kEach - 1);
    EXPECT_EQ(static_cast<int>(plat::ProfileInt(text, "Trevolux.Ds", "B", 0)), kEach - 1);
    for (const std::string& name : Files()) EXPECT_TRUE(name == "Trevolux.Set" || name == "Trevolux.Set.lock") << name;
}

// A save that cannot be written whole (here: the file size limit) leaves the
// file as it was and takes its temporary away.
TEST_F(SettingsSharingTest, AFailedSaveLeavesTheFileAndNoTemporary) {
    WriteFile("Trevolux.Set", "[Trevolux.Ds]\r\nIRQ=3\r\n");
    const std::string before = ReadFile("Trevolux.Set");
    const pid_t pid = fork();
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{16, 16};
        setrlimit(RLIMIT_FSIZE, &limit);
        ScanSettingsRecord s;
        s.Irq = 11;
        WriteSettings(s);  // far more than 16 bytes
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(ReadFile("Trevolux.Set"), before);
    for (const std::string& name : Files()) EXPECT_TRUE(name == "Trevolux.Set" || name == "Trevolux.Set.lock") << name;
}

// The source's save is one rename: every key it writes arrives together.
TEST_F(SettingsSharingTest, TheSourcesSaveReadsBackWhole) {
    ScanSettingsRecord s;
    s.Irq = 10;
    s.XResolution = 300;
    s.Brightness[2][8] = -7;
    WriteSettings(s);
    ScanSettingsRecord back;
    ReadSettings(back);
    EXPECT_EQ(back.Irq, 10);
    EXPECT_EQ(back.XResolution, 300);
    EXPECT_EQ(back.Brightness[2][8], -7);
}

}  // namespace
