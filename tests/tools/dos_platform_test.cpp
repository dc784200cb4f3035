// The DOS side of the platform: console text and keys, software interrupts
// and far addresses, the video BIOS with its 6-bit DAC, drive letters and
// the md/copy interpreter.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QColor>
#include <QImage>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "devices/et4000_screen.h"
#include "platform/dos/command.h"
#include "platform/dos/console.h"
#include "platform/dos/drives.h"
#include "platform/dos/interrupts.h"
#include "platform/dos/video.h"
#include "platform/kernel/windir.h"
#include "platform/user/help.h"
#include "tests/common/fixtures.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(DosConsole, CodePage437ShowsAsUnicode) {
    struct Case {
        const char* cp437;
        const char* utf8;
    };
    const Case cases[] = {
        {"\xC4\xCD\xFE\x0F\xF9\xB1", "─═■☼∙▒"},   // the characters scantest draws with
        {"\x80\x9B\xE1\xFF", "Ç¢ß\u00A0"},
        {"\x01\x1B\x7F", "☺←⌂"},                   // control codes DOS draws as glyphs (Esc too)
        {"\a\b\t\n\r", "\a\b\t\n\r"},              // the ones it acts on stay controls
        {"Select (1)", "Select (1)"},
    };
    for (const Case& c : cases) EXPECT_EQ(plat::Cp437ToUtf8(c.cp437), c.utf8) << c.utf8;
}

TEST(DosConsole, KeysFromAPipe) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    int savedStdin = dup(STDIN_FILENO);
    dup2(fds[0], STDIN_FILENO);
    close(fds[0]);

    EXPECT_FALSE(plat::KeyWaiting());  // nothing typed: the test does not block
    ASSERT_EQ(write(fds[1], "\r\n\n\x1b" "7", 5), 5);
    plat::PushKey('w');  // a key from the graphics window comes first
    EXPECT_TRUE(plat::KeyWaiting());
    EXPECT_EQ(plat::ReadKey(), 'w');
    EXPECT_EQ(plat::ReadKey(), plat::KEY_ENTER);  // CR LF is one Enter
    EXPECT_TRUE(plat::KeyWaiting());
    EXPECT_EQ(plat::ReadKey(), plat::KEY_ENTER);  // a lone LF is another
    EXPECT_EQ(plat::ReadKey(), plat::KEY_ESC);
    EXPECT_EQ(plat::ReadKey(), '7');
    EXPECT_FALSE(plat::KeyWaiting());
    close(fds[1]);  // the end of the input never blocks either
    EXPECT_TRUE(plat::KeyWaiting());
    EXPECT_EQ(plat::ReadKey(), plat::KEY_END_OF_INPUT);
    EXPECT_EQ(plat::ReadKey(), plat::KEY_END_OF_INPUT);

    dup2(savedStdin, STDIN_FILENO);
    close(savedStdin);
}

int g_calls = 0;
void CountingHandler(plat::Registers& r, void* context) {
    ++g_calls;
    r.ax = static_cast<plat::WORD>(r.bx + *static_cast<int*>(context));
}

TEST(DosInterrupts, VectorsFarAddressesAndTrace) {
    plat::Registers r;
    r.ax = 0x1234;
    r.bx = 7;
    EXPECT_FALSE(plat::Int86(0x7E, r));  // nobody owns it
    EXPECT_EQ(r.ax, 0x1234);

    int add = 100;
    plat::SetSoftVector(0x7E, CountingHandler, &add);
    plat::TraceSoftInterrupts(true);
    EXPECT_TRUE(plat::Int86(0x7E, r));
    EXPECT_EQ(r.ax, 107);
    r.ax = 0x1234;
    plat::Int86(0x7E, r);  // the same call again: counted on the line before
    plat::Int86(0x7E, r);  // AX now holds what the last call returned: another line
    std::vector<plat::TraceLine> trace = plat::SoftInterruptTrace();
    ASSERT_EQ(trace.size(), 2u);
    EXPECT_EQ(trace[0].text, "int 7Eh ax=1234 bx=0007 cx=0000 dx=0000 es=0000 -> ax=006B");
    EXPECT_EQ(trace[0].count, 2u);
    EXPECT_EQ(trace[1].text, "int 7Eh ax=006B bx=0007 cx=0000 dx=0000 es=0000 -> ax=006B");
    EXPECT_EQ(g_calls, 3);
    plat::TraceSoftInterrupts(false);
    plat::SetSoftVector(0x7E, nullptr, nullptr);
    EXPECT_EQ(plat::GetSoftVector(0x7E).handler, nullptr);

    // A far address reaches its block and nothing beyond it.
    static uint8_t block[100];
    plat::FarAddress a = plat::MakeFarAddress(block, sizeof block);
    EXPECT_NE(a.segment, 0);
    EXPECT_EQ(plat::FarToHost(a.segment, a.offset, 100), block);
    EXPECT_EQ(plat::FarToHost(a.segment, 40, 60), block + 40);
    EXPECT_EQ(plat::FarToHost(a.segment, 40, 61), nullptr);
    EXPECT_EQ(plat::FarToHost(static_cast<plat::WORD>(a.segment + 2), 8, 60), block + 40);  // same place, other segment
    EXPECT_EQ(plat::FarToHost(static_cast<plat::WORD>(a.segment - 1), 0, 1), nullptr);
    EXPECT_EQ(plat::MakeFarAddress(block, sizeof block).segment, a.segment);  // asked again: the same
    plat::ReleaseFarAddress(block);
    EXPECT_EQ(plat::FarToHost(a.segment, 0, 1), nullptr);
}

