/*
 * Builds the headers that stand before the pixel rows of a BMP or TIFF file, and reads the main
 * fields of such a TIFF back. The writers take their sizes from ComputePipelineImage, so the row
 * count in them is the planned one. A caller that ends up with fewer rows patches the header or
 * directory buffer it kept and writes it again. WriteTiffHeader has to run at file offset 0 with
 * WriteTiffDirectory right after it, because the stored offsets are absolute.
 */
#include "source/pipeline/image_files.h"

#include <cmath>
#include <cstring>

#include "platform/kernel/files.h"
#include "source/imaging/byte_order.h"
#include "source/pipeline/scan_session.h"

namespace {

// A short count is a failure too, not just an error return.
int WriteAll(plat::HFILE file, const void* data, plat::UINT bytes) {
    return plat::_lwrite(file, data, bytes) == bytes ? 0 : -1;
}

// Dots per inch to dots per metre, rounded to the nearest: 300 gives 11811.02, stored as 11811.
int32_t PelsPerMeter(int16_t dpi) { return static_cast<int32_t>(std::floor(dpi * 39.37007874015748 + 0.5)); }

enum TiffType : uint16_t { kShort = 3, kLong = 4, kRational = 5 };

// What each entry holds; the values that depend on the image are filled by WriteTiffDirectory.
struct TiffEntrySpec {
    uint16_t tag;
    uint16_t type;
};
// Tags must ascend, as TIFF requires. The position is also the index into `values` in
// WriteTiffDirectory and into the TiffEntry constants, so a new entry changes all three and the
// directory size.
const TiffEntrySpec kTiffEntries[19] = {
    {254, kLong},  {256, kLong},  {257, kLong},     {258, kShort},    {259, kShort}, {262, kShort}, {266, kShort},
    {273, kLong},  {277, kShort}, {278, kLong},     {279, kLong},     {282, kRational}, {283, kRational},
    {284, kShort}, {292, kLong},  {293, kLong},     {296, kShort},    {317, kShort}, {320, kShort},
};

// Two bytes of entry count, then 12 bytes an entry: entry 10 starts at byte 122.
uint8_t* EntryAt(uint8_t* directory, int entry) { return directory + 2 + 12 * entry; }

}  // namespace

int WriteBmpHeaders(plat::HFILE file, plat::BITMAPINFOHEADER* info, const ScanSettingsRecord& s) {
    const PipelineImage g = ComputePipelineImage(s);
    // The file's colour table: a 24-bit file still carries one entry of zeros.
    const uint32_t tableEntries = g.colours ? static_cast<uint32_t>(g.colours) : 1u;
    uint8_t fileHeader[kBmpFileHeaderBytes] = {'B', 'M'};
    // Offset of the pixels: 14 bytes of file header, 40 of info header and 4 per table entry, so
    // 1078 with 256 entries. The file size at offset 2 stays 0 here; the file transfer fills it in
    // at the end.
    Put32(fileHeader + 10, 54u + 4u * tableEntries);

    std::memset(info, 0, sizeof *info);
    info->biSize = 40;
    info->biWidth = g.width;
    info->biHeight = g.height;
    info->biPlanes = 1;
    info->biBitCount = static_cast<plat::WORD>(g.bitCount);
    info->biCompression = plat::BI_RGB;
    info->biXPelsPerMeter = PelsPerMeter(s.XResolution);
    info->biYPelsPerMeter = PelsPerMeter(s.YResolution);

    uint8_t table[256 * 4] = {};
    if (g.bitCount == 1) {
        std::memset(table + 4, 255, 3);  // black, then white
    } else if (g.bitCount == 8) {
        // A gray ramp: the three colour bytes equal the index and the fourth, reserved, stays 0.
        for (int i = 0; i < 256; ++i) std::memset(table + 4 * i, i, 3);
    }  // 24 bits: one entry of zeros
    // All three writes are tried, and one failure among them is enough for -1.
    int rc = WriteAll(file, fileHeader, sizeof fileHeader);
    rc |= WriteAll(file, info, sizeof *info);
    rc |= WriteAll(file, table, 4u * tableEntries);
    return rc ? -1 : 0;
}

int WriteTiffHeader(plat::HFILE file) {
    uint8_t header[kTiffHeaderBytes] = {'I', 'I', 42, 0};
    Put32(header + 4, kTiffDirectoryOffset);
    return WriteAll(file, header, sizeof header);
}

