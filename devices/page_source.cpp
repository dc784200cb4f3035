#include "devices/page_source.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace dev {

struct PageSource::Impl {
    QImage image;  // Format_RGB888, or Format_RGB32 as an RGB file gives it
    double dpi = 300.0;
};

namespace {

// Row by row: Qt converts a large image on its thread pool, which the thread
// checker cannot see into; a single row is converted on the calling thread.
// The opaque 32-bit pixels of an RGB file are kept as they come: the page is
// read at every start of the scanner, and a copy of it costs that start.
QImage ForSampling(const QImage& image) {
    if (image.format() == QImage::Format_RGB888 || image.format() == QImage::Format_RGB32) return image;
    QImage out(image.size(), QImage::Format_RGB888);
    for (int y = 0; y < image.height(); ++y) {
        QImage row = image.copy(0, y, image.width(), 1).convertToFormat(QImage::Format_RGB888);
        std::memcpy(out.scanLine(y), row.constScanLine(0), static_cast<size_t>(3) * image.width());
    }
    return out;
}

}  // namespace

PageSource::PageSource() : impl_(std::make_unique<Impl>()) {}
PageSource::~PageSource() = default;

bool PageSource::Load(const std::string& path) {
    QImage image(QString::fromStdString(path));
    if (image.isNull()) {
        error_ = "cannot read the page image " + path;
        return false;
    }
    impl_->image = ForSampling(image);
    // dotsPerMeterX is 0 or the 72 dpi default when the file says nothing.
    // Files keep whole dots per metre: 400 dpi comes back as 399.9992. Round
    // to a hundredth of a dot so that rows fall where the page means them.
    double dpi = std::round(image.dotsPerMeterX() * 0.0254 * 100.0) / 100.0;
    impl_->dpi = (dpi > 80.0) ? dpi : 300.0;
    error_.clear();
    return true;
}

bool PageSource::loaded() const { return !impl_->image.isNull(); }
double PageSource::DotsPerInch() const { return impl_->dpi; }
double PageSource::WidthInches() const { return impl_->image.width() / impl_->dpi; }
double PageSource::HeightInches() const { return impl_->image.height() / impl_->dpi; }

void PageSource::RgbLine(double yInches, int dpi, uint8_t* out, int pixels) const {
    const QImage& img = impl_->image;
    int row = static_cast<int>(std::floor(yInches * impl_->dpi));
    if (img.isNull() || row < 0 || row >= img.height() || dpi <= 0) {
        std::fill(out, out + 3 * pixels, uint8_t{255});
        return;
    }
    const uint8_t* line = img.constScanLine(row);
    // Bytes of a pixel, and where red, green and blue are in it (RGB32 is a
    // 32-bit 0xffRRGGBB word, so blue comes first in memory).
    const bool wide = img.format() == QImage::Format_RGB32;
    const int step = wide ? 4 : 3;
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "RGB32 bytes are read in little-endian order");
    const int red = wide ? 2 : 0, blue = wide ? 0 : 2;
    const double scale = impl_->dpi / dpi;  // page pixels per sample
    for (int x = 0; x < pixels; ++x) {
        // Average the page pixels the sample covers, so low resolutions do not alias.
        int from = static_cast<int>(x * scale);
        int to = std::max(from + 1, static_cast<int>((x + 1) * scale));
        if (from >= img.width()) {
            out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = 255;
            continue;
        }
        to = std::min(to, img.width());
        unsigned r = 0, g = 0, b = 0;
        for (int px = from; px < to; ++px) {
            r += line[step * px + red];
            g += line[step * px + 1];
            b += line[step * px + blue];
        }
        unsigned n = static_cast<unsigned>(to - from);
        out[3 * x] = static_cast<uint8_t>(r / n);
        out[3 * x + 1] = static_cast<uint8_t>(g / n);
        out[3 * x + 2] = static_cast<uint8_t>(b / n);
    }
}

void PageSource::GrayLine(double yInches, int dpi, uint8_t* out, int pixels) const {
    // Reuse the colour sampling; a line is at most a few thousand pixels.
    std::unique_ptr<uint8_t[]> rgb(new uint8_t[3 * static_cast<size_t>(pixels)]);
    RgbLine(yInches, dpi, rgb.get(), pixels);
    for (int x = 0; x < pixels; ++x)
        out[x] = static_cast<uint8_t>((299 * rgb[3 * x] + 587 * rgb[3 * x + 1] + 114 * rgb[3 * x + 2] + 500) / 1000);
}

}  // namespace dev