TEST(DosVideo, ModesAndTheSixBitDac) {
    plat::ResetVideoBios();
    TempDir dir;
    plat::Registers r;
    r.ax = 0x0038;
    plat::Int86(0x10, r);
    EXPECT_EQ(plat::CurrentVideoMode(), plat::VIDEO_MODE_TEXT);  // no ET4000: the mode is not taken

    dev::Et4000Screen screen;
    screen.Attach();
    std::string error;
    ASSERT_TRUE(screen.SavePngOnLeave(dir.File("screen.png"), &error)) << error;
    EXPECT_FALSE(fs::exists(dir.File("screen.png")));  // tried, and not left behind
    plat::Int86(0x10, r);
    EXPECT_EQ(plat::CurrentVideoMode(), plat::VIDEO_MODE_ET4000_1024);
    EXPECT_TRUE(screen.InGraphicsMode());

    static uint8_t table[2][3] = {{63, 255, 55}, {64, 128, 7}};
    plat::FarAddress a = plat::MakeFarAddress(table, sizeof table);
    plat::TraceSoftInterrupts(true);
    r.ax = 0x1012;
    r.bx = 254;
    r.cx = 2;
    r.es = a.segment;
    r.dx = a.offset;
    plat::Int86(0x10, r);
    const uint8_t* dac = plat::DacRegisters();
    EXPECT_EQ((std::vector<int>{dac[762], dac[763], dac[764], dac[765], dac[766], dac[767]}),
              (std::vector<int>{63, 63, 55, 0, 0, 7}));  // only the low six bits count
    ASSERT_EQ(plat::SoftInterruptTrace().size(), 1u);
    EXPECT_NE(plat::SoftInterruptTrace()[0].text.find("dac@254=63,255,55 64,128,7"), std::string::npos);
    plat::TraceSoftInterrupts(false);

    // A block running past register 255 loads only up to it; one outside the program's memory, nothing.
    r.bx = 255;
    r.cx = 2;
    r.dx = 3;  // table[1]
    plat::Int86(0x10, r);
    EXPECT_EQ(dac[765], 0);
    r.bx = 0;
    r.cx = 1;
    r.dx = 0;
    plat::Int86(0x10, r);
    EXPECT_EQ(dac[1], 63);
    r.es = 0x0001;
    r.dx = 3;
    plat::Int86(0x10, r);
    EXPECT_EQ(dac[1], 63);

    uint8_t row[2] = {254, 255};
    screen.PutRow(0, row, 2);
    r.ax = 0x0003;
    plat::Int86(0x10, r);
    EXPECT_EQ(plat::CurrentVideoMode(), plat::VIDEO_MODE_TEXT);
    EXPECT_FALSE(screen.InGraphicsMode());
    EXPECT_EQ(screen.leaves(), 1);
    QImage png(QString::fromStdString(dir.File("screen.png")));
    ASSERT_EQ(png.size(), QSize(1024, 768));
    EXPECT_EQ(QColor(png.pixel(0, 0)), QColor(255, 255, 223));  // (63, 63, 55) spread to eight bits
    EXPECT_EQ(QColor(png.pixel(1, 0)), QColor(0, 0, 28));       // (0, 0, 7)
    EXPECT_EQ(QColor(png.pixel(2, 0)), QColor(255, 255, 223));  // register 0, loaded last
    plat::ReleaseFarAddress(table);
    screen.Detach();
    plat::ResetVideoBios();
}

class DosFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(drive_ + "/WINDOWS/System");
        std::ofstream(disk_ + "/TWAIN.DLL") << "manager";
        plat::MapDrive('C', drive_);
        plat::MapDrive('A', disk_);
    }
    void TearDown() override {
        plat::MapDrive('C', "");
        plat::MapDrive('A', "");
    }
    std::string Host(const std::string& path) {
        std::string host, why;
        EXPECT_TRUE(plat::DosPathToHost(path, &host, &why)) << why;
        return host;
    }
    int Run(const std::string& command) { return plat::RunCommand(command, &message_); }

    TempDir tmp_;
    std::string drive_ = tmp_.File("c");
    std::string disk_ = (fs::create_directory(tmp_.File("a")), tmp_.File("a"));
    std::string message_;
};

TEST_F(DosFilesTest, DrivePathsFindExistingNamesInAnyCase) {
    EXPECT_EQ(Host("C:\\windows\\system"), drive_ + "/WINDOWS/System");
    EXPECT_EQ(Host("c:\\WINDOWS\\twain"), drive_ + "/WINDOWS/TWAIN");    // new DOS names in capitals
    EXPECT_EQ(Host("C:\\WINDOWS\\\\twain\\"), drive_ + "/WINDOWS/TWAIN");  // doubled and final separators
    EXPECT_EQ(Host("C:"), drive_);
    EXPECT_EQ(Host("C:windows"), drive_ + "/WINDOWS");
    EXPECT_EQ(Host(drive_ + "/windows/new\\twain"), drive_ + "/WINDOWS/new/TWAIN");  // after a slash: as typed
    EXPECT_EQ(Host("a:\\twain.dll"), disk_ + "/TWAIN.DLL");

    std::string host, why;
    EXPECT_FALSE(plat::DosPathToHost("Q:\\WINDOWS", &host, &why));
    EXPECT_NE(why.find("TREVOLUX_DRIVE_Q"), std::string::npos);
    setenv("TREVOLUX_DRIVE_Q", drive_.c_str(), 1);
    EXPECT_TRUE(plat::DosPathToHost("Q:\\WINDOWS", &host, &why));
    EXPECT_EQ(host, drive_ + "/WINDOWS");
    unsetenv("TREVOLUX_DRIVE_Q");
    EXPECT_FALSE(plat::DosPathToHost("", &host, &why));
}

// A folder holding one name in two cases (possible here, never on DOS): a DOS
// name reaches the same one whatever case it is typed in, and it is the one
// the Source Manager and the help look in.
TEST_F(DosFilesTest, ANameInSeveralCasesIsFoundAsTheSourceManagerFindsIt) {
    const std::string windows = drive_ + "/WINDOWS";
    setenv("TREVOLUX_WINDIR", windows.c_str(), 1);
    fs::create_directory(windows + "/twain");
    std::ofstream(windows + "/twain/TREVOLUX.HLP") << "help";
    for (const char* typed : {"C:\\WINDOWS\\TWAIN", "c:\\windows\\twain", "C:\\WINDOWS\\Twain"})
        EXPECT_EQ(Host(typed), windows + "/twain") << typed;
    EXPECT_EQ(plat::TwainDirectory(), windows + "/twain");
    EXPECT_EQ(plat::FindHelpFile("TREVOLUX.HLP"), windows + "/twain/TREVOLUX.HLP");

    fs::create_directory(windows + "/TWAIN");
    for (const char* typed : {"C:\\WINDOWS\\TWAIN", "c:\\windows\\twain"})
        EXPECT_EQ(Host(typed), windows + "/TWAIN") << typed;
    EXPECT_EQ(plat::TwainDirectory(), windows + "/TWAIN");
    EXPECT_EQ(Host(windows + "/twain"), windows + "/twain");  // a host name is taken as typed
    unsetenv("TREVOLUX_WINDIR");
}

