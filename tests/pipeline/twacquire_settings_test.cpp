// twacquire's setting options as a user meets them: each option seen in the
// image the scan writes and in the settings file it leaves, values outside
// the dialog's ranges refused, and runs independent of each other.
#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "devices/test_chart.h"
#include "tests/common/fixtures.h"
#include "tests/pipeline/twacquire_run.h"

namespace {

namespace chart = dev::chart;

// The settings file as key=value per section ("Section/Key").
std::map<std::string, std::string> SettingsFile(const TempDir& dir) {
    std::map<std::string, std::string> keys;
    std::ifstream in(dir.File("win/Trevolux.Set"));
    std::string line, section;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > 2 && line.front() == '[') section = line.substr(1, line.size() - 2);
        else if (const size_t eq = line.find('='); eq != std::string::npos)
            keys[section + "/" + line.substr(0, eq)] = line.substr(eq + 1);
    }
    return keys;
}

void Seed(const TempDir& dir, const std::string& text) {
    std::system(("mkdir -p " + dir.File("win")).c_str());
    std::ofstream(dir.File("win/Trevolux.Set")) << text;
}

// Mean gray of the chart's ramp step 8 (value 136) in an image at `dpi`
// whose frame starts `left` inches into the strip.
double RampStep8(const QImage& image, int dpi, double left = 0) {
    const double x0 = chart::kRamp.x + 8 * 0.25 + 0.05 - left, y0 = chart::kRamp.y + 0.1;
    double sum = 0;
    int n = 0;
    for (int y = static_cast<int>(y0 * dpi); y < static_cast<int>((y0 + 0.3) * dpi); ++y)
        for (int x = static_cast<int>(x0 * dpi); x < static_cast<int>((x0 + 0.15) * dpi); ++x, ++n)
            sum += qGray(image.pixel(x, y));
    return n ? sum / n : -1;
}

struct OptionCase {
    const char* args;     // besides --xfer native --out s.png --length 1 --dpi 100 (unless given)
    const char* seed;     // the settings file before the run ("" for none)
    int width, height, depth;
    const char* keys;     // "Section/Key=value;..." the file holds afterwards
    double toneAbove;     // the ramp patch is at least this much lighter than unchanged (0: not checked)
    const char* said;     // a line the run prints ("" for none)
};

TEST(TwacquireSettings, EachOptionReachesTheImageAndTheFile) {
    const OptionCase cases[] = {
        {"", "", 413, 100, 8,
         "Trevolux.Ds/Left=0;Trevolux.Ds/Right=413;Trevolux.Ds/Width=413;Trevolux.Ds/Height=100;"
         "Trevolux.Ds/X-Resolution=100",
         0, ""},
        {"--brightness 40", "", 413, 100, 8, "Trevolux.Ds/Enable Brightness=1;Gray800Scanner/GrayBrightness=40", 25,
         ""},
        {"--brightness off", "[Trevolux.Ds]\nEnable Brightness=1\n[Gray800Scanner]\nGrayBrightness=60\n", 413, 100, 8,
         "Trevolux.Ds/Enable Brightness=0;Gray800Scanner/GrayBrightness=60", 0, ""},
        {"--gamma 2", "", 413, 100, 8, "Trevolux.Ds/Enable Gamma=1;Trevolux.Ds/Gamma=200", 30, ""},
        {"--frame 1:3", "", 200, 100, 8, "Trevolux.Ds/Left=100;Trevolux.Ds/Right=300;Trevolux.Ds/Width=200", 0, ""},
        {"--cm --frame 2.54:7.62 --length 2.54", "", 200, 100, 8,
         "Trevolux.Ds/UseInch=0;Trevolux.Ds/Left=100;Trevolux.Ds/Right=300;Trevolux.Ds/Width=508;Trevolux.Ds/Height=254",
         0, ""},
        {"--keep-frame", "[Trevolux.Ds]\nLeft=100\nWidth=150\n", 150, 100, 8,
         "Trevolux.Ds/Left=100;Trevolux.Ds/Right=250;Trevolux.Ds/Width=150", 0, ""},
        {"--xdpi 200 --ydpi 100", "", 826, 100, 8,
         "Trevolux.Ds/X-Resolution=200;Trevolux.Ds/Y-Resolution=100;Trevolux.Ds/Synchronizom=0", 0, ""},
        // A bit mode snaps the frame for this scan only, and says so.
        {"--mode lineart", "", 384, 100, 1, "Trevolux.Ds/Left=0;Trevolux.Ds/Right=413;Gray800Scanner/Mode=6", 0,
         "frame 0.00 to 3.84 in for this scan: in lineart the edges snap to multiples of 0.32 in"},
        {"--interpolation linear", "[Trevolux.Ds]\nInterpolation=1\n", 413, 100, 8, "Trevolux.Ds/Interpolation=0", 0, ""},
    };
    double unchanged = -1;
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(c.args);
        TempDir dir;
        if (*c.seed) Seed(dir, c.seed);
        std::string args = std::string(c.args) + " --xfer native --out s.png";
        if (std::string(c.args).find("--length") == std::string::npos) args += " --length 1";
        if (std::string(c.args).find("dpi") == std::string::npos) args += " --dpi 100";
        const Outcome r = Twacquire(dir, args);
        ASSERT_EQ(r.status, 0) << r.output;
        if (*c.said) {
            EXPECT_NE(r.output.find(c.said), std::string::npos) << r.output;
        }
        const QImage image(QString::fromStdString(dir.File("s.png")));
        ASSERT_FALSE(image.isNull()) << r.output;
        EXPECT_EQ(image.width(), c.width);
        EXPECT_EQ(image.height(), c.height);
        EXPECT_EQ(image.depth() == 1 ? 1 : 8, c.depth);

        const auto file = SettingsFile(dir);
        std::istringstream expected(c.keys);
        for (std::string pair; std::getline(expected, pair, ';');) {
            const size_t eq = pair.find('=');
            const auto it = file.find(pair.substr(0, eq));
            ASSERT_NE(it, file.end()) << pair;
            EXPECT_EQ(it->second, pair.substr(eq + 1)) << pair;
        }

        if (c.depth == 8 && c.width == 413) {
            const double tone = RampStep8(image, 100);
            if (unchanged < 0) unchanged = tone;
            if (c.toneAbove > 0) EXPECT_GT(tone, unchanged + c.toneAbove) << "unchanged " << unchanged;
            else EXPECT_NEAR(tone, unchanged, 6);
        }
        if (std::string(c.args) == "--frame 1:3") {
            // The frame's columns: the chart's tick at 2 in is column 100; none at 1.5 in.
            const int tickRow = static_cast<int>((chart::kTickTop + 0.1) * 100);
            EXPECT_LT(qGray(image.pixel(101, tickRow)), 80);
            EXPECT_GT(qGray(image.pixel(50, tickRow)), 180);
        }
    }
}

