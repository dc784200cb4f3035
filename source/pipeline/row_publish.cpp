/*
 * Passes finished rows to a listener in the form the completed transfer will have. BeginRowPublish
 * looks for the listener once and announces the image, PublishStoredRow converts and sends each
 * row, and EndRowPublish closes the run. The flag set at the start turns the later calls into
 * no-ops when nobody listens.
 */
#include "source/pipeline/row_publish.h"

#include <cstring>

#include "platform/row_sink.h"
#include "source/imaging/dib.h"
#include "source/imaging/scaling.h"

void BeginRowPublish(RowPublisher& p, const ScanSettingsRecord& s, const PipelineImage& g, bool bgr) {
    p.on = plat::RowSinkInstalled();
    if (!p.on) return;
    p.image = g;
    p.pixelClass = s.PixelClass;
    // Only 24-bit rows have colours to swap; gray and one-bit rows ignore the caller's flag.
    p.bgr = bgr && g.bitCount == 24;
    p.narrow.assign(g.rowBytes, 0);
    p.wide.assign(g.rowBytes, 0);
    plat::RowImage image;
    image.width = static_cast<uint16_t>(g.width);
    image.height = static_cast<uint16_t>(g.height);
    image.bits = g.bitCount;
    image.xdpi = s.XResolution;
    image.ydpi = s.YResolution;
    image.rowBytes = g.rowBytes;
    plat::PublishRowsBegin(image);
}

void PublishStoredRow(RowPublisher& p, const uint8_t* stored, uint16_t xScaleFactor) {
    if (!p.on) return;
    // The same steps the transfer takes at its end: widen a copy of the row
    // into the row, then (the application's side) back to red first.
    std::memcpy(p.wide.data(), stored, p.wide.size());
    if (xScaleFactor != 0) {
        std::memcpy(p.narrow.data(), stored, p.narrow.size());
        EnlargeRow(p.narrow.data(), p.wide.data(), p.pixelClass, xScaleFactor, static_cast<uint16_t>(p.image.width),
                   p.image.bytesPerPixel, p.image.rowBytes);
    }
    // The swap is done in the copy, so the stored bitmap row keeps its order.
    if (p.bgr) SwapRedBlue(p.wide.data(), p.wide.data(), static_cast<uint16_t>(p.image.width));
    plat::PublishRow(p.wide.data());
}

void EndRowPublish(RowPublisher& p, uint32_t rows, bool handedOver) {
    if (!p.on) return;
    // Cleared first, so a second end or a late row publishes nothing.
    p.on = false;
    plat::PublishRowsEnd(rows, handedOver ? plat::RowsEnd::kHandedOver : plat::RowsEnd::kNoImage);
}
