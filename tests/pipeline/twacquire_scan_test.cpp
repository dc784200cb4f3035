// twacquire scanning the test chart as a user runs it: in real time on the
// simulated card, each mechanism and format, read back by libtiff and QImage.
#include <sys/wait.h>
#include <tiffio.h>

#include <QImage>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/common/fixtures.h"
#include "tests/pipeline/twacquire_run.h"

namespace {

TEST(TwacquireScan, BareRunWritesTheChartAsTiff) {
    TempDir dir;
    Outcome r = Twacquire(dir, "");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("wrote scan.tif: 826 x 400 pixels, 200 x 200 dpi, 8-bit gray"), std::string::npos) << r.output;
    TIFFSetWarningHandler(nullptr);
    TIFF* tif = TIFFOpen(dir.File("scan.tif").c_str(), "r");
    ASSERT_NE(tif, nullptr);
    uint32_t w = 0, h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    EXPECT_EQ(w, 826u);
    EXPECT_EQ(h, 400u);
    std::vector<uint8_t> row(w);
    long dark = 0, light = 0;
    for (uint32_t y = 0; y < h; ++y) {
        ASSERT_EQ(TIFFReadScanline(tif, row.data(), y), 1);
        for (uint8_t v : row) dark += v < 60, light += v > 200;
    }
    TIFFClose(tif);
    EXPECT_GT(dark, 826L * 400 / 50);  // the chart's marks and ramp on white paper
    EXPECT_GT(light, 826L * 400 / 3);
}

// A page whose content varies only across (red, green and blue bands, then
// a gray ramp), so that every row of a scan must show the same thing however
// the hand's lines fell in real time.
constexpr double kRampStart = 1.5, kRampEnd = 4.25;
void WriteBandPage(const std::string& path) {
    QImage page(1700, 1200, QImage::Format_RGB888);  // 4.25 x 3 in at 400 dpi
    for (int x = 0; x < page.width(); ++x) {
        const double in = x / 400.0;
        QColor c = in < 0.5 ? QColor(255, 0, 0) : in < 1.0 ? QColor(0, 255, 0) : in < 1.5 ? QColor(0, 0, 255)
                 : QColor::fromRgb(0, 0, 0);
        if (in >= kRampStart) {
            const int v = static_cast<int>((in - kRampStart) / (kRampEnd - kRampStart) * 255);
            c = QColor(v, v, v);
        }
        for (int y = 0; y < page.height(); ++y) page.setPixelColor(x, y, c);
    }
    page.setDotsPerMeterX(15748);
    page.setDotsPerMeterY(15748);
    page.save(QString::fromStdString(path));
}

