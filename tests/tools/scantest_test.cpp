// scantest as the user meets it: on a pseudo-terminal key by key, and on a
// pipe; what it asks, what it hands the driver and the video BIOS (read from
// its call trace), and the screen it leaves behind.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/fixtures.h"
#include "tests/tools/process.h"

namespace fs = std::filesystem;

namespace {

std::string Scantest() { return ToolsBuildDir() + "/bin/scantest"; }

// A page 4.13 inches wide and 1 inch high at 100 dpi: red on the left half, green on the right.
std::string MakePage(const TempDir& dir) {
    QImage page(413, 100, QImage::Format_RGB888);
    page.setDotsPerMeterX(3937);
    page.setDotsPerMeterY(3937);
    QPainter p(&page);
    p.fillRect(0, 0, 206, 100, QColor(255, 0, 0));
    p.fillRect(206, 0, 207, 100, QColor(0, 255, 0));
    p.end();
    std::string path = dir.File("page.png");
    page.save(QString::fromStdString(path));
    return path;
}

struct Call {
    int vector = 0;
    unsigned ax = 0, bx = 0, cx = 0, dx = 0, es = 0, result = 0;
    std::vector<int> dac;  // the DAC block as written, three values per entry
    unsigned count = 1;
    int function() const { return static_cast<int>(ax >> 8); }
    int al() const { return static_cast<int>(ax & 0xFF); }
};

std::vector<Call> ReadTrace(const std::string& path) {
    std::vector<Call> calls;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        Call c;
        if (std::sscanf(line.c_str(), "int %xh ax=%x bx=%x cx=%x dx=%x es=%x -> ax=%x", &c.vector, &c.ax, &c.bx,
                        &c.cx, &c.dx, &c.es, &c.result) != 7)
            continue;
        size_t dac = line.find(" dac=");
        if (dac != std::string::npos) {
            std::string values = line.substr(dac + 5);
            for (char& ch : values)
                if (ch == ',') ch = ' ';
            std::istringstream s(values);
            int v;
            while (s >> v) c.dac.push_back(v);
        }
        size_t times = line.rfind(" (x");
        if (times != std::string::npos) c.count = static_cast<unsigned>(std::stoul(line.substr(times + 3)));
        calls.push_back(c);
    }
    return calls;
}

unsigned LinesTaken(const std::vector<Call>& calls) {
    unsigned n = 0;
    for (const Call& c : calls)
        if (c.vector == 0x7F && c.function() == 9) n += c.count;
    return n;
}

// Everything but the scan loop's polling, one short word per call.
std::vector<std::string> Outline(const std::vector<Call>& calls) {
    std::vector<std::string> out;
    for (const Call& c : calls) {
        char text[64];
        if (c.vector == 0x10) {
            if (c.function() == 0)
                std::snprintf(text, sizeof text, "mode %02X", c.al());
            else
                std::snprintf(text, sizeof text, "dac %u+%u", c.bx, c.cx);
        } else {
            int f = c.function();
            if (f == 8 || f == 9) continue;
            if (f == 0)
                std::snprintf(text, sizeof text, "7F 0 bx=%u", c.bx);
            else if (f == 5)
                std::snprintf(text, sizeof text, "7F 5 al=%d cx=%u", c.al(), c.cx);
            else if (f == 7)
                std::snprintf(text, sizeof text, "7F 7");
            else
                std::snprintf(text, sizeof text, "7F %d al=%d", f, c.al());
        }
        out.push_back(text);
    }
    return out;
}

std::vector<int> DacOf(const std::vector<Call>& calls, int which) {
    for (const Call& c : calls)
        if (c.vector == 0x10 && c.ax == 0x1012 && which-- == 0) return c.dac;
    return {};
}

std::vector<int> GrayRamp() {
    std::vector<int> v;
    for (int i = 0; i < 256; ++i) v.insert(v.end(), {i / 4, i / 4, i / 4});
    return v;
}

