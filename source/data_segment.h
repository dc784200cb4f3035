// The library's one data segment: every library-wide name of the source,
// reached through ds(). Each subsystem declares its part in its own header.
#pragma once

#include "source/imaging/imaging_state.h"
#include "source/imaging/tone_state.h"
#include "source/pipeline/pipeline_state.h"
#include "source/scanner/scanner_state.h"
#include "source/settings/scan_settings.h"
#include "source/twain/twain_state.h"
#include "source/ui/editor_state.h"
#include "source/ui/ui_state.h"

struct DataSegment : TwainState, SettingsState, ToneState, ScannerState, ImagingState, PipelineState, UiState,
                     EditorState {};

DataSegment& ds();

// Start a fresh data segment, as a new load of the library has (tests).
void ResetDataSegment();
// Give the data segment back when the library is unloaded.
void ReleaseDataSegment();