TEST(TwacquireScan, EveryMechanismAndFormat) {
    struct Case {
        const char* args;
        const char* file;
        int width, height, dpi;
        int kind;  // 3 colour, 1 gray, 0 one bit
        const char* said;
    } cases[] = {
        {"--xfer native --out n.png --model color800 --mode color --dpi 300 --length 1", "n.png", 1239, 300, 300, 3,
         "wrote n.png: 1239 x 300 pixels, 300 x 300 dpi, 24-bit colour"},
        {"--xfer memory --out m.png --model color400 --mode color --dpi 200 --length 1", "m.png", 826, 200, 200, 3,
         "wrote m.png: 826 x 200 pixels, 200 x 200 dpi, 24-bit colour"},
        {"--xfer memory --out g.bmp --model color400 --mode gray --dpi 300 --length 1", "g.bmp", 1239, 300, 300, 1,
         "wrote g.bmp: 1239 x 300 pixels, 300 x 300 dpi, 8-bit gray"},
        {"--xfer native --out t.tiff --length 0.5", "t.tiff", 826, 100, 200, 1,
         "wrote t.tiff: 826 x 100 pixels, 200 x 200 dpi, 8-bit gray"},
        // Line art snaps the frame to 3.84 in (multiples of 32 hundredths).
        {"--xfer file --out f.bmp --mode lineart --dpi 100 --length 1", "f.bmp", 384, 100, 100, 0,
         "wrote f.bmp: 384 x 100 pixels, 100 x 100 dpi, 1-bit black and white"},
        {"--xfer native --out l.png --mode lineart --dpi 200 --length 0.5", "l.png", 768, 100, 200, 0,
         "wrote l.png: 768 x 100 pixels, 200 x 200 dpi, 1-bit black and white"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        TempDir dir;
        WriteBandPage(dir.File("bands.png"));
        Outcome r = Twacquire(dir, std::string(c.args) + " --page bands.png");
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find(c.said), std::string::npos) << r.output;
        QImage image(QString::fromStdString(dir.File(c.file)));
        ASSERT_FALSE(image.isNull());
        ASSERT_EQ(image.width(), c.width);
        ASSERT_EQ(image.height(), c.height);
        EXPECT_EQ(image.allGray(), c.kind != 3);
        for (int y : {0, c.height / 2, c.height - 1}) {
            auto at = [&](double inches) { return image.pixel(static_cast<int>(inches * c.dpi), y); };
            if (c.kind == 3) {
                EXPECT_GT(qRed(at(0.25)), 200) << "row " << y;
                EXPECT_LT(qGreen(at(0.25)) + qBlue(at(0.25)), 80) << "row " << y;
                EXPECT_GT(qGreen(at(0.75)), 200) << "row " << y;
                EXPECT_LT(qRed(at(0.75)) + qBlue(at(0.75)), 80) << "row " << y;
                EXPECT_GT(qBlue(at(1.25)), 200) << "row " << y;
                EXPECT_LT(qRed(at(1.25)) + qGreen(at(1.25)), 80) << "row " << y;
            }
            for (double f : {0.1, 0.3, 0.5, 0.7, 0.85}) {
                const double x = kRampStart + f * (kRampEnd - kRampStart);
                if (x * 100 >= c.width * 100 / c.dpi || (c.kind == 0 && f == 0.5)) continue;  // outside, or at the threshold
                const int v = qGray(at(x));
                if (c.kind != 0) EXPECT_NEAR(v, f * 255, 16) << "ramp at " << x << " in, row " << y;
                else EXPECT_EQ(v, f < 0.5 ? 0 : 255) << "ramp at " << x << " in, row " << y;
            }
        }
    }
}

TEST(TwacquireScan, CountTakesSeveralImages) {
    TempDir dir;
    Outcome r = Twacquire(dir, "--xfer memory --count 2 --out s.png --length 0.5");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("wrote s-1.png"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("wrote s-2.png"), std::string::npos) << r.output;
    EXPECT_FALSE(QImage(QString::fromStdString(dir.File("s-2.png"))).isNull());
}

// --out -: the image on standard output as raw PNM by depth, the report on
// standard error, nothing else on standard output.
TEST(TwacquireScan, StandardOutputGetsPnm) {
    struct Case {
        const char* args;
        const char* magic;
        int width;
        QImage::Format format;
    } cases[] = {
        {"--xfer native --model color800 --mode color --dpi 100", "P6\n413 20\n255\n", 413, QImage::Format_RGB32},
        {"--xfer memory --mode gray --dpi 100", "P5\n413 20\n255\n", 413, QImage::Format_Grayscale8},
        {"--xfer native --mode lineart --dpi 100", "P4\n384 20\n", 384, QImage::Format_Mono},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        TempDir dir;
        Outcome r = Twacquire(dir, std::string(c.args) + " --length 0.2 --out - 2>err.txt >out.pnm; s=$?; cat err.txt; exit $s");
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find("wrote standard output: "), std::string::npos) << r.output;
        std::ifstream in(dir.File("out.pnm"), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes.rfind(c.magic, 0), 0u) << bytes.substr(0, 20);
        QImage image(QString::fromStdString(dir.File("out.pnm")));
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.width(), c.width);
        EXPECT_EQ(image.height(), 20);
        EXPECT_EQ(image.format(), c.format);
        // Nothing but the image: header plus exactly the rows.
        const size_t rowBytes = c.format == QImage::Format_Mono ? (c.width + 7) / 8 : c.format == QImage::Format_RGB32 ? 3 * c.width : c.width;
        EXPECT_EQ(bytes.size(), std::strlen(c.magic) + rowBytes * 20);
    }
}

