// Debian's scanimage with the built backend, as a user runs it: the dll
// meta-backend pointed at our configuration (SANE_CONFIG_DIR) and library
// (LD_LIBRARY_PATH). Scans are compared pixel for pixel with twacquire's
// native image of the same settings.
#include <dirent.h>
#include <link.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "tests/common/fixtures.h"

namespace {

#ifndef TREVOLUX_TEST_ASAN_RUNTIME
#define TREVOLUX_TEST_ASAN_RUNTIME ""
#endif

// Two cards of each model, so that two scans of one model can run at once
// (each card has a Windows directory of its own), all over the test chart.
const char kConf[] =
    "# cards for the tests\n"
    "100 5 gray800 page=chart.png\n"
    "140 5 gray800 page=chart.png\n"
    "200 7 color800 page=chart.png\n"
    "240 7 color800 page=chart.png\n"
    "280 10 color400 page=chart.png\n"
    "2c0 10 color400 page=chart.png\n"
    "300 5 gray800 page=\"tall page.png\" speed=2\n";

// The scans cover the chart's top 1.21 in: the ruler's bar and ticks, the
// gray steps, and the top edge of the colour patches (at 1.20 in) just before
// the end. A row lost or misplaced anywhere before that edge, by the backend
// or in real time, moves it and shows as differing pixels.
const char kChartLengthMm[] = "30.734", kChartLengthIn[] = "1.21";

struct Outcome {
    int status = -1;
    std::string output;  // standard error, and standard output when not redirected
};

class Scanimage : public ::testing::Test {
protected:
    void SetUp() override {
        std::system(("mkdir -p " + dir_.File("conf") + " " + dir_.File("home") + " " + dir_.File("tmp")).c_str());
        mkdir(dir_.File("run").c_str(), 0700);  // the user's runtime folder: the backend's settings and locks
        std::ofstream(dir_.File("conf/dll.conf")) << "trevolux\n";
        std::ofstream(dir_.File("conf/trevolux.conf")) << kConf;
        std::filesystem::copy_file(SourceDir() + "/samples/chart.png", dir_.File("chart.png"));
        // A page of 21 inches at 100 dpi, with a blank in its name: a band
        // every inch, so that rows differ down the page.
        QImage tall(413, 2100, QImage::Format_Grayscale8);
        for (int y = 0; y < tall.height(); ++y)
            std::memset(tall.scanLine(y), (y / 100) % 2 ? 40 : 220, static_cast<size_t>(tall.width()));
        tall.setDotsPerMeterX(3937);
        tall.setDotsPerMeterY(3937);
        tall.save(QString::fromStdString(dir_.File("tall page.png")));
    }

    // The environment every front end and helper here runs in.
    std::string Env() const {
        std::string env = "SANE_CONFIG_DIR=" + dir_.File("conf") + " LD_LIBRARY_PATH=" + BuildDir() + "/lib" +
                          " XDG_CONFIG_HOME=" + dir_.File("home") + " TMPDIR=" + dir_.File("tmp") +
                          " XDG_RUNTIME_DIR=" + dir_.File("run") + " SANE_DEBUG_TREVOLUX=3";
        // A sanitized backend in an unsanitized scanimage: the runtime goes first.
        if (*TREVOLUX_TEST_ASAN_RUNTIME) env += std::string(" LD_PRELOAD=") + TREVOLUX_TEST_ASAN_RUNTIME;
        return env;
    }

    std::string Command(const std::string& args, const std::string& out) const {
        return "cd " + dir_.path + " && env " + Env() + " scanimage " + args + (out.empty() ? "" : " >" + out) +
               " 2>&1";
    }

    // twacquire's own native scan to `file` in a fresh Windows directory
    // `windir`, holding `settings` (extra keys of Trevolux.Set) when given.
    std::string Reference(const std::string& args, const std::string& file, const std::string& windir,
                          const std::string& settings = "") const {
        std::system(("mkdir -p " + dir_.File(windir)).c_str());
        if (!settings.empty()) std::ofstream(dir_.File(windir + "/Trevolux.Set")) << settings;
        return "cd " + dir_.path + " && TREVOLUX_WINDIR=" + dir_.File(windir) + " QT_QPA_PLATFORM=offscreen " +
               BuildDir() + "/bin/twacquire --xfer native --page chart.png --out " + file + " " + args + " 2>&1";
    }

