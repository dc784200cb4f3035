// twacquire --ui on an X server with a window manager, driven as a person
// drives it: keys and pointer clicks through the X server (xdotool), and
// what the screen shows read back from the X server itself, while the
// program is busy. These run in the ui_real_input_on_x_server test (they
// skip without an X server of their own).
#include <gtest/gtest.h>

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/qt/backend.h"
#include "tests/common/fixtures.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string Sh(const std::string& cmd) {
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    return out;
}

bool OnOwnXServer() {
    const char* qpa = std::getenv("QT_QPA_PLATFORM");
    return std::getenv("DISPLAY") && qpa && std::string(qpa) == "xcb" && std::system("command -v xdotool >/dev/null") == 0;
}

// A twacquire --ui run in its own folder, started the way a user starts it
// (from a shell in that folder), ended by the test when it is done with it.
struct UiRun {
    TempDir dir;
    pid_t pid = -1;
    std::string Log() const {
        std::ifstream in(dir.File("log.txt"));
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // `env`: more NAME=VALUE settings of the environment it starts with.
    void Start(const std::string& args, const std::string& env = "") {
        std::system(("mkdir -p " + dir.File("win")).c_str());
        const std::string cmd = "cd " + dir.path + " && exec env TREVOLUX_WINDIR=" + dir.File("win") + " " + env + " " + BuildDir() +
                                "/bin/twacquire --ui " + args + " >log.txt 2>&1";
        pid = fork();
        if (pid == 0) {
            execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    // The exit status once it ends by itself within `seconds`, else -1.
    int Wait(double seconds) {
        const auto end = Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
        while (Clock::now() < end) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }
    ~UiRun() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            if (Wait(5) < 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
    }
};

// The X window of the scan dialog (its caption), or empty after `seconds`.
std::string WaitForWindow(const std::string& caption, double seconds) {
    const auto end = Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    while (Clock::now() < end) {
        std::string id = Sh("xdotool search --onlyvisible --name '^" + caption + "$' 2>/dev/null | head -1");
        if (!id.empty() && id.back() == '\n') id.pop_back();
        if (!id.empty()) return id;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "";
}

// Presses `keys` in `window` as a person would: the window manager brings the
// window forward and gives it the keyboard. Should the window manager not do
// that (it ended, or does not take the request), the X server is asked to give
// the window the keyboard itself, and the reason is said in the test's output.
bool KeysTo(const std::string& window, const std::string& keys) {
    if (std::system(("xdotool windowactivate --sync " + window + " key " + keys).c_str()) == 0) return true;
    std::fprintf(stderr, "the window manager did not activate %s; the keyboard is given to it directly\n", window.c_str());
    Sh("xprop -root _NET_SUPPORTING_WM_CHECK _NET_SUPPORTED 2>&1 | head -c 300 >&2");
    return std::system(("xdotool windowraise " + window + " windowfocus --sync " + window + " key " + keys).c_str()) == 0;
}

QImage Screen() {
    plat::EnsureGuiApplication();
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

enum class Face { Dialog, System };

// The pixels `text` sets when drawn in a face of the display: the dialogs'
// font (MS Sans Serif, 8 points: the 13-pixel bitmap face), or the bold
// System font that a device context has before a font is chosen (the status
// line's), as offsets from its top-left corner.
std::vector<QPoint> Ink(const QString& text, Face face) {
    static const bool loaded = QFontDatabase::addApplicationFont("/usr/share/wine/fonts/ms_sans_serif.ttf") >= 0 &&
                               QFontDatabase::addApplicationFont("/usr/share/wine/fonts/system.ttf") >= 0;
    (void)loaded;
    QFont font(face == Face::Dialog ? QStringLiteral("MS Sans Serif") : QStringLiteral("System"));
    font.setPixelSize(face == Face::Dialog ? 11 : 16);
    font.setStyleStrategy(QFont::NoAntialias);
    QImage img(400, 24, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(0, 18, text);
    p.end();
    std::vector<QPoint> ink;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qGray(img.pixel(x, y)) < 128) ink.emplace_back(x, y);
    return ink;
}

// Where the screen shows `text` in `colour` (every inked pixel that
// colour): the top-left corners of its places.
std::vector<QPoint> FindAll(const QImage& screen, const QString& text, QRgb colour, Face face = Face::Dialog) {
    std::vector<QPoint> found;
    const std::vector<QPoint> ink = Ink(text, face);
    if (ink.empty()) return found;
    int w = 0, h = 0;
    for (const QPoint& p : ink) w = std::max(w, p.x() + 1), h = std::max(h, p.y() + 1);
    for (int y = 0; y + h <= screen.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(screen.constScanLine(y + ink[0].y()));
        for (int x = 0; x + w <= screen.width(); ++x) {
            if ((row[x + ink[0].x()] & 0xFFFFFF) != (colour & 0xFFFFFF)) continue;
            // The ground beside the first inked pixel is another colour (not a blank screen).
            if (x + ink[0].x() == 0 || (row[x + ink[0].x() - 1] & 0xFFFFFF) == (colour & 0xFFFFFF)) continue;
            bool all = true;
            for (const QPoint& p : ink)
                if ((screen.pixel(x + p.x(), y + p.y()) & 0xFFFFFF) != (colour & 0xFFFFFF)) {
                    all = false;
                    break;
                }
            if (all) found.emplace_back(x, y);
        }
    }
    return found;
}

QPoint Find(const QImage& screen, const QString& text, QRgb colour, Face face = Face::Dialog) {
    const std::vector<QPoint> all = FindAll(screen, text, colour, face);
    return all.empty() ? QPoint(-1, -1) : all.front();
}

const QRgb kRed = qRgb(255, 0, 0), kBlack = qRgb(0, 0, 0);

// Clicks a push button by its caption, as a person finds it: the text on a
// button's gray face (not the same word on the dialog's white).
bool ClickButtonNow(const QString& caption) {
    const QImage screen = Screen();
    if (const char* dump = std::getenv("TREVOLUX_TEST_SCREEN_DUMP")) screen.save(QString::fromLocal8Bit(dump));
    for (const QPoint& at : FindAll(screen, caption, kBlack)) {
        // Left of the caption: the face, past the dotted focus mark.
        if ((screen.pixel(at.x() - 4, at.y() + 6) & 0xFFFFFF) != 0xC0C0C0) continue;
        const std::string cmd = "xdotool mousemove " + std::to_string(at.x() + 8) + " " + std::to_string(at.y() + 8) + " click 1";
        return std::system(cmd.c_str()) == 0;
    }
    return false;
}

// The window may still be on its way to the screen: a few seconds to find the button.
bool ClickButton(const QString& caption) {
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < end) {
        if (ClickButtonNow(caption)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// Grabs the screen until `done` says the run is over; each text found in
// its colour is marked seen.
struct Watch {
    QString text;
    QRgb colour;
    Face face;
    bool seen = false;
};

void WatchScreen(UiRun& run, std::vector<Watch>& watches, double seconds) {
    const auto end = Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    while (Clock::now() < end) {
        const QImage screen = Screen();
        for (Watch& w : watches)
            if (!w.seen && Find(screen, w.text, w.colour, w.face).x() >= 0) w.seen = true;
        bool all = true;
        for (const Watch& w : watches) all = all && w.seen;
        if (all) return;
        int status = 0;
        if (waitpid(run.pid, &status, WNOHANG) == run.pid) {
            run.pid = -1;
            return;
        }
    }
}

TEST(TwacquireUi, StatusTextsOfStepsThatPumpNoMessagesReachTheScreen) {
    if (!OnOwnXServer()) GTEST_SKIP() << "needs its own X server (scripts/with-x-server)";
    struct Case {
        const char* args;
        std::vector<Watch> watches;
    } cases[] = {
        // Widening after a colour scan above 400 dpi, into the file: long enough
        // (and a hand slow enough for the ring) that the step lasts seconds
        // in a sanitized build too.
        {"--press-scan --model color800 --mode color --dpi 600 --xfer file --length 2 --speed 1 --out scan.tif",
         {{"Processing...", kRed, Face::System}, {"Allocating memory, please wait !", kBlack, Face::Dialog}}},
        // The strips of a memory transfer.
        {"--press-scan --model color800 --mode color --dpi 400 --xfer memory --length 2 --speed 2 --out scan.tif",
         {{"Passing data...", kRed, Face::System}}},
    };
    for (Case& c : cases) {
        UiRun run;
        run.Start(c.args);
        ASSERT_FALSE(WaitForWindow("Hand Scanner", 20).empty()) << run.Log();
        WatchScreen(run, c.watches, 60);
        for (const Watch& w : c.watches) EXPECT_TRUE(w.seen) << c.args << ": never on the screen: " << w.text.toStdString() << "\n" << run.Log();
        EXPECT_EQ(run.Wait(60), 0) << run.Log();
        EXPECT_NE(run.Log().find("wrote " + run.dir.File("scan.tif")), std::string::npos) << run.Log();
    }
}

TEST(TwacquireUi, ScanPressedWithThePointerLandsWhereOutSaidAndFurtherScansAreNumbered) {
    if (!OnOwnXServer()) GTEST_SKIP() << "needs its own X server (scripts/with-x-server)";
    UiRun run;
    run.Start("--xfer native --dpi 100 --length 0.5 --speed 4 --out scan.png");
    ASSERT_FALSE(WaitForWindow("Hand Scanner", 20).empty()) << run.Log();
    for (int k = 1; k <= 2; ++k) {
        ASSERT_TRUE(ClickButton("Scan")) << "no Scan button on the screen";
        const std::string name = k == 1 ? "scan.png" : "scan-2.png";
        const auto end = Clock::now() + std::chrono::seconds(30);
        while (Clock::now() < end && run.Log().find("wrote " + run.dir.File(name)) == std::string::npos)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_NE(run.Log().find("wrote " + run.dir.File(name)), std::string::npos) << run.Log();
        EXPECT_FALSE(QImage(QString::fromStdString(run.dir.File(name))).isNull()) << name;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    EXPECT_NE(run.Log().find("scan 2 of this session goes to " + run.dir.File("scan-2.png")), std::string::npos) << run.Log();
}

TEST(TwacquireUi, ATimeOutStaysSaidInTheStatusField) {
    if (!OnOwnXServer()) GTEST_SKIP() << "needs its own X server (scripts/with-x-server)";
    UiRun run;
    QImage page(400, 200, QImage::Format_RGB888);  // half an inch at 400 dpi
    page.fill(Qt::white);
    page.setDotsPerMeterX(15748);
    page.setDotsPerMeterY(15748);
    ASSERT_TRUE(page.save(QString::fromStdString(run.dir.File("short.png"))));
    run.Start("--page short.png --length 2 --timeout 1 --dpi 200 --xfer native --out scan.png");
    ASSERT_FALSE(WaitForWindow("Hand Scanner", 20).empty()) << run.Log();
    ASSERT_TRUE(ClickButton("Scan")) << "no Scan button on the screen";
    std::vector<Watch> watches{{"Time out: 100 of 400 lines came", kRed, Face::System}};
    WatchScreen(run, watches, 30);
    EXPECT_TRUE(watches[0].seen) << run.Log();
    // It is still there a while later, with the dialog idle.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_GE(Find(Screen(), "Time out: 100 of 400 lines came", kRed, Face::System).x(), 0);
    EXPECT_NE(run.Log().find("Time out: 100 of 400 lines came"), std::string::npos) << run.Log();
    EXPECT_EQ(run.Log().find("aborted"), std::string::npos) << run.Log();
}

TEST(TwacquireUi, LinesLostWhileTheAbortQuestionIsOpenAreCountedAndSaid) {
    if (!OnOwnXServer()) GTEST_SKIP() << "needs its own X server (scripts/with-x-server)";
    UiRun run;
    run.Start("--dpi 200 --length 4 --speed 1 --timeout 5 --xfer native --out scan.png");
    const std::string window = WaitForWindow("Hand Scanner", 20);
    ASSERT_FALSE(window.empty()) << run.Log();
    ASSERT_TRUE(ClickButton("Scan")) << "no Scan button on the screen";
    // Once lines come, Quit asks whether to abort; the question stays open 3 s, then No.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_TRUE(KeysTo(window, "alt+q"));
    ASSERT_FALSE(WaitForWindow("Abort Scanning", 10).empty()) << run.Log();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const std::string box = WaitForWindow("Abort Scanning", 1);
    ASSERT_TRUE(KeysTo(box, "Return"));
    // The hand reaches the page's end short of its lines; the scan then ends by the time-out.
    const auto end = Clock::now() + std::chrono::seconds(90);
    while (Clock::now() < end && run.Log().find("nothing was kept") == std::string::npos &&
           run.Log().find("wrote ") == std::string::npos)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::string log = run.Log();
    EXPECT_NE(log.find("Lines lost while a box was open"), std::string::npos) << log;
    // The card's count, said by twacquire: 3 s of a hand at 1 in/s and 200 dpi
    // is 600 lines, of which the rings hold fewer than 100.
    const size_t said = log.find(" lines were lost: the source's line ring was full");
    ASSERT_NE(said, std::string::npos) << log;
    const int lost = std::atoi(log.c_str() + log.rfind(' ', said - 1) + 1);
    EXPECT_GT(lost, 300) << log;
    std::vector<Watch> watches{{"Lines lost while a box was open", kRed, Face::System}};
    WatchScreen(run, watches, 5);
    EXPECT_TRUE(watches[0].seen) << log;
}

// Where the screen shows `text` in `colour` on `ground` (most of its box
// that is not ink is that colour: no match on the dark desktop, nor white
// text on a white page), or (-1, -1).
QPoint FindOn(const QImage& screen, const QString& text, QRgb colour, QRgb ground, Face face) {
    const std::vector<QPoint> ink = Ink(text, face);
    int w = 0, h = 0, top = 1 << 20;
    for (const QPoint& p : ink) w = std::max(w, p.x() + 1), h = std::max(h, p.y() + 1), top = std::min(top, p.y());
    std::vector<bool> inked(static_cast<size_t>(w * h), false);
    for (const QPoint& p : ink) inked[static_cast<size_t>(p.y() * w + p.x())] = true;
    for (const QPoint& at : FindAll(screen, text, colour, face)) {
        int grounds = 0, others = 0;
        for (int y = top; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (inked[static_cast<size_t>(y * w + x)]) continue;
                ((screen.pixel(at.x() + x, at.y() + y) & 0xFFFFFF) == (ground & 0xFFFFFF) ? grounds : others)++;
            }
        if (grounds >= 9 * (grounds + others) / 10) return at;
    }
    return QPoint(-1, -1);
}

const QRgb kWhite = qRgb(255, 255, 255), kGrey = qRgb(128, 128, 128), kHighlight = qRgb(0, 0, 128);

// Waits until `text` is on the screen in `colour` on `ground`; its place, or (-1, -1).
QPoint WaitFor(const QString& text, QRgb colour, QRgb ground, Face face, double seconds) {
    const auto end = Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    do {
        const QPoint at = FindOn(Screen(), text, colour, ground, face);
        if (at.x() >= 0) return at;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (Clock::now() < end);
    return QPoint(-1, -1);
}

bool ClickAt(QPoint text) {
    const std::string cmd = "xdotool mousemove " + std::to_string(text.x() + 6) + " " + std::to_string(text.y() + 8) + " click 1";
    return std::system(cmd.c_str()) == 0;
}

TEST(TwacquireUi, MenusOpenAndChooseByThePointerAndByTheKeys) {
    if (!OnOwnXServer()) GTEST_SKIP() << "needs its own X server (scripts/with-x-server)";
    UiRun run;
    run.Start("--xfer native --dpi 100 --length 4 --speed 1 --out scan.png");
    const std::string window = WaitForWindow("Hand Scanner", 20);
    ASSERT_FALSE(window.empty()) << run.Log();
    // The pointer: Unit on the bar, then Cm in its popup.
    const QPoint unit = WaitFor("Unit", kBlack, kWhite, Face::System, 10);
    ASSERT_GE(unit.x(), 0) << "no Unit on the bar";
    ASSERT_TRUE(ClickAt(unit));
    // The item under the pointer is inverted: white text on the highlight.
    const QPoint inverted = WaitFor("Unit", kWhite, kHighlight, Face::System, 5);
    ASSERT_GE(inverted.x(), 0) << "Unit is not drawn inverted";
    EXPECT_EQ(inverted, unit);
    EXPECT_EQ(Screen().pixel(unit.x() - 2, unit.y() + 8) & 0xFFFFFF, kHighlight & 0xFFFFFF);
    const QPoint cm = WaitFor("Cm", kBlack, kWhite, Face::System, 5);
    ASSERT_GE(cm.x(), 0) << "Unit's popup did not open";
    EXPECT_GT(cm.y(), unit.y());
    if (const char* shot = std::getenv("TREVOLUX_TEST_MENU_SHOT")) Screen().save(QString::fromLocal8Bit(shot) + "-unit.png");
    ASSERT_TRUE(ClickAt(cm));
    EXPECT_GE(WaitFor("Scan Length (cms)", kBlack, kWhite, Face::Dialog, 5).x(), 0) << "Cm was not chosen";
    EXPECT_GE(WaitFor("Unit", kBlack, kWhite, Face::System, 5).x(), 0) << "the menu did not close";

    // The keys: Alt+U opens Unit's popup at Inch, Return chooses it.
    ASSERT_TRUE(KeysTo(window, "alt+u"));
    EXPECT_GE(WaitFor("Inch", kWhite, kHighlight, Face::System, 5).x(), 0) << "Alt+U did not open Unit at Inch";
    ASSERT_TRUE(KeysTo(window, "Return"));
    EXPECT_GE(WaitFor("Scan Length (inches)", kBlack, kWhite, Face::Dialog, 5).x(), 0) << "Inch was not chosen";
    // Alt alone selects Setup; Down opens it, Right goes to Resolution (a command), Return opens its dialog.
    ASSERT_TRUE(KeysTo(window, "alt"));
    ASSERT_GE(WaitFor("Setup", kWhite, kHighlight, Face::System, 5).x(), 0) << "Alt did not select the bar";
    ASSERT_TRUE(KeysTo(window, "Down"));
    EXPECT_GE(WaitFor("Scanner Type", kWhite, kHighlight, Face::System, 5).x(), 0) << "Down did not open Setup";
    ASSERT_TRUE(KeysTo(window, "Down Right"));  // Scan Mode's cascade
    EXPECT_GE(WaitFor("Halftone Mode", kBlack, kWhite, Face::System, 5).x(), 0) << "Right did not open Scan Mode";
    if (const char* shot = std::getenv("TREVOLUX_TEST_MENU_SHOT")) Screen().save(QString::fromLocal8Bit(shot) + "-setup.png");
    // Esc closes the cascade, then Setup's popup; Right goes to Resolution (a command); Return opens its dialog.
    ASSERT_TRUE(KeysTo(window, "Escape Escape Right Return"));
    const std::string resolution = WaitForWindow("Resolution \\( DPI \\)", 10);
    ASSERT_FALSE(resolution.empty()) << "Return on Resolution did not open its dialog\n" << run.Log();
    ASSERT_TRUE(KeysTo(resolution, "Escape"));
    const auto closing = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < closing && !WaitForWindow("Resolution \\( DPI \\)", 0.1).empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(WaitForWindow("Resolution \\( DPI \\)", 0.1).empty()) << "Esc did not close Resolution";

    // While a scan runs, the bar's items but Quit are grayed: Setup's text is grey.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(ClickButton("Scan")) << "no Scan button on the screen";
    EXPECT_GE(WaitFor("Setup", kGrey, kWhite, Face::System, 5).x(), 0) << "Setup is not grey while scanning";
    EXPECT_GE(FindOn(Screen(), "Quit", kBlack, kWhite, Face::System).x(), 0);
    // A click on grayed Setup opens nothing.
    const QPoint setup = FindOn(Screen(), "Setup", kGrey, kWhite, Face::System);
    ASSERT_TRUE(ClickAt(setup));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_LT(FindOn(Screen(), "Scanner Type", kBlack, kWhite, Face::System).x(), 0);
    EXPECT_LT(FindOn(Screen(), "Scanner Type", kWhite, kHighlight, Face::System).x(), 0);
}

// The part of the screen a window shows, by the X server's geometry of it.
QRect WindowRect(const std::string& window) {
    int x = 0, y = 0, w = 0, h = 0;
    std::istringstream geometry(Sh("xwininfo -id " + window));
    for (std::string line; std::getline(geometry, line);) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::string key = line.substr(0, colon);
        const int value = std::atoi(line.c_str() + colon + 1);
        if (key.find("Absolute upper-left X") != std::string::npos) x = value;
        if (key.find("Absolute upper-left Y") != std::string::npos) y = value;
        if (key.find("Width") != std::string::npos) w = value;
        if (key.find("Height") != std::string::npos) h = value;
    }
    return QRect(x, y, w, h);
}

// Clicks with the pointer at the centre of a control that a template places
// at (x, y, cx, cy) dialog units in the window (MS Sans Serif 8: 6 x 13 base units).
bool ClickControlAt(const std::string& window, int x, int y, int cx, int cy) {
    const int px = (2 * x + cx) * 6 / 8, py = (2 * y + cy) * 13 / 16;
    return std::system(("xdotool mousemove --window " + window + " " + std::to_string(px) + " " + std::to_string(py) +
                        " click 1").c_str()) == 0;
}

// Waits up to `seconds` for the screen's part `area` to be (or not to be) `like`.
bool AreaBecomes(const QRect& area, const QImage& like, bool same, double seconds) {
    const auto end = Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    do {
        if ((Screen().copy(area) == like) == same) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (Clock::now() < end);
    return false;
}

TEST(TwacquireUi, HelpFromAboutFollowsALinkBackReturnsToTheTopAndPrintWritesAPdf) {
    if (!OnOwnXServer()) GTEST_SKIP() << "needs its own X server (scripts/with-x-server)";
    UiRun run;
    // No print server: this machine has no printer, so Print writes into the home folder.
    run.Start("--xfer native --out scan.png", "HOME=" + run.dir.path + " CUPS_SERVER=" + run.dir.File("no-cups-here"));
    ASSERT_FALSE(WaitForWindow("Hand Scanner", 20).empty()) << run.Log();
    // About on the menu bar, then Help in About, with the pointer.
    QPoint about(-1, -1);
    for (int i = 0; i < 100 && about.x() < 0; ++i, std::this_thread::sleep_for(std::chrono::milliseconds(100)))
        about = Find(Screen(), QStringLiteral("About"), kBlack, Face::System);
    ASSERT_GE(about.x(), 0) << "no About on the menu bar";
    ASSERT_EQ(std::system(("xdotool mousemove " + std::to_string(about.x() + 10) + " " + std::to_string(about.y() + 8) +
                           " click 1").c_str()), 0);
    const std::string info = WaitForWindow("About", 10);
    ASSERT_FALSE(info.empty()) << run.Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(ClickControlAt(info, 10, 133, 34, 14));  // About's Help
    const std::string help = WaitForWindow("TREVOLUX.HLP - Help", 10);
    ASSERT_FALSE(help.empty()) << run.Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // The topic text, below the button bar.
    const QRect window = WindowRect(help);
    ASSERT_GT(window.height(), 100);
    const QRect topic = window.adjusted(0, 40, 0, 0);
    const QImage top = Screen().copy(topic);
    if (const char* dump = std::getenv("TREVOLUX_TEST_SCREEN_DUMP")) Screen().copy(window).save(QString::fromLocal8Bit(dump));
    // A link: the first pixel of the links' blue in the contents.
    QPoint link(-1, -1);
    for (int y = 0; y < top.height() && link.x() < 0; ++y)
        for (int x = 0; x < top.width(); ++x)
            if ((top.pixel(x, y) & 0xFFFFFF) == 0x0000FF) {
                link = topic.topLeft() + QPoint(x, y);
                break;
            }
    ASSERT_GE(link.x(), 0) << "no link in the help window";
    ASSERT_EQ(std::system(("xdotool mousemove " + std::to_string(link.x() + 1) + " " + std::to_string(link.y() + 1) +
                           " click 1").c_str()), 0);
    EXPECT_TRUE(AreaBecomes(topic, top, false, 5)) << "the link did not jump";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(Screen().copy(topic) == top) << "the topic jumped to did not stay";
    ASSERT_TRUE(ClickControlAt(help, 44, 2, 40, 14));  // Back
    const bool again = AreaBecomes(topic, top, true, 5);
    EXPECT_TRUE(again) << "Back did not show the top again";
    if (const char* dump = std::getenv("TREVOLUX_TEST_SCREEN_DUMP"); dump && !again) {
        top.save(QString::fromLocal8Bit(dump) + QStringLiteral(".top.png"));
        Screen().copy(topic).save(QString::fromLocal8Bit(dump) + QStringLiteral(".back.png"));
    }

    ASSERT_TRUE(ClickControlAt(help, 86, 2, 40, 14));  // Print
    const std::string pdf = run.dir.File("TREVOLUX-help.pdf");
    ASSERT_FALSE(WaitForWindow("Help", 20).empty()) << "no box says where the topic went";
    std::ifstream in(pdf, std::ios::binary);
    std::string written((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GT(written.size(), 1000u) << pdf;
    EXPECT_EQ(written.substr(0, 5), "%PDF-");
    bool said = false;
    for (int i = 0; i < 50 && !said; ++i, std::this_thread::sleep_for(std::chrono::milliseconds(100))) {
        const QImage screen = Screen();
        for (Face face : {Face::Dialog, Face::System})
            said = said || Find(screen, QStringLiteral("No printer is set up."), kBlack, face).x() >= 0;
    }
    EXPECT_TRUE(said) << "the box does not say that no printer is set up";
    EXPECT_TRUE(KeysTo(WaitForWindow("Help", 1), "Return"));
}

// A caption as a pattern for xdotool's search (an extended regular expression).
std::string Exactly(const std::string& caption) {
    std::string pattern = "^";
    for (char c : caption) {
        if (std::strchr("()[]{}.*+?^$|\\", c)) pattern += '\\';
        pattern += c;
    }
    return pattern + "$";
}

// The centre of `text`'s ink, from the place FindOn gives.
QPoint InkCentre(const QString& text, QPoint at) {
    QRect box;
    for (const QPoint& p : Ink(text, Face::Dialog)) box |= QRect(p, QSize(1, 1));
    return at + box.center();
}

std::string FolderOf(pid_t pid) {
    char path[PATH_MAX];
    const ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/cwd").c_str(), path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : "";
}

std::string RealPath(const std::string& path) {
    char real[PATH_MAX];
    return realpath(path.c_str(), real) ? real : path;
}

bool Gone(const std::string& pattern, double seconds) {
    const auto end = Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    while (Clock::now() < end) {
        if (Sh("xdotool search --onlyvisible --name '" + pattern + "' 2>/dev/null").empty()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Browsing another folder in the pattern editor's Load dialog, cancelled,
// leaves the scan where --out said and the program in the folder it was
// started in.
TEST(TwacquireUi, BrowsingAFolderInLoadThenScanningWritesWhereOutSaid) {
    if (!OnOwnXServer()) GTEST_SKIP() << "needs its own X server (scripts/with-x-server)";
    UiRun run;
    const std::string browsed = run.dir.File("browsed");
    std::system(("mkdir -p " + browsed + " && printf 'BM' > " + browsed + "/INSIDE.BMP").c_str());
    run.Start("--xfer native --dpi 100 --length 0.5 --speed 4 --out scan.png");
    const std::string window = WaitForWindow("Hand Scanner", 20);
    ASSERT_FALSE(window.empty()) << run.Log();

    // Setup > Scan Mode > Halftone Mode > User Define opens the pattern editor.
    for (const char* key : {"alt+s", "m", "h", "u"}) {
        ASSERT_TRUE(KeysTo(window, key));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    const std::string editor = WaitForWindow(Exactly("User Define 8 * 8 Matrix (0 --- 255)"), 10);
    ASSERT_FALSE(editor.empty()) << "no pattern editor\n" << run.Log();
    ASSERT_TRUE(ClickButton("Load")) << "no Load button on the screen";
    const std::string load = WaitForWindow("Load", 10);
    ASSERT_FALSE(load.empty()) << run.Log();

    // A double click on the folder in the Directories list: its files are listed.
    const QPoint listed = WaitFor("browsed/", kBlack, kWhite, Face::Dialog, 10);
    ASSERT_GE(listed.x(), 0) << "the folder is not in the Directories list";
    const QPoint folder = InkCentre("browsed/", listed);
    Sh("xdotool mousemove " + std::to_string(folder.x()) + " " + std::to_string(folder.y()) +
       " click --repeat 2 --delay 60 1");
    EXPECT_GE(WaitFor("INSIDE.BMP", kBlack, kWhite, Face::Dialog, 10).x(), 0) << "the browsed folder's file is not listed";
    EXPECT_EQ(FolderOf(run.pid), RealPath(run.dir.path)) << "browsing moved the program to another folder";

    ASSERT_TRUE(KeysTo(load, "Escape"));
    ASSERT_TRUE(Gone("^Load$", 10));
    ASSERT_TRUE(KeysTo(editor, "Escape"));
    ASSERT_TRUE(Gone(Exactly("User Define 8 * 8 Matrix (0 --- 255)"), 10));

    ASSERT_TRUE(ClickButton("Scan")) << "no Scan button on the screen";
    const std::string wrote = "wrote " + run.dir.File("scan.png");
    const auto end = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < end && run.Log().find(wrote) == std::string::npos)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_NE(run.Log().find(wrote), std::string::npos) << run.Log();
    EXPECT_FALSE(QImage(QString::fromStdString(run.dir.File("scan.png"))).isNull());
    EXPECT_EQ(FilesIn(browsed), std::vector<std::string>{"INSIDE.BMP"});
    EXPECT_EQ(FolderOf(run.pid), RealPath(run.dir.path));
}

// The window manager's frame of an X window: its title bar band as the
// screen shows it, with the window active.
QImage TitleBar(const std::string& window) {
    Sh("xdotool windowactivate --sync " + window + " 2>/dev/null");
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    int left = 0, right = 0, top = 0, bottom = 0;
    const std::string extents = Sh("xprop -id " + window + " _NET_FRAME_EXTENTS");
    const size_t eq = extents.find('=');
    if (eq == std::string::npos ||
        std::sscanf(extents.c_str() + eq + 1, " %d, %d, %d, %d", &left, &right, &top, &bottom) != 4 || top <= 0)
        return QImage();
    const QRect client = WindowRect(window);
    if (client.isEmpty()) return QImage();
    return Screen().copy(client.x() - left, client.y() - top, client.width() + left + right, top);
}

bool SameColumn(const QImage& a, int ax, const QImage& b, int bx) {
    for (int y = 0; y < a.height(); ++y) {
        const QRgb p = a.pixel(ax, y), q = b.pixel(bx, y);
        if (std::abs(qRed(p) - qRed(q)) > 8 || std::abs(qGreen(p) - qGreen(q)) > 8 || std::abs(qBlue(p) - qBlue(q)) > 8)
            return false;
    }
    return true;
}

// The Time Out dialog is wide enough for the window manager to draw its
// whole caption: the caption's pixels as the manager draws them in a wide
// window are all found in the dialog's title bar (a cut caption is drawn
// "Time ...onds )").
TEST(TwacquireUi, TheTimeOutDialogsTitleBarShowsItsWholeCaption) {
    if (!OnOwnXServer()) GTEST_SKIP() << "needs its own X server (scripts/with-x-server)";
    const char* caption = "Time Out ( Seconds )";
    UiRun run;
    run.Start("--xfer native --out scan.png");
    const std::string window = WaitForWindow("Hand Scanner", 20);
    ASSERT_FALSE(window.empty()) << run.Log();
    ASSERT_TRUE(KeysTo(window, "alt+t"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(KeysTo(window, "o"));
    const std::string dialog = WaitForWindow(Exactly(caption), 10);
    ASSERT_FALSE(dialog.empty()) << run.Log();

    // The same caption in a window far wider than it needs, as a dialog too.
    plat::EnsureGuiApplication();
    QWidget wide;
    wide.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                        Qt::WindowCloseButtonHint);
    wide.setWindowTitle(QString::fromLatin1(caption));
    wide.setFixedSize(700, 40);
    wide.show();
    const auto end = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < end && !wide.windowHandle()->isExposed()) {
        plat::PumpDisplayEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const QImage reference = TitleBar(std::to_string(wide.winId()));
    wide.hide();
    plat::PumpDisplayEvents();
    ASSERT_FALSE(reference.isNull()) << "the window manager gives no frame extents";
    // The caption's columns: those in the middle that differ from the label's ground.
    const int ground = reference.width() / 2 + 250;
    int first = -1, last = -1;
    for (int x = reference.width() / 2 - 250; x < ground; ++x)
        if (!SameColumn(reference, x, reference, ground)) {
            if (first < 0) first = x;
            last = x;
        }
    ASSERT_GE(first, 0) << "no caption drawn in the wide window's title bar";
    const QImage text = reference.copy(first, 0, last - first + 1, reference.height());

    const QImage bar = TitleBar(dialog);
    ASSERT_FALSE(bar.isNull());
    ASSERT_EQ(bar.height(), text.height());
    bool whole = false;
    for (int at = 0; !whole && at + text.width() <= bar.width(); ++at) {
        whole = true;
        for (int x = 0; whole && x < text.width(); ++x) whole = SameColumn(text, x, bar, at + x);
    }
    // With TREVOLUX_SHOTS set to a folder, what the test compared is left there.
    if (const char* shots = std::getenv("TREVOLUX_SHOTS")) {
        text.save(QString::fromLocal8Bit(shots) + "/time-out-caption.png");
        bar.save(QString::fromLocal8Bit(shots) + "/time-out-title-bar.png");
    }
    EXPECT_TRUE(whole) << "the title bar (" << bar.width() << " px) does not show the whole caption ("
                       << text.width() << " px)";
    ASSERT_TRUE(KeysTo(dialog, "Escape"));
}

}  // namespace
