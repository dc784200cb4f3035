// The two file layouts of the file transfer: an uncompressed BMP and an
// uncompressed, single-strip, little-endian TIFF.
#pragma once

#include <cstdint>

#include "platform/gdi/display.h"
#include "platform/types.h"
#include "source/settings/scan_settings.h"

constexpr int kTiffHeaderBytes = 8;
constexpr int kTiffDirectoryBytes = 234;  // entry count, 19 entries, next-directory offset
constexpr uint32_t kTiffDirectoryOffset = 8;
constexpr int kBmpFileHeaderBytes = 14;

// Index of an entry in the directory, for the fix-ups after an early stop.
enum TiffEntry {
    kTiffImageLength = 2,
    kTiffStripOffsets = 7,
    kTiffStripByteCounts = 10,
};

// Each writes at the file's current position and returns 0, or -1 when a
// write failed (the caller owns the file and decides what a failure means).
int WriteBmpHeaders(plat::HFILE file, plat::BITMAPINFOHEADER* info, const ScanSettingsRecord& s);
int WriteTiffHeader(plat::HFILE file);
int WriteTiffDirectory(plat::HFILE file, uint8_t directory[kTiffDirectoryBytes], const ScanSettingsRecord& s);

// Value of a LONG entry of a directory buffer, and setting it (for the early stop).
uint32_t TiffEntryValue(const uint8_t directory[kTiffDirectoryBytes], int entry);
void SetTiffEntryValue(uint8_t directory[kTiffDirectoryBytes], int entry, uint32_t value);

struct TiffLayout {
    uint16_t width;
    uint16_t length;
    uint32_t stripOffset;
};
// Reads width, length and strip offset of a TIFF as WriteTiffDirectory lays
// it out, keeping the file position. Returns 0, or -1 when the file is no
// such TIFF (short, wrong header, directory or tags out of the file).
int ReadTiffLayout(plat::HFILE file, TiffLayout* layout);