    // Runs the commands at once and waits for all.
    std::vector<Outcome> RunAll(const std::vector<std::string>& commands) const {
        std::vector<FILE*> pipes;
        for (const std::string& c : commands) pipes.push_back(popen(c.c_str(), "r"));
        std::vector<Outcome> runs(commands.size());
        for (size_t i = 0; i < pipes.size(); ++i) {
            if (!pipes[i]) continue;
            char buffer[512];
            while (std::fgets(buffer, sizeof buffer, pipes[i])) runs[i].output += buffer;
            const int status = pclose(pipes[i]);
            runs[i].status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        return runs;
    }

    Outcome RunOne(const std::string& command) const { return RunAll({command})[0]; }

    QImage Load(const std::string& file) const { return QImage(QString::fromStdString(dir_.File(file))); }

    TempDir dir_;
};

// Pixels that differ, whatever format each file chose for the same picture;
// -1 when a file is missing or the sizes differ.
long Differing(const QImage& got, const QImage& want) {
    if (got.isNull() || want.isNull() || got.size() != want.size()) return -1;
    const QImage a = got.convertToFormat(QImage::Format_RGB888), b = want.convertToFormat(QImage::Format_RGB888);
    long differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            differing += std::memcmp(a.constScanLine(y) + 3 * x, b.constScanLine(y) + 3 * x, 3) != 0;
    return differing;
}

// Not a blank picture: the chart's marks are there, and its rows differ (so
// a lost or misplaced row would show in the comparisons).
void ExpectSomethingScanned(const QImage& image, const std::string& what) {
    const QImage g = image.convertToFormat(QImage::Format_Grayscale8);
    int low = 255, high = 0, changes = 0;
    for (int y = 0; y < g.height(); ++y) {
        for (int x = 0; x < g.width(); ++x) low = std::min<int>(low, g.constScanLine(y)[x]), high = std::max<int>(high, g.constScanLine(y)[x]);
        changes += y > 0 && std::memcmp(g.constScanLine(y), g.constScanLine(y - 1), static_cast<size_t>(g.width())) != 0;
    }
    EXPECT_LT(low, 100) << what;
    EXPECT_GT(high, 200) << what;
    EXPECT_GE(changes, 4) << what << ": the rows hardly change down the page";
}

struct ModeCase {
    const char* sane;      // scanimage's arguments for the mode
    const char* twacquire; // the same for twacquire
};

}  // namespace

class ScanimageModes : public Scanimage {
protected:
    // Every mode of a model at 200 dpi over a short length, by two cards at
    // once (PNM and TIFF: scanimage writes those for an image whose length is
    // known only at its end) beside twacquire's reference.
    void ScanEveryMode(const std::string& model, const std::string& cardA, const std::string& cardB,
                       const std::vector<ModeCase>& modes) {
        int k = 0;
        for (const ModeCase& m : modes) {
            SCOPED_TRACE(model + " " + m.sane);
            const std::string n = std::to_string(++k);
            const std::string common = std::string(m.sane) + " --resolution 200 -y " + kChartLengthMm;
            const std::vector<Outcome> runs = RunAll({
                Command("-d trevolux:" + cardA + " " + common + " --format=pnm -o s" + n + ".pnm", ""),
                Command("-d trevolux:" + cardB + " " + common + " --format=tiff -o s" + n + ".tiff", ""),
                Reference("--model " + model + " " + m.twacquire + " --dpi 200 --length " + kChartLengthIn, "r" + n + ".png",
                          "win" + n),
            });
            for (const Outcome& r : runs) ASSERT_EQ(r.status, 0) << r.output;
            const QImage want = Load("r" + n + ".png");
            ExpectSomethingScanned(want, "twacquire");
            EXPECT_EQ(Differing(Load("s" + n + ".pnm"), want), 0) << "PNM";
            EXPECT_EQ(Differing(Load("s" + n + ".tiff"), want), 0) << "TIFF";
        }
    }
};

TEST_F(ScanimageModes, Gray800EveryMode) {
    ScanEveryMode("gray800", "100", "140",
                  {{"--mode Gray", "--mode gray"},
                   {"--mode Halftone --halftone-pattern Mesh", "--mode mesh"},
                   {"--mode Halftone --halftone-pattern Bayer", "--mode bayer"},
                   {"--mode Lineart", "--mode lineart"}});
}

TEST_F(ScanimageModes, Color800EveryMode) {
    ScanEveryMode("color800", "200", "240",
                  {{"--mode Color", "--mode color"},
                   {"--mode Gray", "--mode gray"},
                   {"--mode Halftone --halftone-pattern Spiral", "--mode spiral"},
                   {"--mode Lineart", "--mode lineart"}});
}

TEST_F(ScanimageModes, Color400EveryMode) {
    ScanEveryMode("color400", "280", "2c0",
                  {{"--mode Color", "--mode color"},
                   {"--mode Gray", "--mode gray"},
                   {"--mode Halftone --halftone-pattern User", "--mode user"},
                   {"--mode Lineart", "--mode lineart"},
                   {"'--mode=OCR Gray'", "--mode ocr-gray"},
                   {"'--mode=OCR Lineart'", "--mode ocr-lineart"}});
}

TEST_F(Scanimage, ListsOneDevicePerCard) {
    const Outcome r = RunOne(Command("-L", ""));
    ASSERT_EQ(r.status, 0) << r.output;
    for (const char* line : {"device `trevolux:100' is a Trevolux Gray 800 handheld scanner",
                             "device `trevolux:200' is a Trevolux Colour 800 handheld scanner",
                             "device `trevolux:280' is a Trevolux Colour 400 handheld scanner"})
        EXPECT_NE(r.output.find(line), std::string::npos) << r.output;
    size_t devices = 0;
    for (size_t at = r.output.find("device `trevolux:"); at != std::string::npos;
         at = r.output.find("device `trevolux:", at + 1))
        ++devices;
    EXPECT_EQ(devices, 7u) << r.output;
}

TEST_F(Scanimage, ListsEachModelsOptions) {
    struct Case {
        const char* card;
        const char* modes;
    } cases[] = {
        {"100", "--mode Gray|Halftone|Lineart [Gray]"},
        {"200", "--mode Color|Gray|Halftone|Lineart [Gray]"},
        {"280", "--mode Color|Gray|Halftone|Lineart|OCR Gray|OCR Lineart [Gray]"},
    };
    for (const Case& c : cases) {
        const Outcome r = RunOne(Command(std::string("-d trevolux:") + c.card + " -A", ""));
        ASSERT_EQ(r.status, 0) << r.output;
        for (const char* line :
             {c.modes, "--halftone-pattern Mesh|Spiral|Bayer|User [inactive]",
              "--resolution 100|200|300|400|500|600|700|800dpi [200]",
              "--x-resolution 100|200|300|400|500|600|700|800dpi [200] [advanced]",
              "-l 0..104.902mm [0]", "-x 0..104.902mm [104.902]", "-y 0.253998..508mm [50.8]",
              "-t 0..507.746mm [0]", "--preview[=(yes|no)] [no]",
              "--brightness -127..127 (in steps of 1) [0]", "--timeout 0..120 (in steps of 1) [1] [advanced]", "--analog-gamma 0.00999451..10 [1]",
              "Simulated machine:", "--page <string> [chart.png] [advanced]", "--hand-speed 0.0499878..50 [2] [advanced]"})
            EXPECT_NE(r.output.find(line), std::string::npos) << c.card << ": " << line << "\n" << r.output;
    }
    // In a bit mode the pattern is active and gamma is not; the OCR modes stop at 400 dpi.
    Outcome r = RunOne(Command("-d trevolux:280 --mode Halftone -A", ""));
    EXPECT_NE(r.output.find("--halftone-pattern Mesh|Spiral|Bayer|User [Mesh]"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("--analog-gamma 0.00999451..10 [inactive]"), std::string::npos) << r.output;
    r = RunOne(Command("-d trevolux:280 --resolution 800 '--mode=OCR Gray' -A", ""));
    EXPECT_NE(r.output.find("--resolution 100|200|300|400dpi [400]"), std::string::npos) << r.output;
}

// The crop frame, brightness, gamma and separate resolutions: the backend
// passes them to its helper as options, while the reference here gets the
// source's own keys in its settings file (and keeps that frame). Both roads
// must give the same picture.
TEST_F(Scanimage, FrameBrightnessGammaAndResolutionsAsTheSourceHasThem) {
    struct Case {
        const char* sane;
        const char* twacquire;
        const char* settings;
    } cases[] = {
        // 0.5 in to 2.5 in across at 300 dpi: 600 pixels.
        {"-d trevolux:200 --mode Color --resolution 300 -l 12.7 -x 50.8", "--model color800 --mode color --dpi 300 --keep-frame",
         "[Trevolux.Ds]\nLeft=50\nRight=250\nWidth=200\n"},
        // -x is the width: 10 to 70 mm, 0.39 to 2.76 in, snapped to 0.32 to 2.56 in.
        {"-d trevolux:100 --mode Lineart --resolution 200 -l 10 -x 60 --brightness 40",
         "--model gray800 --mode lineart --dpi 200 --keep-frame",
         "[Trevolux.Ds]\nLeft=32\nRight=256\nWidth=224\nEnable Brightness=1\n[Gray800Scanner]\nLineArtBrightness=40\n"},
        {"-d trevolux:280 --mode Gray --resolution 200 --analog-gamma 2.2 --brightness -30",
         "--model color400 --mode gray --dpi 200",
         "[Trevolux.Ds]\nEnable Gamma=1\nGamma=220\nEnable Brightness=1\n[Color400Scanner]\nGrayBrightness=-30\n"},
        // 300 across, 100 down.
        {"-d trevolux:140 --mode Gray --x-resolution 300 --y-resolution 100", "--model gray800 --mode gray",
         "[Trevolux.Ds]\nX-Resolution=300\nY-Resolution=100\nSynchronizom=0\n"},
        // The third case without gamma and brightness, which must change the picture.
        {"-d trevolux:2c0 --mode Gray --resolution 200", "--model color400 --mode gray --dpi 200", ""},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sane);
        const std::string n = std::to_string(++k);
        const std::vector<Outcome> runs =
            RunAll({Command(std::string(c.sane) + " -y " + kChartLengthMm + " --format=tiff -o f" + n + ".tiff", ""),
                    Reference(std::string(c.twacquire) + " --length " + kChartLengthIn, "g" + n + ".png", "fwin" + n, c.settings)});
        for (const Outcome& r : runs) ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(Differing(Load("f" + n + ".tiff"), Load("g" + n + ".png")), 0);
    }
    EXPECT_EQ(Load("f1.tiff").width(), 600);
    EXPECT_EQ(Load("f2.tiff").width(), 448);
    EXPECT_EQ(Load("f4.tiff").width(), 1239);
    EXPECT_EQ(Load("f4.tiff").height(), 121);
    EXPECT_GT(Differing(Load("f3.tiff"), Load("f5.tiff")), 1000);
}

TEST_F(Scanimage, ItsOwnThoroughTestPasses) {
    const Outcome r = RunOne(Command("-d trevolux:100 -T --resolution 100 -y 2.54", ""));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("FAILED"), std::string::npos) << r.output;
}