// A page that ends before the scan length: no more lines, the time-out (set
// to one second in the settings file, or by --timeout) ends the scan, and
// one line says so, with the lines that came.
TEST(TwacquireScan, TimeOutIsOneClearLine) {
    TempDir dir;
    QImage page(400, 200, QImage::Format_RGB888);  // half an inch at 400 dpi
    page.fill(Qt::white);
    page.setDotsPerMeterX(15748);
    page.setDotsPerMeterY(15748);
    ASSERT_TRUE(page.save(QString::fromStdString(dir.File("short.png"))));
    std::system(("mkdir -p " + dir.File("win")).c_str());
    std::ofstream(dir.File("win/Trevolux.Set")) << "[Trevolux.Ds]\nTimeOut=1\n";
    for (const char* args : {"--page short.png --length 2", "--page short.png --length 2 --timeout 1"}) {
        if (std::string(args).find("--timeout") != std::string::npos)
            std::ofstream(dir.File("win/Trevolux.Set")) << "[Trevolux.Ds]\nTimeOut=60\n";
        Outcome r = Twacquire(dir, args);
        EXPECT_EQ(r.status, 2) << r.output;
        // Half an inch at 200 dpi of the two inches wanted.
        EXPECT_NE(r.output.find("twacquire: the scan was cancelled or timed out: 100 of the 400 wanted lines came"),
                  std::string::npos)
            << r.output;
        EXPECT_EQ(r.output.find("check --port"), std::string::npos) << r.output;
        std::ifstream none(dir.File("scan.tif"));
        EXPECT_FALSE(none.good());
    }
}

// The scan settings twacquire writes for the timing; a resolution the mode
// does not have is said before anything is scanned.
TEST(TwacquireScan, TimingOptionsAndTheResolutionTheSourceTakes) {
    TempDir dir;
    Outcome refused = Twacquire(dir, "--model color400 --mode ocr-gray --dpi 800 --length 0.2 --xfer native --out ocr.png");
    EXPECT_EQ(refused.status, 1) << refused.output;
    EXPECT_NE(refused.output.find("--dpi: the OCR modes of the color400 scanner go up to 400 dpi"), std::string::npos)
        << refused.output;
    Outcome r = Twacquire(dir, "--timeout 7 --warmup 3 --model color400 --mode ocr-gray --dpi 400 --length 0.2 "
                               "--xfer native --out ocr.png");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("note: the source scans at"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("wrote ocr.png: 1652 x 80 pixels, 400 x 400 dpi"), std::string::npos) << r.output;
    std::ifstream file(dir.File("win/Trevolux.Set"));
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("TimeOut=7"), std::string::npos) << text;
    EXPECT_NE(text.find("WarmUp=3"), std::string::npos) << text;
}

// A hand ten times as fast (4,000 lines a second) gives the very image of
// the default speed, whatever else the host runs meanwhile.
TEST(TwacquireScan, FastHandGivesTheSameImage) {
    TempDir dir;
    Outcome slow = Twacquire(dir, "--xfer native --out slow.png");
    ASSERT_EQ(slow.status, 0) << slow.output;
    Outcome fast = Twacquire(dir, "--speed 20 --xfer native --out fast.png");
    ASSERT_EQ(fast.status, 0) << fast.output;
    EXPECT_EQ(fast.output.find("lost"), std::string::npos) << fast.output;
    const QImage a(QString::fromStdString(dir.File("slow.png"))), b(QString::fromStdString(dir.File("fast.png")));
    ASSERT_FALSE(a.isNull());
    EXPECT_TRUE(a == b);
}

TEST(TwacquireScan, OptionsThatCannotWorkAreRefused) {
    struct Case {
        const char* args;
        const char* said;
    } cases[] = {
        {"--mode color", "the gray800 scanner has no color mode"},
        {"--model color800 --mode ocr-gray", "only the color400 scanner has the OCR modes"},
        {"--out scan.png", "for PNG use --xfer native or memory"},
        {"--out scan.jpg", "--out wants a name ending in .bmp, .tif, .tiff or .png"},
        {"--dpi 250", "--dpi wants 100, 200, ... or 800"},
        {"--port 50", "--port wants a hex port"},
        {"--out -", "for --out - use --xfer native or memory"},
        {"--irq 9", "--irq 9: the source serves IRQ 3, 4, 5, 7, 10, 11, 12 or 15"},
        {"--irq 2", "--irq 2: the source serves IRQ 3, 4, 5, 7, 10, 11, 12 or 15"},
        // Refused by the option parser itself: the same exit status, and the way to the list.
        {"--timeout 200", "--timeout: Value 200 not in range 0 to 120"},
        {"--xfer fax", "(twacquire --help lists them)"},
        {"--frobnicate", "(twacquire --help lists them)"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        Outcome r = Twacquire(dir, c.args);
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_NE(r.output.find(c.said), std::string::npos) << r.output;
    }
}

}  // namespace
