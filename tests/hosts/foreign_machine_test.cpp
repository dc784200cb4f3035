// A foreign application's process: the machine the source finds when the
// program configured none, what a scan without lines says, the Source
// Manager's installed name, and no Qt complaint from a worker thread.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <string>

#include "tests/common/fixtures.h"

namespace {

std::string Probe(const std::string& env, const std::string& dsm, const std::string& options) {
    return "env -u TREVOLUX_MACHINE QT_QPA_PLATFORM=offscreen " + env + " " + BuildDir() + "/bin/twain_probe --dsm " +
           dsm + " --no-ui --no-wait-close --timeout 100 " + options;
}

// Installed, with no TREVOLUX_MACHINE: the card at the settings' port and
// IRQ, and the chart of the prefix's share/trevolux (here a black page, so
// the image shows which chart was read), never the build's or the source
// tree's.
TEST(ForeignMachine, InstalledSourceScansTheInstalledChartWithNoEnvironment) {
    TempDir dir;
    const std::string prefix = dir.File("prefix");
    const ShellOutcome install = RunShell("cmake --install " + BuildDir() + " --prefix " + prefix);
    ASSERT_EQ(install.status, 0) << install.output;
    QImage black(826, 2200, QImage::Format_Grayscale8);
    black.fill(0);
    ASSERT_TRUE(black.save(QString::fromStdString(prefix + "/share/trevolux/chart.png")));
    const std::string windir = dir.File("windows");
    ASSERT_EQ(RunShell("mkdir -p " + windir + " && printf '[Trevolux.Ds]\\nPort=512\\nIRQ=7\\n' > " + windir +
                       "/Trevolux.Set").status, 0);
    const std::string image = dir.File("image.bmp");
    const ShellOutcome run = RunShell("cd " + dir.path + " && " +
                                      Probe("TREVOLUX_WINDIR=" + windir, prefix + "/lib/libtrevolux-dsm.so", "--out " + image));
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("image 826 400 8"), std::string::npos) << run.output;
    QImage scanned(QString::fromStdString(image));
    ASSERT_FALSE(scanned.isNull());
    EXPECT_EQ(qGray(scanned.pixel(400, 200)), 0) << "the installed (black) chart was not the page";
}

// A card at another port than the source looks at: the time-out ends the
// scan, and standard error says where the card was looked for.
TEST(ForeignMachine, ScanWithoutLinesNamesThePortAndIrqTried) {
    TempDir windir;
    ASSERT_EQ(RunShell("printf '[Trevolux.Ds]\\nTimeOut=2\\nWarmUp=0\\n' > " + windir.File("Trevolux.Set")).status, 0);
    const ShellOutcome run = RunShell(Probe("TREVOLUX_WINDIR=" + windir.path + " TREVOLUX_MACHINE=card=0x200,irq=5",
                                            BuildDir() + "/disk/TWAIN.DLL", ""));
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.output.find("trevolux: no line came from the scanner card at port 100H, IRQ 5"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("error native transfer rc 3"), std::string::npos) << run.output;  // TWRC_CANCEL
}

// ldconfig links a library's SONAME beside it: ours is the installed name.
TEST(ForeignMachine, SourceManagerSonameIsItsInstalledName) {
    const ShellOutcome elf = RunShell("readelf -d " + BuildDir() + "/disk/TWAIN.DLL");
    ASSERT_EQ(elf.status, 0) << elf.output;
    EXPECT_NE(elf.output.find("Library soname: [libtrevolux-dsm.so]"), std::string::npos) << elf.output;
}

// A program that makes its TWAIN calls from a worker thread, with a Qt
// application of its own or none: Qt's objects stay on their thread.
TEST(ForeignMachine, WorkerThreadHostsGetNoQtThreadWarnings) {
    for (const char* options : {"--worker", "--worker --qt", "--worker --poll"}) {
        TempDir windir;
        const ShellOutcome run = RunShell(Probe("TREVOLUX_WINDIR=" + windir.path +
                                                " TREVOLUX_MACHINE=card=0x100,irq=5,speed=20,page=" + SourceDir() +
                                                "/samples/chart.png",
                                                BuildDir() + "/disk/TWAIN.DLL", options));
        EXPECT_EQ(run.status, 0) << options << "\n" << run.output;
        EXPECT_EQ(run.output.find("another thread"), std::string::npos) << options << "\n" << run.output;
        EXPECT_EQ(run.output.find("QObject"), std::string::npos) << options << "\n" << run.output;
    }
}

}  // namespace

namespace {

// A program that exits with the source enabled, its dialog open: unloading
// closes the session on the source's thread (the dialog, destroyed there,
// saves the settings file) and ends the thread; the program exits cleanly.
TEST(ForeignMachine, ExitWithTheDialogOpenEndsTheSessionAtUnload) {
    for (const char* options : {"", "--qt", "--worker"}) {
        TempDir windir;
        const std::string command = "env -u TREVOLUX_MACHINE QT_QPA_PLATFORM=offscreen TREVOLUX_WINDIR=" + windir.path +
                                    " TREVOLUX_MACHINE=card=0x100,irq=5 timeout 60 " + BuildDir() +
                                    "/bin/twain_probe --dsm " + BuildDir() + "/disk/TWAIN.DLL --abandon " + options;
        const ShellOutcome run = RunShell(command);
        EXPECT_EQ(run.status, 0) << options << "\n" << run.output;
        EXPECT_NE(run.output.find("abandoned"), std::string::npos) << run.output;
        EXPECT_EQ(RunShell("test -s " + windir.File("Trevolux.Set")).status, 0)
            << options << ": the dialog was not destroyed at unload";
    }
}

}  // namespace