TEST_F(Scanimage, BatchOfThreePages) {
    const std::vector<Outcome> runs = RunAll({
        Command(std::string("-d trevolux:200 --mode Color --resolution 100 -y ") + kChartLengthMm +
                    " --batch=page%d.pnm --batch-count=3",
                ""),
        Reference(std::string("--model color800 --mode color --dpi 100 --length ") + kChartLengthIn, "ref.png", "bwin"),
    });
    for (const Outcome& r : runs) ASSERT_EQ(r.status, 0) << r.output;
    ExpectSomethingScanned(Load("ref.png"), "twacquire");
    EXPECT_NE(runs[0].output.find("Batch terminated, 3 pages scanned"), std::string::npos) << runs[0].output;
    for (const char* page : {"page1.pnm", "page2.pnm", "page3.pnm"})
        EXPECT_EQ(Differing(Load(page), Load("ref.png")), 0) << page;
    EXPECT_TRUE(Load("page4.pnm").isNull());
}

// The helpers of this test's backend, found by their Windows directory
// (under the settings folder in `run`).
std::vector<pid_t> HelpersOf(const std::string& home) {
    std::vector<pid_t> found;
    DIR* proc = opendir("/proc");
    if (!proc) return found;
    for (dirent* e; (e = readdir(proc));) {
        const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
        if (pid <= 0) continue;
        std::ifstream environ("/proc/" + std::string(e->d_name) + "/environ");
        std::stringstream text;
        text << environ.rdbuf();
        if (text.str().find("TREVOLUX_WINDIR=" + home + "/trevolux-sane/") != std::string::npos) found.push_back(pid);
    }
    closedir(proc);
    return found;
}

