// scantest as the user meets it: on a pseudo-terminal key by key, and on a
// pipe; what it asks, what it hands the driver and the video BIOS (read from
// its call trace), and the screen it leaves behind.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/fixtures.h"
#include "tests/tools/process.h"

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

}  // namespace
