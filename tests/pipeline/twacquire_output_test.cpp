// twacquire's outputs appear whole or not at all: every failure a user meets
// (a full disk, the file size limit, a missing, read-only or non-folder
// destination, Ctrl+C, SIGTERM, SIGKILL) times each transfer leaves the
// previous file as it was, no partial file and no temporary behind, and says
// why in one line with the exit code for it.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/fixtures.h"
#include "tests/pipeline/twacquire_run.h"

extern char** environ;

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct Finished {
    int code = -1;  // exit status, or 128 + the signal that ended it
    std::string output;
};

// twacquire in `dir` (Windows directory dir/win, temporary folder dir/tmp),
// through `wrapper` (a shell prefix such as "ulimit -f 128;"), sent `sig`
// after `afterMs` into the scan when sig is not 0.
Finished Spawn(const TempDir& dir, const std::string& args, const std::string& wrapper = "", int sig = 0, int afterMs = 0) {
    const std::string log = dir.File("run.log");
    const std::string command = "cd " + dir.path + " && " + wrapper + " exec env TREVOLUX_WINDIR=" + dir.File("win") +
                                " TMPDIR=" + dir.File("tmp") + " QT_QPA_PLATFORM=offscreen " + BuildDir() +
                                "/bin/twacquire " + args + " >" + log + " 2>&1";
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    pid_t pid = -1;
    Finished r;
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return r;
    if (sig) {
        // At `afterMs`, but not before the scan runs (the first line has come),
        // however slowly the program starts on a busy or sanitized build.
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(afterMs));
        while (ReadAll(log).find("Scanning...") == std::string::npos &&
               std::chrono::steady_clock::now() - start < std::chrono::seconds(30))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        kill(pid, sig);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
    r.output = ReadAll(log);
    return r;
}

bool Root() { return geteuid() == 0; }