std::vector<int> LineArtTable() {
    std::vector<int> v;
    for (int i = 0; i < 256; ++i) {
        if (i == 0) v.insert(v.end(), {0, 0, 0});
        else if (i == 255) v.insert(v.end(), {63, 63, 63});
        else v.insert(v.end(), {0, 16, 16});
    }
    return v;
}

std::vector<int> ColourTable() {
    std::vector<int> v;
    for (int i = 0; i < 256; ++i) v.insert(v.end(), {7 + 8 * (i / 32), (7 + 8 * (i / 4)) & 0xFF, 7 + 16 * (i % 4)});
    return v;
}

// Waits until the trace file shows `lines` lines taken (or `what` happened).
bool WaitForTrace(const std::string& path, unsigned lines, int timeoutMs = 10000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (LinesTaken(ReadTrace(path)) >= lines) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool WaitForCalls(const std::string& path, const std::string& outline, int times, int timeoutMs = 10000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        int n = 0;
        for (const std::string& s : Outline(ReadTrace(path))) n += (s == outline);
        if (n >= times) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

const std::string kClear = "\x1b[H\x1b[2J";
const std::string kBanner =
    "\n"
    "                    ─────── MORVANE CORPORATION ───────\n\n"
    "                      7 Foundry Row, Kelham Park, Eastbridge\n"
    "                    Telephone (555) 014-2770   Fax (555) 014-2771\n"
    "                         Color & Gray Hand Scanners\n"
    "                         Hardware Development Tools\n"
    "                    Scanner engineering group, version of March 1993\n"
    "              for Tseng Lab. INC., ET4000AX 1M RAM SVGA Card only\n\n"
    "════════════════════════════════════════════════════════════════════════════════";
const std::string kFirstQuestion = "\n ■ Select (1)Gray Scanner (2)Color Scanner : ";
const std::string kIrqQuestion = "\n ■ Select IRQ (1)3 (2)4 (3)5 (4)7 (5)10 (6)11 (7)12 (8)15 : ";

class ScantestTest : public ::testing::Test {
protected:
    TempDir dir_;
    std::string page_ = MakePage(dir_);
    std::string trace_ = dir_.File("trace.txt");
    std::string png_ = dir_.File("screen.png");
    std::vector<std::string> env_ = {"QT_QPA_PLATFORM=offscreen", "TREVOLUX_MACHINE="};
};

TEST_F(ScantestTest, ColourScannerAt300DpiOnATerminal) {
    PtyProgram p(Scantest(), {"--page", page_, "--irq", "5", "--trace", trace_, "--png", png_}, dir_.path, env_);
    ASSERT_TRUE(p.WaitFor(kFirstQuestion)) << p.output();
    // Text mode clears the screen; the banner in code page 437's line characters.
    EXPECT_EQ(p.output(), kClear + kBanner + kFirstQuestion);

    size_t mark = p.output().size();
    p.Type("7");  // not offered
    p.Type("2");
    ASSERT_TRUE(p.WaitFor("(3)Color Mode : ", mark)) << p.output();
    p.Type("3");
    ASSERT_TRUE(p.WaitFor("(4)400 : ", mark));
    p.Type("3");
    ASSERT_TRUE(p.WaitFor(kIrqQuestion, mark));
    size_t irq = p.output().size();
    p.Type("9");  // IRQ 9 is not offered
    p.Drain(100);
    p.Type("0x3");
    ASSERT_TRUE(p.WaitFor("continue !", irq)) << p.output();
    EXPECT_EQ(p.output().substr(mark),
              "2\n ■ Select (1)Gray (2)Lineart (3)Color Mode : 3"
              "\n ■ Select (1)100 (2)200 (3)300 (4)400 : 3" +
                  kIrqQuestion +
                  "3\n\n ☼ Screen Resolution = 1024∙768∙256 Colors"
                  "\n\n ▒ Press <Enter> to continue !");

    size_t wait = p.output().size();
    p.Type("q");  // only Enter goes on
    p.Drain(100);
    EXPECT_EQ(p.output().size(), wait);
    EXPECT_FALSE(p.Echoes());  // keys one at a time, unseen
    p.Type("\r");
    ASSERT_TRUE(WaitForTrace(trace_, 40)) << p.output();
    // A cursor key starts with the Esc code too, but is only a key to drop.
    p.Type("\x1b[A");
    p.Drain(150);
    std::vector<std::string> soFar = Outline(ReadTrace(trace_));
    EXPECT_EQ(std::count(soFar.begin(), soFar.end(), "7F 0 bx=256"), 2);
    p.Type("\x1b");
    EXPECT_EQ(p.Wait(), 0);
    // Leaving puts the text screen back (cleared) and the terminal as it was.
    size_t graphics = p.output().find("[ET4000 1024 x 768 x 256 screen: saved to " + png_, wait);
    ASSERT_NE(graphics, std::string::npos) << p.output().substr(wait);
    EXPECT_NE(p.output().find(kClear, graphics), std::string::npos);
    EXPECT_TRUE(p.Echoes());

    std::vector<Call> calls = ReadTrace(trace_);
    std::vector<std::string> expected = {
        "7F 0 bx=256", "mode 03",
        "7F 0 bx=256", "7F 1 al=5", "7F 2 al=5", "7F 3 al=1", "7F 4 al=0", "7F 5 al=2 cx=1024", "7F 10 al=0",
        "mode 38", "dac 0+256", "7F 6 al=2", "7F 7",
        "7F 0 bx=256", "mode 03"};
    EXPECT_EQ(Outline(calls), expected);
    // Function 0 hands over the line buffer; both resets name the same one.
    EXPECT_EQ(calls[0].cx, calls[2].cx);
    EXPECT_NE(calls[0].cx, 0u);

    std::vector<int> dac = DacOf(calls, 0);
    ASSERT_EQ(dac.size(), 768u);
    EXPECT_EQ(dac, ColourTable());
    EXPECT_EQ((std::vector<int>{dac[0], dac[1], dac[2]}), (std::vector<int>{7, 7, 7}));
    EXPECT_EQ((std::vector<int>{dac[765], dac[766], dac[767]}), (std::vector<int>{63, 255, 55}));

    // The scan loop: function 9 only right after function 8 said 1.
    bool inLoop = false;
    for (size_t i = 0; i < calls.size(); ++i) {
        const Call& c = calls[i];
        if (c.vector == 0x7F && c.function() == 7) inLoop = true;
        if (!inLoop || c.vector != 0x7F || c.function() != 9) continue;
        ASSERT_GT(i, 0u);
        EXPECT_EQ(calls[i - 1].function(), 8);
        EXPECT_EQ(calls[i - 1].result, 1u);
    }

    // The screen as it was when the tool left it: the lines taken, red then
    // green as on the page, through the 3-3-2 colour table; below them the
    // colour of register 0, (7, 7, 7), which a 6-bit DAC shows as (28, 28, 28).
    unsigned lines = LinesTaken(calls);
    ASSERT_GE(lines, 40u);
    ASSERT_LT(lines, 768u);
    QImage screen(QString::fromStdString(png_));
    ASSERT_FALSE(screen.isNull());
    EXPECT_EQ(screen.size(), QSize(1024, 768));
    for (int y : {0, static_cast<int>(lines) - 1}) {
        EXPECT_EQ(QColor(screen.pixel(100, y)), QColor(255, 28, 28)) << "row " << y;
        EXPECT_EQ(QColor(screen.pixel(900, y)), QColor(28, 255, 28)) << "row " << y;
    }
    EXPECT_EQ(QColor(screen.pixel(100, static_cast<int>(lines))), QColor(28, 28, 28));
}

TEST_F(ScantestTest, GrayScannerAt200ThenEnterAndLineArtAt100) {
    PtyProgram p(Scantest(), {"--page", page_, "--model", "gray", "--irq", "5", "--trace", trace_, "--png", png_},
                 dir_.path, env_);
    ASSERT_TRUE(p.WaitFor(kFirstQuestion));
    p.Type("1");
    ASSERT_TRUE(p.WaitFor("(2)Lineart Mode : "));
    p.Type("1");
    ASSERT_TRUE(p.WaitFor("(8)800 : "));
    p.Type("2");
    ASSERT_TRUE(p.WaitFor(kIrqQuestion));
    p.Type("3");
    ASSERT_TRUE(p.WaitFor("Screen Resolution = 1024∙768∙64 Gray Scales"));
    ASSERT_TRUE(p.WaitFor("continue !"));
    p.Type("\r");
    ASSERT_TRUE(WaitForTrace(trace_, 10));

    // Enter in the scan loop: all the questions again, from the text screen.
    size_t second = p.output().size();
    p.Type("\r");
    ASSERT_TRUE(p.WaitFor(kClear + kBanner + kFirstQuestion, second)) << p.output().substr(second);
    p.Type("1");
    ASSERT_TRUE(p.WaitFor("(2)Lineart Mode : ", second));
    p.Type("2");
    ASSERT_TRUE(p.WaitFor("(8)800 : ", second));
    p.Type("1");
    ASSERT_TRUE(p.WaitFor(kIrqQuestion, second));
    p.Type("4");  // IRQ 7, where the card is not: no lines come
    ASSERT_TRUE(p.WaitFor("Screen Resolution = 1024∙768∙2 Black & White", second));
    ASSERT_TRUE(p.WaitFor("continue !", second));
    p.Type("\r");
    ASSERT_TRUE(WaitForCalls(trace_, "7F 7", 2));
    unsigned firstPass = LinesTaken(ReadTrace(trace_));
    p.Drain(200);
    p.Type("\x1b");
    EXPECT_EQ(p.Wait(), 0);

    std::vector<Call> calls = ReadTrace(trace_);
    std::vector<std::string> expected = {
        "7F 0 bx=256", "mode 03",
        "7F 0 bx=256", "7F 1 al=1", "7F 2 al=1", "7F 3 al=0", "7F 4 al=0", "7F 5 al=2 cx=826", "7F 10 al=0",
        "mode 38", "dac 0+256", "7F 6 al=0", "7F 7",
        "7F 0 bx=256", "mode 03",
        "7F 0 bx=256", "7F 1 al=0", "7F 2 al=0", "7F 3 al=0", "7F 4 al=1", "7F 5 al=3 cx=413", "7F 10 al=0",
        "mode 38", "dac 0+256", "7F 6 al=1", "7F 7",
        "7F 0 bx=256", "mode 03"};
    EXPECT_EQ(Outline(calls), expected);
    EXPECT_EQ(DacOf(calls, 0), GrayRamp());
    EXPECT_EQ(DacOf(calls, 1), LineArtTable());
    // The second pass polled but got no line on the wrong IRQ.
    EXPECT_EQ(LinesTaken(calls), firstPass);
}

// On a pipe the same tool runs from typed-ahead keys; each case is the keys
// of one pass and what the driver was handed.
struct PipeCase {
    const char* keys;
    int mode, code, colour, lineArt, single, irqCode, width;  // mode 0 gray, 1 line art, 2 colour: also the DAC table
    const char* screenText;
};

TEST_F(ScantestTest, SettingsHandedToTheDriverFromPipedKeys) {
    const PipeCase cases[] = {
        {"2111", 0, 1, 1, 0, 1, 0, 413, "64 Gray Scales"},    // colour scanner, gray mode, 100 dpi, IRQ 3
        {"2244", 1, 7, 1, 1, 1, 3, 1024, "2 Black & White"},  // line art 400 dpi: 1652 clamped, IRQ 7
        {"2333", 2, 5, 1, 0, 0, 2, 1024, "256 Colors"},       // colour 300 dpi: 1239 clamped
        {"1188", 0, 7, 0, 0, 0, 7, 1024, "64 Gray Scales"},   // gray 800 dpi: 3304 clamped, IRQ 15
        {"1221", 1, 1, 0, 1, 0, 0, 826, "2 Black & White"},   // gray scanner line art 200 dpi
        {"1116", 0, 0, 0, 0, 0, 5, 413, "64 Gray Scales"},    // gray 100 dpi, IRQ 11
    };
    for (const PipeCase& c : cases) {
        SCOPED_TRACE(c.keys);
        RunResult r = RunProgram(Scantest(), {"--page", page_, "--trace", trace_, "--png", png_}, dir_.path, env_,
                                 std::string(c.keys) + "\r\x1b");
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out.find(kClear), std::string::npos);  // no terminal codes into a pipe
        EXPECT_NE(r.out.find(std::string("\n\n ☼ Screen Resolution = 1024∙768∙") + c.screenText), std::string::npos)
            << r.out;
        std::vector<Call> calls = ReadTrace(trace_);
        char five[40];
        std::snprintf(five, sizeof five, "7F 5 al=%d cx=%d", c.irqCode, c.width);
        std::vector<std::string> outline = Outline(calls);
        ASSERT_GE(outline.size(), 13u);
        EXPECT_EQ(std::vector<std::string>(outline.begin() + 3, outline.begin() + 13),
                  (std::vector<std::string>{"7F 1 al=" + std::to_string(c.code), "7F 2 al=" + std::to_string(c.code),
                                            "7F 3 al=" + std::to_string(c.colour),
                                            "7F 4 al=" + std::to_string(c.lineArt), five,
                                            "7F 10 al=" + std::to_string(c.single), "mode 38", "dac 0+256",
                                            "7F 6 al=" + std::to_string(c.mode), "7F 7"}));
        std::vector<int> tables[] = {GrayRamp(), LineArtTable(), ColourTable()};
        EXPECT_EQ(DacOf(calls, 0), tables[c.mode]);
    }
}

TEST_F(ScantestTest, InterruptedItGivesTheTerminalBack) {
    PtyProgram p(Scantest(), {"--page", page_}, dir_.path, env_);
    ASSERT_TRUE(p.WaitFor(kFirstQuestion));
    EXPECT_FALSE(p.Echoes());
    p.Type("\x03");  // Ctrl+C
    EXPECT_EQ(p.Wait(), 128 + SIGINT);
    EXPECT_TRUE(p.Echoes());
}

TEST_F(ScantestTest, WithoutTheDriverItSaysSoAndFails) {
    RunResult r = RunProgram(Scantest(), {"--no-driver", "--trace", trace_}, dir_.path, env_, "2333\r\x1b");
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.out.find("No scanner driver loaded"), std::string::npos) << r.out;
    EXPECT_TRUE(ReadTrace(trace_).empty());  // nothing was called, not even the video BIOS
}

