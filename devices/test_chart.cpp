/*
 * Paints the test chart into a white RGB image and saves it as PNG. Positions in inches become
 * pixels through Px, and Fill turns boxes into rectangles; only the bar pitches are given directly
 * in pixels. One painter draws everything and ends before the save.
 */
#include "devices/test_chart.h"

#include <QFont>
#include <QImage>
#include <QPainter>

#include <cmath>

namespace dev {
namespace {

using namespace chart;

int Px(double inches) { return static_cast<int>(std::lround(inches * kDotsPerInch)); }

void Fill(QPainter& p, const Box& box, QColor colour) {
    // Both edges are rounded and the size is their difference, so boxes that touch in inches also
    // touch in pixels: the top rule ends and the ticks begin at row 60.
    p.fillRect(QRect(Px(box.x), Px(box.y), Px(box.x + box.w) - Px(box.x), Px(box.y + box.h) - Px(box.y)), colour);
}

}  // namespace

bool WriteTestChart(const std::string& path) {
    QImage image(kWidthPixels, kHeightPixels, QImage::Format_RGB888);
    image.fill(Qt::white);
    image.setDotsPerMeterX(static_cast<int>(std::lround(kDotsPerInch / 0.0254)));
    image.setDotsPerMeterY(static_cast<int>(std::lround(kDotsPerInch / 0.0254)));
    QPainter p(&image);

    Fill(p, kTopRule, Qt::black);
    Fill(p, kBottomRule, Qt::black);
    for (double x : kTickX) Fill(p, Box{x, kTickTop, kTickWidth, kTickHeight}, Qt::black);

    const double step = kRamp.w / kRampSteps;
    for (int i = 0; i < kRampSteps; ++i)
        Fill(p, Box{kRamp.x + i * step, kRamp.y, step, kRamp.h}, QColor(RampValue(i), RampValue(i), RampValue(i)));

    for (int i = 0; i < kPatchCount; ++i)
        Fill(p, Box{kPatchLeft + i * kPatchPitch, kPatchTop, kPatchWidth, kPatchHeight},
             QColor(kPatches[i].r, kPatches[i].g, kPatches[i].b));

    for (int b = 0; b < kPairBlocks; ++b) {
        const int pitch = kPairPitchPixels[b];
        const int left = Px(kPairBlockLeft[b]), width = Px(kPairBlockWidth), height = Px(kPairBlockHeight);
        const int vTop = Px(kVerticalBarsTop), hTop = Px(kHorizontalBarsTop);
        // Only the black half of each pair is painted: pitch 16 gives 8 black, then 8 white. An
        // odd pitch would make the halves unequal.
        for (int x = 0; x < width; x += pitch) p.fillRect(left + x, vTop, pitch / 2, height, Qt::black);
        for (int y = 0; y < height; y += pitch) p.fillRect(left, hTop + y, width, pitch / 2, Qt::black);
    }

    QFont font("DejaVu Sans");
    // A pixel size, here 100, keeps the text height independent of the image's resolution setting.
    font.setPixelSize(Px(0.25));
    p.setFont(font);
    p.setPen(Qt::black);
    for (int i = 0; i < 2; ++i)
        p.drawText(QRect(Px(kTextLeft), Px(kTextTop + i * kTextLineHeight), Px(4.0), Px(kTextLineHeight)),
                   Qt::AlignLeft | Qt::AlignVCenter, kTextLines[i]);
    p.end();
    return image.save(QString::fromStdString(path), "PNG");
}

}  // namespace dev
