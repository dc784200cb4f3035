// twacquire scanning the test chart as a user runs it: in real time on the
// simulated card, each mechanism and format, read back by libtiff and QImage.
#include <sys/wait.h>
#include <tiffio.h>

#include <QImage>
#include <cstdio>
#include <fstream>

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

// A page that ends before the scan length: no more lines, the time-out (set
// to one second in the settings file) ends the scan, and one line says so.
TEST(TwacquireScan, TimeOutIsOneClearLine) {
    TempDir dir;
    QImage page(400, 200, QImage::Format_RGB888);  // half an inch at 400 dpi
    page.fill(Qt::white);
    page.setDotsPerMeterX(15748);
    page.setDotsPerMeterY(15748);
    ASSERT_TRUE(page.save(QString::fromStdString(dir.File("short.png"))));
    std::system(("mkdir -p " + dir.File("win")).c_str());
    std::ofstream(dir.File("win/Trevolux.Set")) << "[Trevolux.Ds]\nTimeOut=1\n";
    Outcome r = Twacquire(dir, "--page short.png --length 2");
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_NE(r.output.find("twacquire: the scan was cancelled or timed out"), std::string::npos) << r.output;
    std::ifstream none(dir.File("scan.tif"));
    EXPECT_FALSE(none.good());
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
    };
    for (const Case& c : cases) {
        TempDir dir;
        Outcome r = Twacquire(dir, c.args);
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_NE(r.output.find(c.said), std::string::npos) << r.output;
    }
}

}  // namespace
