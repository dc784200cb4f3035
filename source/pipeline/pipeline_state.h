// State the transfer pipelines share with the scan dialog.
#pragma once

#include "platform/types.h"

struct PipelineState {
    // The logical palette of the scan under way, which the scan dialog
    // selects and realizes into its preview when activated; none between scans.
    plat::HPALETTE PreviewPalette = nullptr;
};
