#include "devices/et4000_screen.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QWidget>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/dos/console.h"
#include "platform/dos/video.h"
#include "platform/qt/backend.h"

namespace dev {
namespace {

uint32_t NowMs() {
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The monitor: paints the screen scaled to the window, and hands keys typed
// into it to the console, as the PC's one keyboard would.
class ScreenWidget : public QWidget {
public:
    explicit ScreenWidget(const Et4000Screen* screen) : screen_(screen) {
        setWindowTitle("SCANTEST: ET4000 1024 x 768 x 256");
        resize(ET4000_WIDTH, ET4000_HEIGHT);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        QImage image = screen_->Image();
        QSize size = image.size().scaled(this->size(), Qt::KeepAspectRatio);
        QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
        p.drawImage(target, image);
    }
    void keyPressEvent(QKeyEvent* e) override {
        switch (e->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter: plat::PushKey(plat::KEY_ENTER); return;
            case Qt::Key_Escape: plat::PushKey(plat::KEY_ESC); return;
            default: break;
        }
        QByteArray text = e->text().toLatin1();
        plat::PushKey(text.isEmpty() ? plat::KEY_EXTENDED : static_cast<unsigned char>(text[0]));
    }

    // Closing the window is the Esc key: scantest leaves as it does on Esc,
    // never running on with no window to show.
    void closeEvent(QCloseEvent* e) override {
        e->accept();
        plat::PushKey(plat::KEY_ESC);
    }

private:
    const Et4000Screen* screen_;
};

// The window needs widgets: a QApplication, made on first need by the platform.
bool EnsureApplication() {
    return plat::EnsureGuiApplication() && qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

// While the display is being opened, Qt's platform plugins say in several
// lines that a display is not there; the program says it once, itself.
bool g_openingDisplay = false;
QtMessageHandler g_nextHandler = nullptr;

void OpeningHandler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (g_openingDisplay && context.category && std::strncmp(context.category, "qt.qpa", 6) == 0) return;
    if (g_nextHandler) g_nextHandler(type, context, text);
}

std::string DisplayName() {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return x && *x ? x : wayland && *wayland ? wayland : "";
}

// Opens the display, falling back to no display (the offscreen platform)
// instead of ending the program when the one named cannot be opened.
void OpenDisplay() {
    const char* chosen = std::getenv("QT_QPA_PLATFORM");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    std::string platforms = chosen && *chosen ? chosen : (wayland && *wayland ? "wayland;xcb" : "xcb");
    setenv("QT_QPA_PLATFORM", (platforms + ";offscreen").c_str(), 1);
    g_nextHandler = qInstallMessageHandler(OpeningHandler);
    g_openingDisplay = true;
    EnsureApplication();
    g_openingDisplay = false;
}

// Whether a file can be written at `path`: tried for real (an existing file
// is opened without being changed, a new one made and removed again), since
// only that answers for read-only mounts and permissions alike.
bool CanWrite(const std::string& path, std::string* why) {
    int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    bool made = false;
    if (fd < 0 && errno == ENOENT) {
        fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        made = fd >= 0;
    }
    if (fd < 0) {
        *why = std::strerror(errno);
        return false;
    }
    close(fd);
    if (made) unlink(path.c_str());
    return true;
}

}  // namespace

struct Et4000Screen::Window {
    std::unique_ptr<ScreenWidget> widget;
};

Et4000Screen::Et4000Screen() : memory_(static_cast<size_t>(ET4000_WIDTH) * ET4000_HEIGHT, 0) {}

Et4000Screen::~Et4000Screen() { Detach(); }

void Et4000Screen::Attach() {
    plat::VideoAdapter adapter;
    adapter.setMode = SetModeThunk;
    adapter.dacChanged = DacChangedThunk;
    adapter.context = this;
    plat::AttachVideoAdapter(adapter);
    attached_ = true;
}

void Et4000Screen::Detach() {
    if (!attached_) return;
    plat::DetachVideoAdapter();
    attached_ = false;
}

void Et4000Screen::UseWindow(bool on) {
    useWindow_ = false;
    displayError_.clear();
    if (!on || !plat::DisplayPresent()) return;
    if (!QCoreApplication::instance()) OpenDisplay();
    useWindow_ = EnsureApplication() && plat::DisplayPresent();
    if (!useWindow_) displayError_ = "cannot open the display " + DisplayName();
}

bool Et4000Screen::SavePngOnLeave(const std::string& path, std::string* error) {
    pngPath_.clear();
    if (!path.empty() && !CanWrite(path, error)) {
        *error = "cannot write the screen to " + path + ": " + *error;
        return false;
    }
    pngPath_ = path;
    return true;
}

bool Et4000Screen::SetModeThunk(uint8_t mode, void* self) { return static_cast<Et4000Screen*>(self)->SetMode(mode); }

void Et4000Screen::DacChangedThunk(void* self) {
    auto* screen = static_cast<Et4000Screen*>(self);
    if (screen->window_) screen->window_->widget->update();
}

bool Et4000Screen::SetMode(uint8_t mode) {
    if (mode == plat::VIDEO_MODE_ET4000_1024) {
        std::fill(memory_.begin(), memory_.end(), uint8_t{0});
        graphics_ = true;
        displayStart_ = 0;
        rowsDrawn_ = 0;
        rowsCounted_ = -1;
        if (useWindow_ && EnsureApplication()) {
            if (!window_) window_ = std::make_unique<Window>(Window{std::make_unique<ScreenWidget>(this)});
            window_->widget->show();
            window_->widget->raise();
            window_->widget->activateWindow();
            Present();
        }
        // The terminal is the text screen: it says where the graphics went.
        plat::ClearTextScreen();
        if (window_)
            plat::ConsoleWrite("[ET4000 1024 x 768 x 256 screen: shown in its window]\n");
        else if (!pngPath_.empty())
            plat::ConsoleWrite("[ET4000 1024 x 768 x 256 screen: saved to " + pngPath_ + " when the program leaves it]\n");
        // Without a window the terminal is all a user sees: it counts the rows.
        countOnTerminal_ = !window_ && isatty(STDOUT_FILENO);
        if (countOnTerminal_) ShowRowCount();
        return true;
    }
    if (mode != plat::VIDEO_MODE_TEXT || !graphics_) return false;
    // Leaving the graphics mode: keep what was on the screen where asked.
    graphics_ = false;
    ++leaves_;
    if (!pngPath_.empty()) {
        std::string error;
        lastSaveOk_ = SavePng(pngPath_, &error);
        if (!lastSaveOk_) {
            std::string line = "ET4000: " + error + "\n";
            std::fputs(line.c_str(), stderr);
        }
    }
    if (window_) {
        window_->widget->hide();
        QCoreApplication::processEvents();
    }
    return false;
}

void Et4000Screen::PutRow(int row, const uint8_t* indexes, int count) {
    if (row < 0 || row >= ET4000_HEIGHT || count <= 0) return;
    count = std::min(count, ET4000_WIDTH);
    std::memcpy(&memory_[static_cast<size_t>(row) * ET4000_WIDTH], indexes, static_cast<size_t>(count));
    ++rowsDrawn_;
}

void Et4000Screen::SetDisplayStart(int row) {
    if (row < 0 || row >= ET4000_HEIGHT) return;
    displayStart_ = row;
}

uint8_t Et4000Screen::Pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= ET4000_WIDTH || y >= ET4000_HEIGHT) return 0;
    return memory_[static_cast<size_t>(y) * ET4000_WIDTH + x];
}