TEST_F(ScantestTest, InputEndingDuringTheQuestionsLeavesWithTextModeAndFails) {
    RunResult r = RunProgram(Scantest(), {"--page", page_, "--trace", trace_}, dir_.path, env_, "23");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("input ended"), std::string::npos);
    std::vector<std::string> outline = Outline(ReadTrace(trace_));
    EXPECT_EQ(outline, (std::vector<std::string>{"7F 0 bx=256", "mode 03", "7F 0 bx=256", "mode 03"}));
}

TEST_F(ScantestTest, WithoutADisplayTheScreenIsSavedOnExit) {
    RunResult r = RunProgram(Scantest(), {"--page", page_}, dir_.path, env_, "2333\r\x1b");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    QImage screen(QString::fromStdString(dir_.File("SCANTEST.PNG")));
    EXPECT_EQ(screen.size(), QSize(1024, 768));
}

// A gray page 4.13 inches wide and 10 inches high at 100 dpi, longer than the
// 768 rows of the screen: white, with black bands at rows 232 to 241 and
// from 990 to the end.
std::string MakeLongPage(const TempDir& dir) {
    QImage page(413, 1000, QImage::Format_RGB888);
    page.setDotsPerMeterX(3937);
    page.setDotsPerMeterY(3937);
    page.fill(Qt::white);
    QPainter p(&page);
    p.fillRect(0, 232, 413, 10, Qt::black);
    p.fillRect(0, 990, 413, 10, Qt::black);
    p.end();
    std::string path = dir.File("long.png");
    page.save(QString::fromStdString(path));
    return path;
}

