// twacquire --ui --press-scan: the whole dialog path in a process of its own
// on the real clock, offscreen (or on the X server the test program runs on):
// the dialog is shown, Scan is pressed with the pointer, the image is taken on
// MSG_XFERREADY, the dialog is grabbed mid-scan and at the end.
#include <gtest/gtest.h>

#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/common/fixtures.h"

namespace {

struct RunResult {
    int status = -1;
    std::string out;
};

RunResult Twacquire(const std::string& windir, const std::string& args) {
    // The display of this test program: offscreen, or the X server it was started on.
    const char* qpa = std::getenv("QT_QPA_PLATFORM");
    std::string cmd = "TREVOLUX_WINDIR=" + windir + " QT_QPA_PLATFORM=" + (qpa && *qpa ? qpa : "offscreen") + " " +
                      BuildDir() + "/bin/twacquire " + args + " 2>&1";
    RunResult r;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char line[512];
    while (std::fgets(line, sizeof line, p)) r.out += line;
    int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

int Gray(const QImage& image, int x, int y) { return qGray(image.pixel(x, y)); }

// Where the scanned rows [0, rows) stand in the grab (their top-left corner), or (-1, -1).
QPoint FindRows(const QImage& grab, const QImage& scan, int rows) {
    for (int y = 0; y + rows <= grab.height(); ++y) {
        for (int x = 0; x + scan.width() <= grab.width(); ++x) {
            bool same = true;
            for (int r = 0; same && r < rows; ++r)
                for (int i = 0; same && i < scan.width(); ++i)
                    same = std::abs(Gray(grab, x + i, y + r) - Gray(scan, i, r)) <= 8;
            if (same) return QPoint(x, y);
        }
    }
    return QPoint(-1, -1);
}

TEST(TwacquireUi, PressScanTakesTheImageThroughTheDialogAndGrabsIt) {
    TempDir windir, out;
    // In the test's own folder: the same test runs offscreen and on an X server at the same time.
    const std::string grab = out.File("twacquire-ui");
    RunResult r = Twacquire(windir.path, "--ui --press-scan --xfer native --dpi 100 --length 1 --speed 4 --out " + out.File("scan.png") +
                                       " --grab " + grab);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("wrote " + out.File("scan.png")), std::string::npos) << r.out;
    QImage image(QString::fromStdString(out.File("scan.png")));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), 413);
    EXPECT_EQ(image.height(), 100);
    QImage mid(QString::fromStdString(grab + "-mid.png")), end(QString::fromStdString(grab + "-end.png"));
    ASSERT_FALSE(mid.isNull()) << r.out;
    ASSERT_FALSE(end.isNull()) << r.out;
    EXPECT_GT(end.width(), 431);
    // Mid-scan the preview shows the page's top as it came in (the chart's
    // rule and ticks, 1:1 at 100 dpi) and is still white where the hand has
    // not been yet.
    int dark = 0;
    for (int y = 0; y < 40; ++y)
        for (int i = 0; i < image.width(); ++i) dark += Gray(image, i, y) < 64;
    ASSERT_GT(dark, 100) << "the scan's top shows nothing of the chart";  // its ruler, with ticks
    QPoint at = FindRows(mid, image, 40);
    ASSERT_NE(at, QPoint(-1, -1)) << "the mid-scan grab shows no scanned rows";
    for (int y = at.y() + 70; y < at.y() + 95; ++y)
        for (int i = 1; i < image.width(); i += 7) ASSERT_EQ(Gray(mid, at.x() + i, y), 255) << i << "," << y;
    // After the scan the frame's left edge line (at 0) is red again over the picture.
    for (int y = at.y(); y < at.y() + 95; ++y) {
        QRgb edge = end.pixel(at.x(), y);
        ASSERT_TRUE(qRed(edge) > 200 && qGreen(edge) < 60 && qBlue(edge) < 60) << "row " << y - at.y();
    }
    // The settings file was written when the source closed and its dialog went.
    FILE* settings = std::fopen((windir.path + "/Trevolux.Set").c_str(), "r");
    EXPECT_NE(settings, nullptr);
    if (settings) std::fclose(settings);
}

}  // namespace
