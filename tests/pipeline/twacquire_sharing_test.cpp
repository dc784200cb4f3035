// Two runs of twacquire at once in one Windows directory, as two users'
// scripts might: each scan uses the settings its own run wrote, and no run
// fails to write the settings file.
#include <gtest/gtest.h>

#include <QImage>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/common/fixtures.h"

namespace {

// Starts two background shell loops that run twacquire 50 times each against one shared settings
// directory, then checks their logs and images. Each Series row pairs a loop's options with the
// image they must produce, so a scan that took the other loop's settings shows up as a wrong
// width, height or depth.
struct Series {
    const char* name;
    const char* args;
    int width, height;
    int depth;
};

TEST(TwacquireSharing, TwoRunsInOneWindowsDirectoryEachScanTheirOwnSettings) {
    constexpr int kScans = 50;
    const Series series[] = {
        {"gray", "--mode gray --dpi 100 --length 0.1", 413, 10, 8},
        {"lineart", "--mode lineart --dpi 200 --length 0.2", 768, 40, 1},
    };
    TempDir dir;
    std::string script = "mkdir -p " + dir.File("win") + " && { ";
    // Each subshell ends in "&", so the loops overlap. The final "wait" keeps the script running
    // until both are done, so the checks see finished images.
    for (const Series& s : series)
        script += "(cd " + dir.path + " && export TREVOLUX_WINDIR=" + dir.File("win") +
                  " QT_QPA_PLATFORM=offscreen && for i in $(seq 1 " + std::to_string(kScans) + "); do " + BuildDir() +
                  "/bin/twacquire " + s.args + " --speed 50 --xfer native --out " + s.name + "-$i.png >>" + s.name +
                  ".log 2>&1 || echo \"exit $? at $i\" >>" + s.name + ".log; done) & ";
    script += "wait; }";
    RunShell(script);
    for (const Series& s : series) {
        SCOPED_TRACE(s.name);
        std::ifstream in(dir.File(std::string(s.name) + ".log"));
        std::stringstream log;
        log << in.rdbuf();
        const std::string text = log.str();
        // The loop writes "exit N at i" only when twacquire returns nonzero, so finding no such
        // text means that no run reported failure.
        EXPECT_EQ(text.find("exit "), std::string::npos) << text;
        EXPECT_EQ(text.find("settings file"), std::string::npos) << text;
        for (int i = 1; i <= kScans; ++i) {
            const QImage image(QString::fromStdString(dir.File(std::string(s.name) + "-" + std::to_string(i) + ".png")));
            EXPECT_EQ(image.width(), s.width) << i;
            EXPECT_EQ(image.height(), s.height) << i;
            EXPECT_EQ(image.depth(), s.depth) << i;
        }
    }
    std::ifstream settings(dir.File("win/Trevolux.Set"));
    EXPECT_TRUE(settings.good());
}

}  // namespace