// Every count the terminal was shown, in order.
std::vector<int> LineCounts(const std::string& output) {
    std::vector<int> counts;
    const std::string tag = " lines drawn";
    for (size_t at = output.find(tag); at != std::string::npos; at = output.find(tag, at + 1)) {
        size_t digits = at;
        while (digits > 0 && std::isdigit(static_cast<unsigned char>(output[digits - 1]))) --digits;
        if (digits < at) counts.push_back(std::stoi(output.substr(digits, at - digits)));
    }
    return counts;
}

// Wrong command lines and what cannot work are refused at once, before any
// question, with one line that says why (and the usage line for options).
TEST_F(ScantestTest, WhatCannotWorkIsRefusedAtTheStart) {
    struct Refused {
        std::vector<std::string> args;
        std::string why;
        bool usage;
        std::vector<std::string> env = {};
    };
    const Refused cases[] = {
        {{"--irq", "9"}, "scantest: --irq: 9 not in {3,4,5,7,10,11,12,15}", true},
        {{"--model", "scanjet"}, "scantest: --model: scanjet not in", true},
        {{"--speed", "0"}, "scantest: --speed: Value 0 not in range", true},
        {{"--colour"}, "scantest: The following argument was not expected: --colour", true},
        {{"extra"}, "scantest: The following argument was not expected: extra", true},
        {{"--png", "/no/such/dir/x.png"}, "scantest: cannot write the screen to /no/such/dir/x.png: No such file or directory", false},
        {{"--png", dir_.path}, "scantest: cannot write the screen to " + dir_.path + ": Is a directory", false},
        {{"--page", "/no/such/page.png"}, "scantest: cannot read the page image /no/such/page.png", false},
        {{}, "scantest: no page for the scanner: the test chart samples/chart.png was not found", false,
         {"TREVOLUX_MACHINE=page="}},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<std::string> env = env_;
        env.insert(env.end(), c.env.begin(), c.env.end());
        RunResult r = RunProgram(Scantest(), c.args, dir_.path, env, "2333\r\x1b");
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.out.empty()) << r.out;  // not one question asked
        EXPECT_EQ(r.err.rfind(c.why, 0), 0u) << r.err;
        const size_t lines = static_cast<size_t>(std::count(r.err.begin(), r.err.end(), '\n'));
        EXPECT_EQ(lines, c.usage ? 2u : 1u) << r.err;  // nothing of Qt's or CLI11's own besides
        if (c.usage) {
            EXPECT_NE(r.err.find("\nUsage: scantest [OPTIONS]"), std::string::npos) << r.err;
        }
    }
    EXPECT_FALSE(fs::exists(dir_.File("SCANTEST.PNG")));
    RunResult help = RunProgram(Scantest(), {"--help"}, dir_.path, env_);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("Exit status: 0 left with Esc"), std::string::npos) << help.out;
}

