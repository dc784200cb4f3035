/*
 * Turns captured lines in the ring into cropped image rows. FetchLines drives the work: it asks
 * how many lines can be read, then for each one takes the slot, skips leftOffset bytes, converts
 * the rest by mode and advances the ring. ComputeLineGeometry gives the count and leftOffset in
 * the units FetchLines expects. Both need the same dpi, because in line art the geometry drops the
 * left edge's odd pixels and LineArtShift recovers them. The Plain functions give the same results
 * one byte or pixel at a time.
 */
#include "source/imaging/line_extraction.h"

#include <cstring>

#include "source/data_segment.h"
#include "source/imaging/halftone.h"
#include "source/imaging/pixel_permute.h"
#include "source/scanner/line_ring.h"

// Type 0 halves anything above 400, so 600 is captured at 300. Type 2 caps at 100 except in the
// two OCR modes, so 300 becomes 100 in its other modes.
int16_t CaptureXResolution(const ScanSettingsRecord& settings) {
    int16_t x = settings.XResolution;
    switch (settings.Type) {
        case 0: return x <= 400 ? x : static_cast<int16_t>(x >> 1);
        case 2: {
            int16_t mode = CurrentMode(settings);
            if (mode == ModeOcrGray || mode == ModeOcrLineart) return x;
            return x > 100 ? int16_t{100} : x;
        }
        default: return x;
    }
}

// In line art the left edge is rounded down to a whole byte: 19 pixels give offset 2, and
// LineArtShift supplies the other 3. The halftone modes use pixel counts directly, since DitherRow
// reads one byte per sample.
LineGeometry ComputeLineGeometry(const ScanSettingsRecord& settings, int16_t dpi) {
    int16_t mode = CurrentMode(settings);
    switch (mode) {
        case ModeLineart:
        case ModeOcrLineart:
            return LineGeometry{static_cast<uint16_t>(LengthToBytes(settings.Width, dpi, ModeLineart)),
                                static_cast<uint16_t>(static_cast<uint16_t>(LengthToPixels(settings.Left, dpi)) >> 3)};
        case ModeMesh:
        case ModeSpiral:
        case ModeBayer:
        case ModeUserDefine:
            return LineGeometry{static_cast<uint16_t>(LengthToPixels(settings.Width, dpi)),
                                static_cast<uint16_t>(LengthToPixels(settings.Left, dpi))};
        default:
            return LineGeometry{static_cast<uint16_t>(LengthToBytes(settings.Width, dpi, mode)),
                                static_cast<uint16_t>(LengthToBytes(settings.Left, dpi, mode))};
    }
}

BitShift LineArtShift(const ScanSettingsRecord& settings, int16_t dpi) {
    return {static_cast<uint16_t>(LengthToPixels(settings.Left, dpi)) & 7u,
            static_cast<uint16_t>(LengthToPixels(settings.Width, dpi)) & 7u};
}

// With s = 3, src[count - 1] still holds 5 usable pixels: lastPixels = 5 needs no further byte,
// while 6, or 0 for a full eight, does.
bool ShiftReadsNextByte(unsigned s, unsigned lastPixels) {
    // The last output byte is formed from src[count - 1] alone when all its
    // valid pixels come from there.
    return s != 0 && !(lastPixels != 0 && 8 - s >= lastPixels);
}

void ShiftLineBitsPlain(const uint8_t* src, uint8_t* out, uint16_t count, unsigned s, unsigned lastPixels) {
    if (s == 0) {
        std::memcpy(out, src, count);
        return;
    }
    unsigned t = 8 - s;
    bool lastAlone = !ShiftReadsNextByte(s, lastPixels);
    for (uint16_t i = 0; i < count; ++i) {
        if (lastAlone && i + 1 == count) out[i] = static_cast<uint8_t>(src[i] << s);
        else out[i] = static_cast<uint8_t>((src[i] << s) | (src[i + 1] >> t));
    }
}