TEST(TwacquireSettings, ValuesOutsideTheDialogsRangesAreRefused) {
    const std::pair<const char*, const char*> cases[] = {
        {"--frame 3:1", "--frame wants LEFT:RIGHT with 0 <= LEFT < RIGHT <= 4.13 (inches)"},
        {"--frame 0:4.2", "--frame wants LEFT:RIGHT with 0 <= LEFT < RIGHT <= 4.13 (inches)"},
        {"--frame 0:11 --cm", "--frame wants LEFT:RIGHT with 0 <= LEFT < RIGHT <= 10.49 (cm)"},
        {"--frame one:two", "--frame wants LEFT:RIGHT"},
        {"--mode lineart --frame 0.1:0.2", "is empty in lineart: its edges snap to multiples of 0.32 in"},
        {"--frame 1:2 --keep-frame", "--frame and --keep-frame exclude each other"},
        {"--cm --inch", "--cm and --inch exclude each other"},
        {"--brightness 128", "--brightness wants a whole number from -128 to 127, or off"},
        {"--brightness 1.5", "--brightness wants a whole number from -128 to 127, or off"},
        {"--gamma 10.01", "--gamma wants 0.01 to 10.00, or off"},
        {"--gamma 0.001", "--gamma wants 0.01 to 10.00, or off"},
        {"--xdpi 250", "--xdpi wants 100, 200, ... or 800"},
        {"--ydpi 900", "--ydpi wants 100, 200, ... or 800"},
        {"--model color400 --mode ocr-gray --xdpi 800", "--xdpi: the OCR modes of the color400 scanner go up to 400 dpi"},
        {"--length 21", "--length wants 0.01 to 20 inches"},
        {"--length 51 --cm", "--length wants 0.02 to 50.8 cm"},
        {"--interpolation intelligent", "the source offers only linear"},
    };
    for (const auto& [args, said] : cases) {
        SCOPED_TRACE(args);
        TempDir dir;
        const Outcome r = Twacquire(dir, args);
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find(said), std::string::npos) << r.output;
        EXPECT_TRUE(SettingsFile(dir).empty());  // nothing written, nothing scanned
    }
}