// The screen file that could be written at the start but not at the end:
// said, not claimed, and the exit status says so.
TEST_F(ScantestTest, AScreenThatCouldNotBeSavedIsAFailure) {
    std::string folder = dir_.File("shots");
    fs::create_directory(folder);
    PtyProgram p(Scantest(), {"--page", page_, "--png", folder + "/screen.png"}, dir_.path, env_);
    ASSERT_TRUE(p.WaitFor(kFirstQuestion)) << p.output();
    fs::remove_all(folder);
    p.Type("2333\r");
    ASSERT_TRUE(p.WaitFor("lines drawn"));
    p.Type("\x1b");
    EXPECT_EQ(p.Wait(), 1);
    EXPECT_NE(p.output().find("ET4000: cannot write the screen to " + folder + "/screen.png"), std::string::npos)
        << p.output();
    EXPECT_EQ(p.output().find("the last screen is in"), std::string::npos);
}

// Without a window the terminal counts the lines as they come, and a page
// longer than the screen scrolls it: the last lines of the page end at the
// bottom of the saved screen, in order.
TEST_F(ScantestTest, WithoutAWindowTheTerminalCountsTheLinesAndTheScreenScrolls) {
    std::string page = MakeLongPage(dir_);
    PtyProgram p(Scantest(), {"--page", page, "--model", "gray", "--speed", "4", "--png", png_}, dir_.path, env_);
    ASSERT_TRUE(p.WaitFor(kFirstQuestion));
    p.Type("11");  // gray scanner, gray mode
    ASSERT_TRUE(p.WaitFor("(8)800 : "));
    p.Type("13\r");  // 100 dpi, IRQ 5
    ASSERT_TRUE(p.WaitFor("1000 lines drawn", 0, 20000)) << p.output();
    p.Type("\x1b");
    EXPECT_EQ(p.Wait(), 0);
    EXPECT_NE(p.output().find("the last screen is in " + png_ + " (1000 lines drawn)"), std::string::npos)
        << p.output();

    std::vector<int> counts = LineCounts(p.output());
    ASSERT_GE(counts.size(), 4u);  // 0 at the start, some on the way, the end
    EXPECT_EQ(counts.front(), 0);
    EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
    EXPECT_GT(std::count_if(counts.begin(), counts.end(), [](int n) { return n > 0 && n < 1000; }), 0);

    // Lines 232 to 999 on the screen: the band at 232 on top, the one at 990 at the bottom.
    QImage screen(QString::fromStdString(png_));
    ASSERT_EQ(screen.size(), QSize(1024, 768));
    for (int y : {0, 9, 758, 767}) EXPECT_EQ(QColor(screen.pixel(100, y)), QColor(Qt::black)) << "row " << y;
    for (int y : {10, 400, 757}) EXPECT_EQ(QColor(screen.pixel(100, y)), QColor(Qt::white)) << "row " << y;
}