// A small file system of the test's own (root only), unmounted at the end.
struct SmallDisk {
    std::string path;
    bool mounted = false;
    SmallDisk(const std::string& where, const char* size) : path(where) {
        mkdir(path.c_str(), 0755);
        mounted = Root() && mount("tmpfs", path.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
    }
    bool MakeReadOnly() {
        return mounted && mount("tmpfs", path.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
    ~SmallDisk() {
        if (mounted) umount2(path.c_str(), MNT_DETACH);
    }
};

const char kPrevious[] = "the previous scan, which must survive";

enum class Trouble { FullDisk, SizeLimit, MissingFolder, ReadOnly, NotAFolder, Interrupt, Terminate, Kill };

struct TroubleCase {
    Trouble trouble;
    const char* name;
    int code;             // exit code (128 + signal for SIGKILL)
    const char* said;     // a part of the one line (empty: none, the program was killed)
    const char* saidFile; // the same for the file transfer, when it differs
};

// Each case with each transfer: the output is a BMP of 826 x 400 gray (331 KB),
// so that it fills the small disks.
TEST(TwacquireOutput, EveryFailureLeavesThePreviousFileAndNoPartOrTemporary) {
    const TroubleCase cases[] = {
        {Trouble::FullDisk, "full disk", 3, "the disk is full: out/img.bmp could not be written whole",
         "not enough disk space for out/img.bmp"},
        {Trouble::SizeLimit, "file size limit", 3, "bytes) is too small for out/img.bmp; the previous file is as it was", ""},
        {Trouble::MissingFolder, "missing folder", 1, "the folder out/missing does not exist; nothing was scanned", ""},
        {Trouble::ReadOnly, "read-only folder", 1, Root() ? "the folder out is on a read-only file system"
                                                          : "no permission to write out/img.bmp", ""},
        {Trouble::NotAFolder, "not a folder", 1, "out/plain is not a folder", ""},
        {Trouble::Interrupt, "SIGINT", 130, "stopped by SIGINT: the scan was aborted and out/img.bmp was not written", ""},
        {Trouble::Terminate, "SIGTERM", 143, "stopped by SIGTERM: the scan was aborted and out/img.bmp was not written", ""},
        {Trouble::Kill, "SIGKILL", 128 + SIGKILL, "", ""},
    };
    for (const char* xfer : {"native", "memory", "file"}) {
        for (const TroubleCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " with --xfer " + xfer);
            if (c.trouble == Trouble::FullDisk && !Root()) {
                std::printf("[  SKIPPED ] %s: a small tmpfs needs root\n", c.name);
                continue;
            }
            TempDir dir;
            mkdir(dir.File("win").c_str(), 0755);
            mkdir(dir.File("tmp").c_str(), 0755);
            SmallDisk disk(dir.File("out"), c.trouble == Trouble::FullDisk ? "128k" : "4m");
            std::string out = "out/img.bmp";
            std::ofstream(dir.File(out)) << kPrevious;
            std::string wrapper, args = std::string("--xfer ") + xfer + " --length 2 --timeout 5";
            int sig = 0;
            switch (c.trouble) {
                case Trouble::SizeLimit: wrapper = "ulimit -f 128;"; break;
                case Trouble::MissingFolder: out = "out/missing/img.bmp"; break;
                case Trouble::ReadOnly:
                    if (!disk.MakeReadOnly()) chmod(dir.File("out").c_str(), 0555);
                    break;
                case Trouble::NotAFolder:
                    std::ofstream(dir.File("out/plain")) << "a file";
                    out = "out/plain/img.bmp";
                    break;
                case Trouble::Interrupt: sig = SIGINT; break;
                case Trouble::Terminate: sig = SIGTERM; break;
                case Trouble::Kill: sig = SIGKILL; break;
                default: break;
            }
            if (sig) args += " --speed 1";  // 2 s of page after the first line
            const std::vector<std::string> before = FilesIn(dir.File("out"));
            const Finished r = Spawn(dir, args + " --out " + out, wrapper, sig, 1000);
            chmod(dir.File("out").c_str(), 0755);
            EXPECT_EQ(r.code, c.code) << r.output;
            const char* said = std::string(xfer) == "file" && *c.saidFile ? c.saidFile : c.said;
            if (*said) {
                // One line of twacquire's that names the cause.
                const size_t at = r.output.find(said);
                EXPECT_NE(at, std::string::npos) << r.output;
                const size_t line = at == std::string::npos ? 0 : r.output.rfind('\n', at);
                if (at != std::string::npos) {
                    EXPECT_EQ(r.output.compare(line == std::string::npos ? 0 : line + 1, 11, "twacquire: "), 0) << r.output;
                }
            }
            EXPECT_EQ(r.output.find("wrote "), std::string::npos) << r.output;
            EXPECT_EQ(ReadAll(dir.File("out/img.bmp")), kPrevious);
            // The killed file transfer cannot remove the temporary the source
            // writes; it is hidden, never under the final name.
            std::vector<std::string> after = FilesIn(dir.File("out"));
            if (c.trouble == Trouble::Kill && std::string(xfer) == "file") {
                after.erase(std::remove_if(after.begin(), after.end(),
                                           [](const std::string& n) { return n.rfind(".img.bmp.", 0) == 0; }),
                            after.end());
            }
            EXPECT_EQ(after, before);
            EXPECT_EQ(FilesIn(dir.File("tmp")), std::vector<std::string>{});  // nothing of the source's either
            if (c.trouble == Trouble::Kill && std::string(xfer) == "file") {
                // The next run to that name removes what the killed one left.
                const Finished next = Spawn(dir, "--xfer file --length 0.1 --speed 20 --out out/img.bmp");
                EXPECT_EQ(next.code, 0) << next.output;
                EXPECT_EQ(FilesIn(dir.File("out")), std::vector<std::string>{"img.bmp"});
            }
        }
    }
}

// A widening scan keeps its captured lines in a temporary file of the
// source's: not even SIGKILL leaves it in the temporary folder; and a bit
// mode's snapped frame never stays in the settings file.
TEST(TwacquireOutput, KilledWideningScanLeavesNoTemporaryAndTheAskedFrame) {
    for (int sig : {SIGINT, SIGKILL}) {
        SCOPED_TRACE(sig);
        TempDir dir;
        mkdir(dir.File("win").c_str(), 0755);
        mkdir(dir.File("tmp").c_str(), 0755);
        const Finished r = Spawn(dir,
                            "--model color800 --mode lineart --dpi 600 --warmup 0 --frame 0.5:3.5 --length 3 "
                            "--speed 1 --out wide.tif",
                            "", sig, 1300);
        EXPECT_EQ(r.code, 128 + sig) << r.output;
        EXPECT_EQ(FilesIn(dir.File("tmp")), std::vector<std::string>{});
        const std::string settings = ReadAll(dir.File("win/Trevolux.Set"));
        EXPECT_NE(settings.find("Left=50\r\n"), std::string::npos) << settings;
        EXPECT_NE(settings.find("Right=350\r\n"), std::string::npos) << settings;
        for (const std::string& name : FilesIn(dir.path)) EXPECT_NE(name, "wide.tif");
    }
}

// NaN passes every range check; each floating option refuses it.
TEST(TwacquireOutput, NotANumberIsRefusedByEveryFloatingOption) {
    TempDir dir;
    for (const char* option : {"--speed nan", "--length nan", "--gamma nan", "--frame nan:2", "--frame 0:nan",
                               "--speed inf", "--length -nan"}) {
        SCOPED_TRACE(option);
        const Outcome r = Twacquire(dir, option);
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find("twacquire: "), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("wrote"), std::string::npos) << r.output;
    }
}

// The page ended during the scan: lines came, so the reason is not the
// card's jumpers, whatever the transfer (a memory transfer that gets no image
// tries again into a file, where no line comes at all).
TEST(TwacquireOutput, APageThatEndedIsNotBlamedOnThePort) {
    TempDir dir;
    QImage page(400, 200, QImage::Format_RGB888);  // half an inch at 400 dpi
    page.fill(Qt::white);
    page.setDotsPerMeterX(15748);
    page.setDotsPerMeterY(15748);
    ASSERT_TRUE(page.save(QString::fromStdString(dir.File("short.png"))));
    for (const char* xfer : {"native", "memory", "file"}) {
        SCOPED_TRACE(xfer);
        const Outcome r = Twacquire(dir, std::string("--xfer ") + xfer + " --page short.png --length 2 --timeout 1 --out p.tif");
        EXPECT_EQ(r.status, 2) << r.output;
        EXPECT_NE(r.output.find("then none for the time-out (the hand reached the end of the page"), std::string::npos)
            << r.output;
        EXPECT_EQ(r.output.find("check --port"), std::string::npos) << r.output;
    }
}

}  // namespace