// scanimage on a 20-second scan into `out`, started in `folder` with the
// environment `env` and left running 1.5 s into it; `helpers` are its helper
// processes by then (found under `folder`/run).
pid_t StartLongScan(const std::string& env, const std::string& folder, const std::string& out,
                    std::vector<pid_t>* helpers) {
    const std::string command = "exec env " + env + " scanimage -d trevolux:100 --resolution 100 -y 254 " +
                                "--hand-speed 0.5 --format=pnm -o " + out;
    const pid_t scanimage = fork();
    if (scanimage == 0) {
        if (chdir(folder.c_str()) != 0) _exit(127);
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    if (scanimage < 0) return scanimage;
    for (int i = 0; i < 200 && helpers->empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        *helpers = HelpersOf(folder + "/run");
    }
    if (!helpers->empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // well into the scan
    return scanimage;
}

// Ctrl+C during a scan: scanimage cancels, the helper is gone at once, and
// nothing is left in the temporary folder or the backend's Windows directory.
TEST_F(Scanimage, InterruptDuringAScanLeavesNothingBehind) {
    std::vector<pid_t> helpers;
    const pid_t scanimage = StartLongScan(Env(), dir_.path, "out.pnm", &helpers);
    ASSERT_GT(scanimage, 0);
    ASSERT_EQ(helpers.size(), 1u) << "the helper did not start";
    ASSERT_EQ(kill(scanimage, SIGINT), 0);
    const auto start = std::chrono::steady_clock::now();
    int status = 0;
    pid_t ended = 0;
    while ((ended = waitpid(scanimage, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (ended == 0) {
        kill(scanimage, SIGKILL);
        waitpid(scanimage, &status, 0);
        FAIL() << "scanimage did not end after SIGINT";
    }
    EXPECT_TRUE(HelpersOf(dir_.File("run")).empty());
    EXPECT_NE(kill(helpers[0], 0), 0) << "the helper still exists (not reaped)";
    EXPECT_TRUE(FilesIn(dir_.File("tmp")).empty());
    // The scan's private Windows directory is gone; the card's lock file stays.
    EXPECT_EQ(FilesIn(dir_.File("run/trevolux-sane")), (std::vector<std::string>{"card-100.lock"}));
}

// The path of a library this process has loaded whose name holds `name`.
std::string LoadedLibrary(const char* name) {
    struct Search {
        const char* name;
        std::string path;
    } search{name, ""};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            if (info->dlpi_name && std::strstr(info->dlpi_name, s->name)) s->path = info->dlpi_name;
            return s->path.empty() ? 0 : 1;
        },
        &search);
    return search.path;
}

// The built backend and helper load their libraries from their own folders
// and the system's, never from the folder they are started in: a foreign
// library named as one they need (here the maths library, named as the C++
// library) lies in the front end's folder, and both still scan.
TEST_F(Scanimage, LibrariesInTheFolderItRunsInAreNotLoaded) {
    const std::string decoy = LoadedLibrary("libm.so");
    ASSERT_FALSE(decoy.empty());
    std::filesystem::copy_file(decoy, dir_.File("libstdc++.so.6"));
    const Outcome scan =
        RunOne(Command("-d trevolux:100 -y " + std::string(kChartLengthMm) + " --format=pnm -o s.pnm", ""));
    EXPECT_EQ(scan.status, 0) << scan.output;
    ExpectSomethingScanned(Load("s.pnm"), "scanimage");
    const Outcome helper = RunOne(Reference("", "r.bmp", "win"));
    EXPECT_EQ(helper.status, 0) << helper.output;
    EXPECT_FALSE(Load("r.bmp").isNull()) << helper.output;
}

// cmake --install puts the backend, its configuration and the dll entry into
// the prefix. The backend reads the configuration beside its real place
// (the system's SANE loads it through a link in its own folder), so that a
// moved prefix still works.
TEST_F(Scanimage, InstalledBackendReadsTheConfigurationBesideItself) {
    const std::string prefix = dir_.File("prefix");
    const Outcome install = RunOne("cmake --install " + BuildDir() + " --prefix " + prefix + " 2>&1");
    ASSERT_EQ(install.status, 0) << install.output;
    for (const char* file : {"lib/sane/libsane-trevolux.so.1", "etc/sane.d/trevolux.conf", "etc/sane.d/dll.d/trevolux",
                             "bin/twacquire"})
        EXPECT_EQ(access((prefix + "/" + file).c_str(), R_OK), 0) << file;
    std::ofstream(prefix + "/etc/sane.d/trevolux.conf") << "# the installed card\n2c0 10 color400\n";
    const std::string moved = dir_.File("moved");
    ASSERT_EQ(rename(prefix.c_str(), moved.c_str()), 0);
    // The dll backend's own folders: its list, and a link to the backend.
    std::system(("mkdir -p " + dir_.File("system/lib") + " " + dir_.File("system/conf")).c_str());
    std::ofstream(dir_.File("system/conf/dll.conf")) << "trevolux\n";
    ASSERT_EQ(symlink((moved + "/lib/sane/libsane-trevolux.so.1").c_str(),
                      dir_.File("system/lib/libsane-trevolux.so.1").c_str()), 0);
    std::string env = "SANE_CONFIG_DIR=" + dir_.File("system/conf") + ": LD_LIBRARY_PATH=" + dir_.File("system/lib") +
                      " XDG_RUNTIME_DIR=" + dir_.File("run");
    if (*TREVOLUX_TEST_ASAN_RUNTIME) env += std::string(" LD_PRELOAD=") + TREVOLUX_TEST_ASAN_RUNTIME;
    const Outcome list = RunOne("env " + env + " scanimage -L 2>&1");
    ASSERT_EQ(list.status, 0) << list.output;
    EXPECT_NE(list.output.find("device `trevolux:2c0' is a Trevolux Colour 400 handheld scanner"), std::string::npos)
        << list.output;
    // And it scans: the helper is found beside the moved backend too.
    const Outcome scan = RunOne("cd " + dir_.path + " && env " + env + " scanimage -d trevolux:2c0 --resolution 100 -y 5" +
                                " --format=pnm -o installed.pnm 2>&1");
    ASSERT_EQ(scan.status, 0) << scan.output;
    EXPECT_EQ(Load("installed.pnm").height(), 20);  // 5 mm: 0.20 in
}

// The longest br-y on a page shorter than it (the test chart, 6 in): the
// hand leaves the page, the scan ends by itself a time-out later with the
// page's rows, and the picture is twacquire's native one of that length.
TEST_F(Scanimage, TheLongestScanEndsWithThePage) {
    const auto start = std::chrono::steady_clock::now();
    const std::vector<Outcome> runs = RunAll({
        Command("-d trevolux:100 --resolution 100 -y 508 --format=pnm -o long.pnm", ""),
        Reference("--model gray800 --mode gray --dpi 100 --length 6", "six.png", "lwin"),
    });
    for (const Outcome& r : runs) ASSERT_EQ(r.status, 0) << r.output;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const QImage got = Load("long.pnm");
    EXPECT_EQ(got.height(), 600);
    EXPECT_EQ(Differing(got, Load("six.png")), 0);
    EXPECT_NE(runs[0].output.find("600 rows (the hand stopped before the length)"), std::string::npos) << runs[0].output;
    // 3 s of hand and 1 s of settling, a time-out of 1 s on a 1-s tick: far from the old minute.
    EXPECT_LT(seconds, 15.0);
}

// Four scanimage runs on one card at once, each with its own resolution:
// each gets its own picture or "Device busy", never one with another's settings.
TEST_F(Scanimage, FourRunsOnOneCardNeverMixTheirSettings) {
    const int dpis[] = {100, 200, 300, 400};
    std::vector<std::string> commands;
    for (int dpi : dpis)
        commands.push_back(Command("-d trevolux:140 --resolution " + std::to_string(dpi) + " -y " + kChartLengthMm +
                                       " --format=pnm -o four" + std::to_string(dpi) + ".pnm",
                                   ""));
    for (int dpi : dpis)
        commands.push_back(Reference("--model gray800 --mode gray --dpi " + std::to_string(dpi) + " --length " +
                                         kChartLengthIn,
                                     "fourref" + std::to_string(dpi) + ".png", "fwin" + std::to_string(dpi)));
    const std::vector<Outcome> runs = RunAll(commands);
    int scanned = 0, busy = 0;
    for (int i = 0; i < 4; ++i) {
        const std::string dpi = std::to_string(dpis[i]);
        SCOPED_TRACE(dpi + " dpi");
        ASSERT_EQ(runs[4 + i].status, 0) << runs[4 + i].output;
        if (runs[i].status == 0) {
            ++scanned;
            EXPECT_EQ(Differing(Load("four" + dpi + ".pnm"), Load("fourref" + dpi + ".png")), 0);
        } else {
            ++busy;
            EXPECT_NE(runs[i].output.find("Device busy"), std::string::npos) << runs[i].output;
        }
    }
    EXPECT_GE(scanned, 1);
    EXPECT_EQ(scanned + busy, 4);
}

// A C front end on libsane times the rows of a 20-inch scan at 2 in/s (a
// 21-inch page): they come while the hand moves, each tenth about a second
// after the one before, the first within a second of the settle second's end;
// a cancel from another thread ends a waiting read (blocking or not) at once.
TEST_F(Scanimage, RowsComeWhileTheHandMovesAndACancelEndsAWaitingRead) {
    const Outcome r = RunOne("cd " + dir_.path + " && env " + Env() + " " + BuildDir() +
                             "/bin/sane_stream_client trevolux:300 2000 2>&1");
    ASSERT_EQ(r.status, 0) << r.output;
    std::map<int, double> at;  // percent of the rows: seconds after sane_start
    double ready = -1, first = -1, eof = -1, blocking = -1, nonBlocking = -1;
    long rows = -1;
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);) {
        int percent = 0;
        double t = 0;
        char status[64] = "";
        if (std::sscanf(line.c_str(), "rows %d %lf", &percent, &t) == 2) at[percent] = t;
        std::sscanf(line.c_str(), "[trevolux] helper ready at %lf", &ready);
        std::sscanf(line.c_str(), "first %lf", &first);
        std::sscanf(line.c_str(), "eof %lf %ld", &eof, &rows);
        if (std::sscanf(line.c_str(), "cancel blocking %lf %63[^\n]", &t, status) == 2 &&
            std::string(status) == "Operation was canceled")
            blocking = t;
        if (std::sscanf(line.c_str(), "cancel non-blocking %lf %63[^\n]", &t, status) == 2 &&
            std::string(status) == "Operation was canceled")
            nonBlocking = t;
    }
    EXPECT_EQ(rows, 2000) << r.output;
    ASSERT_EQ(at.size(), 10u) << r.output;
    ASSERT_GE(ready, 0) << r.output;
    // The card starts when the helper is ready; its first second settles.
    EXPECT_LE(first - (ready + 1.0), 1.0) << r.output;
    for (const auto& [percent, t] : at)
        EXPECT_NEAR(t - first, percent / 10.0, 0.5) << percent << "%\n" << r.output;  // 200 rows a second
    EXPECT_LT(eof - at[100], 3.0) << r.output;
    EXPECT_GE(blocking, 0) << r.output;
    EXPECT_LT(blocking, 0.5) << r.output;
    EXPECT_GE(nonBlocking, 0) << r.output;
    EXPECT_LT(nonBlocking, 0.5) << r.output;
    // 0.39 in at 100 dpi, though the thread that started the scan had ended.
    EXPECT_NE(r.output.find("thread-start 39 End of file reached"), std::string::npos) << r.output;
}

// The front end killed outright mid-scan (no cancel): its helper sees its
// standard input end and is gone at once, not at the end of the scan.
TEST_F(Scanimage, TheHelperDiesWithTheFrontEnd) {
    std::vector<pid_t> helpers;
    const pid_t scanimage = StartLongScan(Env(), dir_.path, "killed.pnm", &helpers);
    ASSERT_GT(scanimage, 0);
    ASSERT_EQ(helpers.size(), 1u) << "the helper did not start";
    ASSERT_EQ(kill(scanimage, SIGKILL), 0);
    waitpid(scanimage, nullptr, 0);
    const auto start = std::chrono::steady_clock::now();
    while (!HelpersOf(dir_.File("run")).empty() && std::chrono::steady_clock::now() - start < std::chrono::seconds(5))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(HelpersOf(dir_.File("run")).empty());
    EXPECT_LT(seconds, 1.0);
}