// DISPLAY names a display nobody serves: one line says so at the start, and
// the screen goes to the PNG file as without a display.
TEST_F(ScantestTest, ADisplayThatCannotBeOpenedFallsBackToThePngScreen) {
    const std::string display = UnservedDisplay();
    PtyProgram p(Scantest(), {"--page", page_}, dir_.path, {"QT_QPA_PLATFORM=", "DISPLAY=" + display, "TREVOLUX_MACHINE="});
    ASSERT_TRUE(p.WaitFor(kFirstQuestion)) << p.output();
    const std::string notice = "scantest: cannot open the display " + display + "; the screen goes to SCANTEST.PNG instead\n";
    EXPECT_EQ(p.output().rfind(notice, 0), 0u) << p.output();
    p.Type("2333\r");
    ASSERT_TRUE(p.WaitFor("[ET4000 1024 x 768 x 256 screen: saved to SCANTEST.PNG when the program leaves it]"))
        << p.output();
    ASSERT_TRUE(p.WaitFor("lines drawn"));
    p.Type("\x1b");
    EXPECT_EQ(p.Wait(), 0) << p.output();
    EXPECT_EQ(p.output().find("qt.qpa"), std::string::npos) << p.output();
    EXPECT_EQ(QImage(QString::fromStdString(dir_.File("SCANTEST.PNG"))).size(), QSize(1024, 768));
}

