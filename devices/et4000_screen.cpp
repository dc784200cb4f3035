#include "devices/et4000_screen.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/dos_console.h"
#include "platform/dos_video.h"
#include "platform/qt_backend.h"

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

private:
    const Et4000Screen* screen_;
};

// The window needs widgets: a QApplication, made on first need by the platform.
bool EnsureApplication() {
    return plat::EnsureGuiApplication() && qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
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

void Et4000Screen::UseWindow(bool on) { useWindow_ = on && plat::DisplayPresent(); }

void Et4000Screen::SavePngOnLeave(const std::string& path) { pngPath_ = path; }

bool Et4000Screen::SetModeThunk(uint8_t mode, void* self) { return static_cast<Et4000Screen*>(self)->SetMode(mode); }

void Et4000Screen::DacChangedThunk(void* self) {
    auto* screen = static_cast<Et4000Screen*>(self);
    if (screen->window_) screen->window_->widget->update();
}

bool Et4000Screen::SetMode(uint8_t mode) {
    if (mode == plat::VIDEO_MODE_ET4000_1024) {
        std::fill(memory_.begin(), memory_.end(), uint8_t{0});
        graphics_ = true;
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
        return true;
    }
    if (mode != plat::VIDEO_MODE_TEXT || !graphics_) return false;
    // Leaving the graphics mode: keep what was on the screen where asked.
    graphics_ = false;
    ++leaves_;
    if (!pngPath_.empty()) {
        std::string error;
        if (!SavePng(pngPath_, &error)) {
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
}

uint8_t Et4000Screen::Pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= ET4000_WIDTH || y >= ET4000_HEIGHT) return 0;
    return memory_[static_cast<size_t>(y) * ET4000_WIDTH + x];
}

QImage Et4000Screen::Image() const {
    QImage image(memory_.data(), ET4000_WIDTH, ET4000_HEIGHT, ET4000_WIDTH, QImage::Format_Indexed8);
    const uint8_t* dac = plat::DacRegisters();
    QList<QRgb> colours(256);
    auto spread = [](uint8_t v) { return (v << 2) | (v >> 4); };  // 6 bits to 8: 63 gives 255
    for (int i = 0; i < 256; ++i) colours[i] = qRgb(spread(dac[3 * i]), spread(dac[3 * i + 1]), spread(dac[3 * i + 2]));
    image.setColorTable(colours);
    return image.copy();  // detached from the video memory
}

bool Et4000Screen::SavePng(const std::string& path, std::string* error) const {
    if (Image().save(QString::fromStdString(path), "PNG")) return true;
    *error = "cannot write the screen to " + path;
    return false;
}

void Et4000Screen::Present() {
    if (!window_ || !graphics_) return;
    uint32_t now = NowMs();
    if (now - lastPresent_ < 30) return;
    lastPresent_ = now;
    window_->widget->update();
    QCoreApplication::processEvents();
}

}  // namespace dev