// Each run scans what its own options say: a bit mode's snap does not carry
// over to the next run, which gets the whole 4.13-inch strip again.
TEST(TwacquireSettings, RunsInOneWindowsDirectoryAreIndependent) {
    TempDir dir;
    const Outcome bayer = Twacquire(dir, "--mode bayer --dpi 200 --length 0.5 --out b.tif");
    ASSERT_EQ(bayer.status, 0) << bayer.output;
    EXPECT_NE(bayer.output.find("wrote b.tif: 768 x 100 pixels"), std::string::npos) << bayer.output;
    const Outcome gray = Twacquire(dir, "--mode gray --dpi 200 --length 0.5 --out g.tif");
    ASSERT_EQ(gray.status, 0) << gray.output;
    EXPECT_NE(gray.output.find("wrote g.tif: 826 x 100 pixels"), std::string::npos) << gray.output;
}

// --show-settings prints what a scan would use and leaves the file alone.
TEST(TwacquireSettings, ShowSettingsPrintsWithoutScanningOrWriting) {
    TempDir dir;
    Seed(dir, "[Trevolux.Ds]\nTimeOut=7\nUseInch=1\n");
    const Outcome r = Twacquire(dir, "--show-settings --mode lineart --dpi 300 --frame 0.5:3.5 --brightness -20 --out x.tif");
    ASSERT_EQ(r.status, 0) << r.output;
    for (const char* line : {"Mode:           lineart", "Resolution:     300 x 300 dpi",
                             "Frame:          0.32 to 3.20 in, 2.88 in wide", "Brightness:     -20",
                             "Time-out:       7 s", "Image:          864 x 600 pixels, 1-bit black and white",
                             "Note:           frame 0.32 to 3.20 in for this scan"})
        EXPECT_NE(r.output.find(line), std::string::npos) << line << "\n" << r.output;
    const auto file = SettingsFile(dir);
    EXPECT_EQ(file.size(), 2u);  // as seeded
    std::ifstream none(dir.File("x.tif"));
    EXPECT_FALSE(none.good());
}

}  // namespace

namespace {

// A widening scan whose temporary file cannot be written: the reason names
// the source's temporary file, not the output the user asked for.
TEST(TwacquireFiles, TemporaryFileTroubleIsNotBlamedOnTheOutput) {
    TempDir dir;
    const Outcome r = Twacquire(dir, "--model color800 --mode lineart --dpi 600 --length 0.5 --out big600.tif");
    ASSERT_EQ(r.status, 0) << r.output;  // it works with a temporary folder
    const Outcome full = RunShell("cd " + dir.path + " && TMPDIR=" + dir.File("no-such-folder") + " TREVOLUX_WINDIR=" +
                                  dir.File("win") + " QT_QPA_PLATFORM=offscreen " + BuildDir() +
                                  "/bin/twacquire --model color800 --mode lineart --dpi 600 --length 0.5 --out big600.tif");
    EXPECT_EQ(full.status, 3) << full.output;
    EXPECT_NE(full.output.find("Could not write the temporary file"), std::string::npos) << full.output;
    EXPECT_NE(full.output.find("twacquire: the source's temporary file could not be written"), std::string::npos)
        << full.output;
    EXPECT_EQ(full.output.find("could not write big600.tif"), std::string::npos) << full.output;
}

}  // namespace

namespace {

// A hostile or damaged settings file: the scan takes every value within the
// dialogs' ranges (a resolution on the nearest step from 100 to 800 dpi), so
// no image of -1 or 0 dpi, or at a resolution the source does not offer, is
// reported as written.
TEST(TwacquireSettings, HostileSettingsFileScansWithinTheDialogsRanges) {
    const struct {
        const char* seed;
        const char* wrote;
    } cases[] = {
        {"[Trevolux.Ds]\nX-Resolution=-1\nY-Resolution=200\n", "wrote o.png: 413 x 40 pixels, 100 x 200 dpi"},
        {"[Trevolux.Ds]\nX-Resolution=0\nY-Resolution=0\n", "wrote o.png: 413 x 20 pixels, 100 x 100 dpi"},
        {"[Trevolux.Ds]\nX-Resolution=150\nY-Resolution=50\n", "wrote o.png: 826 x 20 pixels, 200 x 100 dpi"},
        {"[Trevolux.Ds]\nX-Resolution=32767\nY-Resolution=900\n", "wrote o.png: 3304 x 160 pixels, 800 x 800 dpi"},
        {"[Trevolux.Ds]\nX-Resolution=abc\nY-Resolution=-32768\nGamma=-4\nEnable Gamma=9\nWarmUp=-1\n"
         "[Gray800Scanner]\nMode=0\nGrayBrightness=999\n",
         "wrote o.png: 413 x 20 pixels, 100 x 100 dpi, 8-bit gray"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seed);
        TempDir dir;
        Seed(dir, c.seed);
        const Outcome r = Twacquire(dir, "--xfer native --out o.png --length 0.2 --speed 20");
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find(c.wrote), std::string::npos) << r.output;
    }
}

}  // namespace