int WriteTiffDirectory(plat::HFILE file, uint8_t directory[kTiffDirectoryBytes], const ScanSettingsRecord& s) {
    const PipelineImage g = ComputePipelineImage(s);
    const bool colour = s.PixelClass == 3;
    const uint32_t rowBytes = g.rowBytes;

    // The extra data follows the directory: BitsPerSample (colour only), then the two rationals.
    uint32_t p = kTiffDirectoryOffset + kTiffDirectoryBytes;
    // With the directory ending at 242, colour puts the bit depths at 242, the resolutions at 248
    // and 256 and the pixels at 264; otherwise the resolutions are at 242 and 250 and the pixels
    // at 258.
    uint32_t bitsAt = p;
    if (colour) p += 6;
    uint32_t xResAt = p;
    p += 8;
    uint32_t yResAt = p;
    p += 8;
    uint32_t pixelsAt = p;

    // Parallel to kTiffEntries. The whole image is one strip, so rows per strip equals the height.
    const uint32_t values[19] = {
        0,
        static_cast<uint16_t>(g.width),
        static_cast<uint16_t>(g.height),
        colour ? bitsAt : (s.PixelClass == 1 ? 8u : 1u),
        1,
        colour ? 2u : 1u,
        1,
        pixelsAt,
        colour ? 3u : 1u,
        static_cast<uint16_t>(g.height),
        rowBytes * static_cast<uint16_t>(g.height),
        xResAt,
        yResAt,
        1,
        0,
        0,
        2,
        1,
        0,
    };
    std::memset(directory, 0, kTiffDirectoryBytes);
    Put16(directory, 19);
    for (int i = 0; i < 19; ++i) {
        uint8_t* e = EntryAt(directory, i);
        Put16(e, kTiffEntries[i].tag);
        Put16(e + 2, kTiffEntries[i].type);
        const bool bitsOffset = kTiffEntries[i].tag == 258 && colour;  // three values stored after the directory
        const uint32_t count = kTiffEntries[i].tag == 320 ? 0 : bitsOffset ? 3 : 1;
        Put32(e + 4, count);
        // A SHORT sits in the first two of the four value bytes; the memset left the others 0.
        // Three bit depths take 6 bytes and do not fit, so that entry holds their offset instead.
        if (kTiffEntries[i].type == kShort && !bitsOffset) Put16(e + 8, values[i]);
        else Put32(e + 8, values[i]);
    }
    // Next-directory offset: the last 4 bytes stay 0.

    uint8_t extra[6 + 16] = {};
    size_t n = 0;
    if (colour) {
        Put16(extra, 8);
        Put16(extra + 2, 8);
        Put16(extra + 4, 8);
        n = 6;
    }
    // Each rational is a numerator and a denominator, 300 dpi being 300 / 1. The order must match
    // the offsets worked out above.
    Put32(extra + n, static_cast<uint32_t>(s.XResolution));
    Put32(extra + n + 4, 1);
    Put32(extra + n + 8, static_cast<uint32_t>(s.YResolution));
    Put32(extra + n + 12, 1);
    n += 16;
    int rc = WriteAll(file, directory, kTiffDirectoryBytes);
    rc |= WriteAll(file, extra, static_cast<plat::UINT>(n));
    return rc ? -1 : 0;
}

uint32_t TiffEntryValue(const uint8_t directory[kTiffDirectoryBytes], int entry) {
    return Get32(directory + 2 + 12 * entry + 8);
}

// Changes the buffer only, and all four value bytes of it, which suits the LONG entries named in
// TiffEntry.
void SetTiffEntryValue(uint8_t directory[kTiffDirectoryBytes], int entry, uint32_t value) {
    Put32(EntryAt(directory, entry) + 8, value);
}

int ReadTiffLayout(plat::HFILE file, TiffLayout* layout) {
    plat::LONG saved = plat::_llseek(file, 0, 1);
    if (saved < 0) return -1;
    int rc = -1;
    uint8_t header[kTiffHeaderBytes];
    // Seeking to the end gives the file length, against which the offsets found below are checked.
    plat::LONG end = plat::_llseek(file, 0, 2);
    if (end >= kTiffHeaderBytes && plat::_llseek(file, 0, 0) == 0 &&
        plat::_lread(file, header, sizeof header) == sizeof header && header[0] == 'I' && header[1] == 'I' &&
        Get16(header + 2) == 42) {
        uint32_t dirAt = Get32(header + 4);
        uint8_t countBytes[2];
        // The upper limit keeps the offset positive as a signed seek position and also rejects one
        // so large that adding 2 wrapped round.
        if (dirAt + 2u <= static_cast<uint32_t>(end) && dirAt < 0x7FFFFFFFu &&
            plat::_llseek(file, static_cast<plat::LONG>(dirAt), 0) == static_cast<plat::LONG>(dirAt) &&
            plat::_lread(file, countBytes, 2) == 2) {
            uint16_t count = Get16(countBytes);
            bool haveWidth = false, haveLength = false, haveOffset = false;
            TiffLayout found{};
            for (uint16_t i = 0; i < count; ++i) {
                uint8_t e[12];
                // The count comes from the file; if it promises more entries than there are, the
                // short read ends the loop.
                if (plat::_lread(file, e, sizeof e) != sizeof e) break;
                uint16_t tag = Get16(e);
                // The low 16 bits are enough: WriteTiffDirectory cuts width and height to 16 bits
                // before storing them.
                if (tag == 256) found.width = Get16(e + 8), haveWidth = true;
                if (tag == 257) found.length = Get16(e + 8), haveLength = true;
                if (tag == 273) found.stripOffset = Get32(e + 8), haveOffset = true;
            }
            // The caller's layout is touched only when all three tags were found.
            if (haveWidth && haveLength && haveOffset && found.stripOffset <= static_cast<uint32_t>(end)) {
                *layout = found;
                rc = 0;
            }
        }
    }
    plat::_llseek(file, saved, 0);
    return rc;
}
