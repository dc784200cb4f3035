// The source in programs that run no message loop of ours: twain_probe, a
// TWAIN application as other programs are, on an X server with a window
// manager. A person presses Scan with the pointer (xdotool moves the X
// pointer and clicks), the image arrives by a native transfer equal to
// twacquire's, and Quit ends the session with MSG_CLOSEDSREQ: with
// call-backs and with DAT_EVENT polling, from the main thread and from a
// worker, with and without a Qt application of the program's own.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/qt/backend.h"
#include "platform/user/user.h"
#include "source/data_segment.h"
#include "source/resources/dialog_ids.h"
#include "tests/common/fixtures.h"
#include "tests/common/real_input.h"

namespace {

constexpr const char* kMachine = "card=0x100,irq=5,model=gray800,speed=20";

// A child process whose standard output is read line by line.
struct Child {
    pid_t pid = -1;
    int out = -1;
    std::string pending;
    std::vector<std::string> lines;

    ~Child() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (out >= 0) close(out);
        if (!errors.empty()) std::remove(errors.c_str());
    }

    std::string errors;  // the file standard error goes to

    bool Start(const std::vector<std::string>& args, const std::vector<std::string>& env) {
        int fds[2];
        if (pipe(fds) != 0) return false;
        char name[] = "/tmp/twain-probe-errors-XXXXXX";
        const int err = mkstemp(name);
        if (err < 0) return false;
        errors = name;
        pid = fork();
        if (pid == 0) {
            dup2(fds[1], 1);
            dup2(err, 2);
            close(fds[0]);
            close(fds[1]);
            for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
            std::vector<char*> argv;
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(fds[1]);
        close(err);
        out = fds[0];
        return pid > 0;
    }

    // The first line (read from now on or already read) that starts with
    // `prefix`; empty when none came within the time.
    std::string WaitFor(const std::string& prefix, double seconds) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        size_t seen = 0;
        for (;;) {
            for (; seen < lines.size(); ++seen)
                if (lines[seen].rfind(prefix, 0) == 0) return lines[seen];
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || out < 0) return "";
            pollfd p{out, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buf[512];
            ssize_t n = read(out, buf, sizeof buf);
            if (n <= 0) {
                close(out);
                out = -1;
                continue;
            }
            pending.append(buf, static_cast<size_t>(n));
            for (size_t nl; (nl = pending.find('\n')) != std::string::npos; pending.erase(0, nl + 1))
                lines.push_back(pending.substr(0, nl));
        }
    }

    int Wait(double seconds) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

    // What it wrote, standard output then standard error.
    std::string Transcript() const {
        std::string all;
        for (const std::string& l : lines) all += l + "\n";
        if (FILE* f = std::fopen(errors.c_str(), "r")) {
            char buf[512];
            while (std::fgets(buf, sizeof buf, f)) all += buf;
            std::fclose(f);
        }
        return all;
    }
};

std::string Shell(const std::string& command) { return RunShell(command).output; }

bool OnRealDisplay() {
    const char* display = std::getenv("DISPLAY");
    return display && *display && plat::EnsureGuiApplication() && plat::DisplayPresent();
}

// Where Scan and the Quit menu are in the dialog's window, measured on a
// dialog of the source made here on the same display (same template, fonts
// and style as the probe's).
struct DialogPoints {
    QPoint scan;
    QPoint quit;
};

class OnXServer : public SourceTest {
protected:
    void SetUp() override {
        SourceTest::SetUp();
        if (!OnRealDisplay()) GTEST_SKIP() << "needs an X server (the hosts_on_x_server test starts one)";
        if (Shell("command -v xdotool").empty()) GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
        boxes_.Uninstall();
        boxes_.Install();
    }

    DialogPoints Measure() {
        Open();
        TW_USERINTERFACE ui{1, 0, nullptr};
        EXPECT_EQ(Call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
        plat::HWND dialog = ds().ScanDialog;
        DialogPoints points;
        points.scan = real_input::RectInGrab(plat::GetDlgItem(dialog, IDC_SCAN)).center();
        const QRect quit = real_input::MenuBarItemInGrab(dialog, kMenuBarQuit);
        EXPECT_FALSE(quit.isEmpty());
        points.quit = quit.center();
        TW_USERINTERFACE off{0, 0, nullptr};
        Call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &off);
        Call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &sourceId_);
        return points;
    }

    std::vector<std::string> Environment(const TempDir& windir) const {
        return {"TREVOLUX_WINDIR=" + windir.path, std::string("TREVOLUX_MACHINE=") + kMachine + ",page=" + SourceDir() +
                                                      "/samples/chart.png"};
    }

    std::vector<std::string> Probe(const std::vector<std::string>& extra) const {
        std::vector<std::string> args{BuildDir() + "/bin/twain_probe", "--dsm", BuildDir() + "/disk/TWAIN.DLL",
                                      "--timeout", "60"};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
};

