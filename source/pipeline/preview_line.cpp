#include "source/pipeline/preview_line.h"

#include "source/data_segment.h"
#include "source/ui/progress.h"

namespace {

// Pixels of a line as the card captured it, before any widening.
int16_t CapturedWidth(const ScanSettingsRecord& s, int16_t width) {
    const int16_t mode = CurrentMode(s);
    if (s.Type == 0 && s.XResolution > 400) return static_cast<int16_t>(width >> 1);
    if (s.Type == 2 && mode != ModeOcrGray && mode != ModeOcrLineart && s.XResolution > 100) {
        switch (s.XResolution) {
            case 200: return static_cast<int16_t>(width >> 1);
            case 400: return static_cast<int16_t>(width >> 2);
            case 800: return static_cast<int16_t>(width >> 3);
            case 300: case 500: case 600: case 700: return static_cast<int16_t>(width / (s.XResolution / 100));
            default: break;
        }
    }
    return width;
}

}  // namespace

void BeginPreview(PreviewLine& p, const ScanSettingsRecord& s, const PipelineImage& image, const ScanBuffers& b) {
    p = PreviewLine{};
    p.srcW = CapturedWidth(s, image.width);
    p.frameW = static_cast<int16_t>(s.Right - s.Left);
    // A frame of no width (a settings file can hold one) gets no preview row.
    p.xStep = p.frameW > 0 ? static_cast<int16_t>(p.srcW / p.frameW) : 0;
    p.yStep = static_cast<int16_t>(s.YResolution / 100);
    if (p.yStep < 1) p.yStep = 1;
    p.drawW = p.frameW < p.srcW ? p.frameW : p.srcW;
    p.y = p.client.top;
}

bool PreviewDue(const PreviewLine& p, uint32_t lineCounter, bool yDoubling) {
    const uint32_t step = static_cast<uint32_t>(p.yStep);
    return lineCounter % step == 0 || (yDoubling && (lineCounter + 1) % step == 0);
}

void DrawPreviewLine(PreviewLine& p, const ScanSettingsRecord& s, ScanBuffers& b, bool swapForDisplay,
                     uint32_t rows, uint32_t height) {
    if (height) SetProgress(static_cast<int16_t>(rows * 100u / height));
    ++p.y;
    if (p.y >= p.client.bottom) p.y = p.client.top;
}

void EndPreview(PreviewLine& p) {
    p.drawing = false;
}
