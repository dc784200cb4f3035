// twacquire --ui --press-scan: the whole dialog path without a person, in a
// process of its own, offscreen: the dialog is shown, Scan is pressed with a
// real WM_COMMAND, the image is taken on MSG_XFERREADY, the dialog is grabbed
// mid-scan and at the end.
#include <gtest/gtest.h>

#include <QImage>

#include <cstdio>
#include <string>

#include "tests/common/fixtures.h"

namespace {

struct RunResult {
    int status = -1;
    std::string out;
};

RunResult Twacquire(const std::string& windir, const std::string& args) {
    std::string cmd = "TREVOLUX_WINDIR=" + windir + " QT_QPA_PLATFORM=offscreen " + BuildDir() + "/bin/twacquire " +
                      args + " 2>&1";
    RunResult r;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char line[512];
    while (std::fgets(line, sizeof line, p)) r.out += line;
    int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

TEST(TwacquireUi, PressScanTakesTheImageThroughTheDialogAndGrabsIt) {
    TempDir windir, out;
    const std::string grab = BuildDir() + "/twacquire-ui";
    std::remove((grab + "-mid.png").c_str());
    std::remove((grab + "-end.png").c_str());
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
    // The settings file was written when the source closed and its dialog went.
    FILE* settings = std::fopen((windir.path + "/Trevolux.Set").c_str(), "r");
    EXPECT_NE(settings, nullptr);
    if (settings) std::fclose(settings);
}

}  // namespace