// The dialog's X window, once it is mapped.
std::string DialogWindow() {
    for (int i = 0; i < 100; ++i) {
        std::string id = Shell("xdotool search --onlyvisible --name '^Hand Scanner$' 2>/dev/null | head -1");
        while (!id.empty() && (id.back() == '\n' || id.back() == '\r')) id.pop_back();
        if (!id.empty()) return id;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return "";
}

void ClickAt(const std::string& window, QPoint p) {
    Shell("xdotool mousemove --window " + window + " " + std::to_string(p.x()) + " " + std::to_string(p.y()) +
          " click 1");
}

QImage Gray(const std::string& path) { return QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_Grayscale8); }

// Quit in the dialog's menu bar, then Yes in "Do you want to quit?" once the
// box is there: the program hears MSG_CLOSEDSREQ and ends well.
void QuitWithYes(Child& probe, const std::string& window, const DialogPoints& points) {
    ClickAt(window, points.quit);
    Shell("for i in $(seq 1 100); do xdotool search --onlyvisible --name '^Quit$' >/dev/null 2>&1 && break; sleep 0.1; done");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Shell("xdotool key alt+y");
    EXPECT_NE(probe.WaitFor("closedsreq", 30), "") << probe.Transcript();
    EXPECT_EQ(probe.Wait(30), 0) << probe.Transcript();
}

struct HostCase {
    const char* name;
    std::vector<std::string> options;
};

class OnXServerHosts : public OnXServer, public ::testing::WithParamInterface<HostCase> {};

TEST_P(OnXServerHosts, PointerPressOnScanGivesTheImageAndQuitAsksToClose) {
    const DialogPoints points = Measure();
    ASSERT_FALSE(points.scan.isNull());

    TempDir work;
    // twacquire's image of the same machine and settings.
    const std::string reference = work.File("twacquire.bmp");
    std::string twacquire = "TREVOLUX_WINDIR=" + work.path + " " + BuildDir() + "/bin/twacquire --xfer native --speed 20 --out " +
                            reference;
    ASSERT_EQ(RunShell(twacquire).status, 0) << Shell(twacquire);

    TempDir windir;
    const std::string image = work.File("probe.bmp");
    std::vector<std::string> options = GetParam().options;
    options.insert(options.end(), {"--out", image});
    Child probe;
    ASSERT_TRUE(probe.Start(Probe(options), Environment(windir)));
    ASSERT_NE(probe.WaitFor("enabled", 30), "") << probe.Transcript();
    const std::string window = DialogWindow();
    ASSERT_FALSE(window.empty()) << "no dialog window on the display";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    ClickAt(window, points.scan);
    ASSERT_NE(probe.WaitFor("xferready", 30), "") << probe.Transcript();
    ASSERT_NE(probe.WaitFor("image ", 60), "") << probe.Transcript();
    EXPECT_EQ(probe.WaitFor("image ", 0), "image 826 400 8");

    // What a person sees: the chart's dark patches in the dialog's preview.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    QImage shot = QGuiApplication::primaryScreen()->grabWindow(std::stoul(window)).toImage().convertToFormat(
        QImage::Format_Grayscale8);
    int dark = 0;
    for (int y = shot.height() / 2; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) dark += shot.pixelColor(x, y).red() < 48;
    EXPECT_GT(dark, 2000) << "the preview shows no chart";

    QuitWithYes(probe, window, points);

    QImage mine = Gray(image), theirs = Gray(reference);
    ASSERT_FALSE(mine.isNull());
    ASSERT_EQ(mine.size(), theirs.size());
    for (int y = 0; y < mine.height(); ++y)
        ASSERT_EQ(std::memcmp(mine.constScanLine(y), theirs.constScanLine(y), static_cast<size_t>(mine.width())), 0)
            << "row " << y << " differs from twacquire's";
}