void ShiftLineBits(const uint8_t* src, uint8_t* out, uint16_t count, unsigned s, unsigned lastPixels) {
    // A count of 0 must leave here, as count - 1 below would wrap to 65535.
    if (s == 0 || count == 0) {
        std::memcpy(out, src, count);
        return;
    }
    unsigned t = 8 - s;
    bool lastAlone = !ShiftReadsNextByte(s, lastPixels);
    uint16_t full = lastAlone ? static_cast<uint16_t>(count - 1) : count;
    uint16_t i = 0;
    // Eight output bytes from nine source bytes: the big-endian word shifted left by s.
    for (; i + 8 <= full; i += 8) {
        // The swap puts src[i] in the top byte, so a left shift carries pixels from each byte into
        // the one before it. The s low bits this empties come from the top of src[i + 8]. Because
        // i + 8 <= full, that read goes past src[count - 1] only when the last byte needs
        // src[count] anyway.
        uint64_t word;
        std::memcpy(&word, src + i, 8);
        word = __builtin_bswap64(word);
        uint64_t shifted = (word << s) | (src[i + 8] >> t);
        shifted = __builtin_bswap64(shifted);
        std::memcpy(out + i, &shifted, 8);
    }
    for (; i < full; ++i) out[i] = static_cast<uint8_t>((src[i] << s) | (src[i + 1] >> t));
    if (lastAlone) out[count - 1] = static_cast<uint8_t>(src[count - 1] << s);
}

void RotateColorBytesPlain(uint8_t* line, uint8_t* out, uint16_t count) {
    for (uint16_t i = 0; i + 3 <= count; i += 3) {
        uint8_t b0 = line[i];
        line[i] = line[i + 1];
        line[i + 1] = line[i + 2];
        line[i + 2] = b0;
    }
    std::memcpy(out, line, count);
}

void RotateColorBytes(uint8_t* line, uint8_t* out, uint16_t count) {
    // (10, 20, 30) becomes (20, 30, 10). One or two bytes after the last whole pixel are copied to
    // out unrotated: a count of 10 rotates 9 bytes and copies 1.
    static constexpr PixelOrder kRotate{{1, 2, 0}};
    uint16_t whole = static_cast<uint16_t>(count - count % 3);
    PermutePixels(line, line, out, whole / 3u, kRotate);
    std::memcpy(out + whole, line + whole, count - whole);
}

uint16_t FetchLines(const ScanSettingsRecord& settings, uint8_t* destination, uint16_t maxLines, uint16_t count,
                    uint16_t leftOffset, int16_t dpi) {
    uint16_t n = RingReadable(maxLines);
    if (n == 0) return 0;
    DataSegment& d = ds();
    const int16_t mode = CurrentMode(settings);
    const uint8_t* matrix = MatrixForMode(settings);
    const BitShift shift = mode == ModeLineart || mode == ModeOcrLineart ? LineArtShift(settings, dpi) : BitShift{};
    for (uint16_t line = 0; line < n; ++line) {
        uint8_t* slot = RingReadLineForUpdate();
        uint8_t* wanted = slot + leftOffset;
        switch (mode) {
            case ModeMesh:
            case ModeSpiral:
            case ModeBayer:
            case ModeUserDefine:
                // The matrix row comes from the shared LinesTaken rather than from `line`, which
                // restarts at 0 on every call.
                DitherRow(wanted, count, matrix, d.LinesTaken & 7, destination);
                destination += (count + 7u) / 8u;
                break;
            case ModeLineart:
            case ModeOcrLineart:
                ShiftLineBits(wanted, destination, count, shift.s, shift.lastPixels);
                destination += count;
                break;
            default:
                // The rotation also rewrites the slot, so converting the same slot twice would
                // rotate its colours twice.
                if (mode == ModeColor && settings.Type == 2) RotateColorBytes(wanted, destination, count);
                else std::memcpy(destination, wanted, count);
                destination += count;
                break;
        }
        // Comes after the conversion, which still reads the slot and in one case writes it.
        RingAdvanceRead();
    }
    return n;
}