QImage Et4000Screen::Image() const {
    QImage image(ET4000_WIDTH, ET4000_HEIGHT, QImage::Format_Indexed8);
    for (int y = 0; y < ET4000_HEIGHT; ++y) {
        const size_t row = static_cast<size_t>((y + displayStart_) % ET4000_HEIGHT);
        std::memcpy(image.scanLine(y), &memory_[row * ET4000_WIDTH], ET4000_WIDTH);
    }
    const uint8_t* dac = plat::DacRegisters();
    QList<QRgb> colours(256);
    auto spread = [](uint8_t v) { return (v << 2) | (v >> 4); };  // 6 bits to 8: 63 gives 255
    for (int i = 0; i < 256; ++i) colours[i] = qRgb(spread(dac[3 * i]), spread(dac[3 * i + 1]), spread(dac[3 * i + 2]));
    image.setColorTable(colours);
    return image;
}

bool Et4000Screen::SavePng(const std::string& path, std::string* error) const {
    if (Image().save(QString::fromStdString(path), "PNG")) return true;
    *error = "cannot write the screen to " + path;
    return false;
}

void Et4000Screen::Present() {
    if (!graphics_ || (!window_ && !countOnTerminal_)) return;
    uint32_t now = NowMs();
    if (now - lastPresent_ < 30) return;
    lastPresent_ = now;
    if (!window_) {
        if (rowsDrawn_ != rowsCounted_) ShowRowCount();
        return;
    }
    window_->widget->update();
    QCoreApplication::processEvents();
}

void Et4000Screen::ShowRowCount() {
    rowsCounted_ = rowsDrawn_;
    plat::ConsoleWrite("\r" + std::to_string(rowsDrawn_) + " lines drawn");
}

}  // namespace dev
