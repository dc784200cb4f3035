// The two transfer pipelines: one scan from the card to a packed bitmap in
// memory or to a BMP or TIFF file, with the live preview.
#pragma once

#include <cstdint>

#include "source/twain/twain.h"

// Scans into a packed bitmap. The handle goes to *image (cleared first).
// forMemory: for the memory transfer, rows stay top-down and colour keeps
// red, green, blue, and no message box is shown. Sets ConditionCode.
TW_UINT16 NativePipeline(TW_HANDLE* image, bool forMemory);

// Scans into the file FileSetup names, in its format (a temporary name is
// made when none was set). Sets ConditionCode.
TW_UINT16 FilePipeline();
// The same into `fileName` in `format` (TWFF_TIFF or TWFF_BMP).
TW_UINT16 FilePipelineTo(const char* fileName, TW_UINT16 format);

// Removes the file (OpenFile with OF_DELETE); 0, or -1 when it could not.
int DeleteFileByName(const char* name);

// Free bytes of the file system that holds the file (its folder when the
// file does not exist yet); 0 when it cannot be found.
uint64_t DiskFreeBytes(const char* fileName);

// Shows the source's error box (caption string 256) owned by the scan dialog.
void ShowPipelineBox(const char* text);
