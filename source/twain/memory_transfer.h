// The memory transfer: one whole scan, then the rows in strips copied into
// the application's buffers.
#pragma once

#include "source/twain/twain.h"

TW_UINT16 MemoryTransfer(TW_IMAGEMEMXFER* xfer);

// Reads the layout of the image just made (the bitmap in MemXferState.Image
// when InMemory, else the fallback's TIFF file MemXferState.File) and lays
// out the strips for buffers of `bufferLength` bytes: PendingCount = the
// strips, Fresh = 0.
// 0, or -1 when the layout cannot be read or gives no strip (nothing changed).
int BeginStrips(TW_UINT32 bufferLength);

// Drops an image whose strips are not all delivered: the bitmap is freed or
// the file deleted, Fresh = 1. PendingCount is the caller's.
void DiscardMemXferImage();