TEST_F(DosFilesTest, MakeFolder) {
    EXPECT_EQ(Run("md C:\\WINDOWS\\twain"), 0) << message_;
    EXPECT_TRUE(fs::is_directory(drive_ + "/WINDOWS/TWAIN"));
    EXPECT_EQ(Run("MD c:\\windows\\TWAIN"), 0) << message_;  // there already: fine
    EXPECT_EQ(Names(drive_ + "/WINDOWS"), (std::vector<std::string>{"System", "TWAIN"}));
    EXPECT_EQ(Run("mkdir C:\\NEW\\DEEP\\er"), 0);  // with the folders above it
    EXPECT_TRUE(fs::is_directory(drive_ + "/NEW/DEEP/ER"));

    std::ofstream(drive_ + "/FILE") << "x";
    EXPECT_NE(Run("md C:\\file"), 0);
    EXPECT_NE(message_.find("Unable to create directory"), std::string::npos);
    EXPECT_NE(Run("md C:\\file\\sub"), 0);
    EXPECT_EQ(ReadFile(drive_ + "/FILE"), "x");
}

TEST_F(DosFilesTest, CopyFile) {
    fs::create_directory(drive_ + "/WINDOWS/TWAIN");
    EXPECT_EQ(Run("copy a:\\twain.dll C:\\WINDOWS"), 0) << message_;
    EXPECT_EQ(ReadFile(drive_ + "/WINDOWS/TWAIN.DLL"), "manager");  // the file's own name, as on the disk

    // Again with another content: the file is replaced, no second one in other case appears.
    fs::rename(drive_ + "/WINDOWS/TWAIN.DLL", drive_ + "/WINDOWS/twain.dll");
    std::ofstream(disk_ + "/TWAIN.DLL") << "manager 2";
    EXPECT_EQ(Run("copy A:\\TWAIN.DLL c:\\windows\\"), 0) << message_;
    EXPECT_EQ(Names(drive_ + "/WINDOWS"), (std::vector<std::string>{"System", "TWAIN", "twain.dll"}));
    EXPECT_EQ(ReadFile(drive_ + "/WINDOWS/twain.dll"), "manager 2");

    EXPECT_EQ(Run("copy a:\\twain.dll c:\\windows\\twain\\renamed.dll"), 0);  // to a new file name
    EXPECT_EQ(ReadFile(drive_ + "/WINDOWS/TWAIN/RENAMED.DLL"), "manager 2");
    EXPECT_EQ(Run("copy \"" + disk_ + "/TWAIN.DLL\" \"" + drive_ + "/WINDOWS/TWAIN/copy 2.dll\""), 0) << message_;
    EXPECT_EQ(ReadFile(drive_ + "/WINDOWS/TWAIN/copy 2.dll"), "manager 2");

    // Messages say which folder a drive letter stood for.
    const std::string a = " (A: is " + disk_ + ")", c = " (C: is " + drive_ + ")";
    struct Failure {
        std::string command;
        std::string message;
    };
    const Failure failures[] = {
        {"copy a:\\missing.dll c:\\windows", "File not found - a:\\missing.dll" + a},
        {"copy a:\\twain.dll c:\\nowhere\\twain", "Path not found - c:\\nowhere\\twain" + c},
        {"copy a:\\twain.dll c:\\nothere\\", "Path not found - c:\\nothere\\" + c},
        {"copy a:\\twain.dll a:\\", "File cannot be copied onto itself - a:\\twain.dll"},
        {"copy a:\\twain.dll", "Required parameter missing"},
        {"copy a:\\twain.dll c:\\windows extra", "Too many parameters - extra"},
        {"del c:\\windows\\twain.dll", "Bad command or file name - del"},
        {"copy a:\\ c:\\windows", "File not found - a:\\" + a},
        {"copy " + disk_ + "/missing.dll c:\\windows", "File not found - " + disk_ + "/missing.dll"},
        {"copy a:\\twain.dll Q:\\WINDOWS", "Path not found - Q:\\WINDOWS: drive Q: is not mapped to a folder (set TREVOLUX_DRIVE_Q)"},
    };
    for (const Failure& f : failures) {
        EXPECT_NE(Run(f.command), 0) << f.command;
        EXPECT_EQ(message_, f.message);
    }
    EXPECT_EQ(ReadFile(disk_ + "/TWAIN.DLL"), "manager 2");
    EXPECT_EQ(Names(drive_ + "/WINDOWS/TWAIN"), (std::vector<std::string>{"RENAMED.DLL", "copy 2.dll"}));
}

}  // namespace