// With a display of its own the screen shows in the window, and no PNG is made.
TEST_F(ScantestTest, ADisplayThatIsThereShowsTheWindow) {
    XvfbServer x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start (scripts/setup installs it)";
    PtyProgram p(Scantest(), {"--page", page_}, dir_.path, {"QT_QPA_PLATFORM=", "DISPLAY=" + x.display(), "TREVOLUX_MACHINE="});
    ASSERT_TRUE(p.WaitFor(kFirstQuestion)) << p.output();
    p.Type("2333\r");
    ASSERT_TRUE(p.WaitFor("[ET4000 1024 x 768 x 256 screen: shown in its window]", 0, 20000)) << p.output();
    p.Type("\x1b");
    EXPECT_EQ(p.Wait(), 0) << p.output();
    EXPECT_EQ(p.output().find("cannot open the display"), std::string::npos) << p.output();
    EXPECT_FALSE(fs::exists(dir_.File("SCANTEST.PNG")));
}

// Ctrl+Z under a shell with job control, then fg: keys act one at a time again.
TEST_F(ScantestTest, StoppedAndContinuedUnderAShellItTakesKeysOneAtATimeAgain) {
    PtyProgram shell("/bin/bash", {"--norc", "--noprofile", "-i"}, dir_.path,
                     {"QT_QPA_PLATFORM=offscreen", "TREVOLUX_MACHINE=", "PS1=$ ", "HISTFILE=/dev/null"});
    ASSERT_TRUE(shell.WaitFor("$ "));
    shell.Type(Scantest() + " --page " + page_ + " --png " + png_ + "\r");
    ASSERT_TRUE(shell.WaitFor(kFirstQuestion)) << shell.output();
    ASSERT_TRUE(shell.WaitForEcho(false));
    shell.Type("\x1a");  // Ctrl+Z
    ASSERT_TRUE(shell.WaitFor("Stopped")) << shell.output();
    size_t mark = shell.output().size();
    shell.Type("fg\r");
    ASSERT_TRUE(shell.WaitFor(Scantest(), mark)) << shell.output();  // the shell names the job it continues
    EXPECT_TRUE(shell.WaitForEcho(false)) << "the terminal stayed in line mode";
    mark = shell.output().size();
    shell.Type("2");  // no Enter: the key alone answers
    EXPECT_TRUE(shell.WaitFor("(3)Color Mode : ", mark)) << shell.output().substr(mark);
    shell.Type("333\r");
    ASSERT_TRUE(shell.WaitFor("lines drawn", mark)) << shell.output().substr(mark);
    shell.Type("\x1b");
    ASSERT_TRUE(shell.WaitFor("the last screen is in", mark));
    shell.Type("echo status=$?\r");
    EXPECT_TRUE(shell.WaitFor("status=0", mark)) << shell.output().substr(mark);
    shell.Type("exit\r");
    EXPECT_EQ(shell.Wait(), 0);
}

// Stopped and continued by signals alone, after something else put the
// terminal in line mode meanwhile.
TEST_F(ScantestTest, ContinuedItTakesTheTerminalBack) {
    PtyProgram p(Scantest(), {"--page", page_, "--png", png_}, dir_.path, env_);
    ASSERT_TRUE(p.WaitFor(kFirstQuestion));
    ASSERT_TRUE(p.WaitForEcho(false));
    p.Signal(SIGSTOP);
    p.SetLineMode();
    p.Signal(SIGCONT);
    EXPECT_TRUE(p.WaitForEcho(false));
    size_t mark = p.output().size();
    p.Type("2");
    EXPECT_TRUE(p.WaitFor("(3)Color Mode : ", mark)) << p.output().substr(mark);
    p.Type("\x03");
    EXPECT_EQ(p.Wait(), 128 + SIGINT);
    EXPECT_TRUE(p.Echoes());
}

}  // namespace
