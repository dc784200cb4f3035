// The native pipeline's rows, published on the platform's row channel as each
// is finished (widened, in red-green-blue order), so that an application can
// pass them on while the hand still moves. Nothing is done without a listener.
#pragma once

#include <cstdint>
#include <vector>

#include "source/pipeline/scan_session.h"

struct RowPublisher {
    bool on = false;
    PipelineImage image{};
    int16_t pixelClass = 0;
    bool bgr = false;               // the stored rows are blue-green-red
    std::vector<uint8_t> narrow, wide;
};

// Starts publishing when a listener is installed; `bgr`: colour rows are
// stored blue first (the native transfer's bitmap). Called before the card
// starts (its settle second begins).
void BeginRowPublish(RowPublisher& p, const ScanSettingsRecord& s, const PipelineImage& g, bool bgr);
// One row as it lies in the bitmap, before the widening by `xScaleFactor`
// (the card's, known once the scan has started) that the transfer does at its end.
void PublishStoredRow(RowPublisher& p, const uint8_t* stored, uint16_t xScaleFactor);
// handedOver: the transfer gives its image of `rows` rows; else none.
void EndRowPublish(RowPublisher& p, uint32_t rows, bool handedOver);