const HostCase kHosts[] = {HostCase{"CallBack", {}}, HostCase{"Polling", {"--poll"}},
                           HostCase{"WorkerThread", {"--worker"}}, HostCase{"QtApplication", {"--qt"}},
                           HostCase{"QtApplicationWorker", {"--qt", "--worker", "--poll"}}};

std::string HostName(const ::testing::TestParamInfo<HostCase>& info) { return info.param.name; }
void PrintTo(const HostCase& c, std::ostream* out) { *out << c.name; }

INSTANTIATE_TEST_SUITE_P(Hosts, OnXServerHosts, ::testing::ValuesIn(kHosts), HostName);

// The windows on the X server named `caption`, shown.
std::vector<std::string> WindowsNamed(const std::string& caption) {
    std::vector<std::string> ids;
    std::string out = Shell("xdotool search --onlyvisible --name '^" + caption + "$' 2>/dev/null");
    for (size_t nl; (nl = out.find('\n')) != std::string::npos; out.erase(0, nl + 1))
        if (nl > 0) ids.push_back(out.substr(0, nl));
    return ids;
}

class OnXServerFailureBox : public OnXServer, public ::testing::WithParamInterface<HostCase> {};

// A failure while the dialog is up is said in a box on the screen after the
// call has returned, once for the same failure twice; the dialog keeps
// working under it (Scan with the pointer gives the image) and Return
// closes it: on the source's own message thread and on the program's Qt
// thread.
TEST_P(OnXServerFailureBox, IsSaidOnceAndHoldsNeitherTheCallNorTheDialog) {
    const DialogPoints points = Measure();
    ASSERT_FALSE(points.scan.isNull());
    TempDir windir, work;
    std::vector<std::string> options = GetParam().options;
    options.insert(options.end(), {"--fail", "--out", work.File("probe.bmp")});
    Child probe;
    ASSERT_TRUE(probe.Start(Probe(options), Environment(windir)));
    ASSERT_NE(probe.WaitFor("enabled", 30), "") << probe.Transcript();
    for (int k = 0; k < 2; ++k) {
        const std::string said = probe.WaitFor("set while enabled", 10);
        ASSERT_NE(said, "") << probe.Transcript();
        EXPECT_NE(said.find("fail:"), std::string::npos) << said;
        EXPECT_LT(std::atof(said.c_str() + said.rfind(" in ") + 4), 1.0) << said;
        probe.lines.erase(std::find(probe.lines.begin(), probe.lines.end(), said));
    }
    const std::string window = DialogWindow();
    ASSERT_FALSE(window.empty()) << "no dialog window on the display";
    const std::string caption = "Scanner TWAIN Source Error";
    std::vector<std::string> boxes;
    for (int i = 0; i < 100 && boxes.empty(); ++i, std::this_thread::sleep_for(std::chrono::milliseconds(100)))
        boxes = WindowsNamed(caption);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    boxes = WindowsNamed(caption);
    ASSERT_EQ(boxes.size(), 1u) << "boxes of the same failure: " << boxes.size();

    ClickAt(window, points.scan);
    ASSERT_NE(probe.WaitFor("xferready", 30), "") << probe.Transcript();
    ASSERT_NE(probe.WaitFor("image ", 60), "") << probe.Transcript();
    EXPECT_EQ(WindowsNamed(caption), boxes) << "the box went with the scan";

    Shell("xdotool windowactivate --sync " + boxes[0] + " key Return");
    for (int i = 0; i < 50 && !WindowsNamed(caption).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(WindowsNamed(caption).empty()) << "Return left the box open";

    QuitWithYes(probe, window, points);
}

INSTANTIATE_TEST_SUITE_P(Hosts, OnXServerFailureBox, ::testing::ValuesIn(kHosts), HostName);

// Every capability and the later triplets with a display present: each
// call returns within a second (a box waiting for a click would hold it).
TEST_F(OnXServer, WalkOfEveryCapabilityAndLaterTripletHoldsNoCall) {
    for (const char* variant : {"", "--qt"}) {
        TempDir windir;
        std::vector<std::string> options{"--walk"};
        if (*variant) options.push_back(variant);
        Child probe;
        ASSERT_TRUE(probe.Start(Probe(options), Environment(windir)));
        std::string walked = probe.WaitFor("walked", 120);
        ASSERT_NE(walked, "") << probe.Transcript();
        EXPECT_EQ(probe.WaitFor("slow", 0), "") << probe.Transcript();
        EXPECT_EQ(probe.Wait(30), 0) << probe.Transcript();
    }
}

}  // namespace
