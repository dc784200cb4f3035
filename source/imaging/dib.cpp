/*
 * Builds packed bitmaps in global memory and rearranges their rows and pixels. Sizes are worked
 * out in 64 bits and refused when they pass 32 bits, before anything is allocated. AllocateDib
 * hands back a locked block with its header written; the two creating functions fill in the colour
 * table and unlock it. FlipDibRows checks the header against the block before it lets ReverseRows
 * touch the pixels.
 */
#include "source/imaging/dib.h"

#include <cstring>

#include "platform/gdi/display.h"
#include "platform/kernel/memory.h"
#include "source/imaging/pixel_permute.h"


namespace {

bool KnownDepth(int16_t bits) { return bits == 1 || bits == 4 || bits == 8 || bits == 24; }

// Ten pixels of 24 bits are 240 bits, which round up to eight 32-bit words, 32 bytes. The creating
// functions refuse a negative width first, because the cast would make it huge.
uint64_t PaddedRow64(int32_t width, int16_t bits) {
    return ((static_cast<uint64_t>(width) * static_cast<uint64_t>(bits) + 31) / 32) * 4;
}

// Allocates header + `entries` 4-byte table slots + `pixelBytes`, writes the
// header and returns the locked block in *locked.
plat::HGLOBAL AllocateDib(int32_t width, int32_t height, int16_t bits, uint32_t entries,
                          uint64_t pixelBytes, uint32_t sizeImage, uint8_t** locked) {
    uint64_t total = sizeof(plat::BITMAPINFOHEADER) + 4ull * entries + pixelBytes;
    // Checked again although the callers checked the image size: header and table can push the sum
    // past 32 bits.
    if (total > 0xFFFFFFFFull) return nullptr;
    // GHND clears the block, so the rows and the unused part of the table need no writing.
    plat::HGLOBAL mem = plat::GlobalAlloc(plat::GHND, static_cast<plat::DWORD>(total));
    if (!mem) return nullptr;
    auto* base = static_cast<uint8_t*>(plat::GlobalLock(mem));
    if (!base) {
        plat::GlobalFree(mem);
        return nullptr;
    }
    plat::BITMAPINFOHEADER h{};
    h.biSize = sizeof(plat::BITMAPINFOHEADER);
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = static_cast<plat::WORD>(bits);
    h.biCompression = plat::BI_RGB;
    h.biSizeImage = sizeImage;
    std::memcpy(base, &h, sizeof h);
    *locked = base;
    return mem;
}

}  // namespace

uint32_t PaddedRowBytes(int32_t width, int16_t bitsPerPixel) {
    return static_cast<uint32_t>(PaddedRow64(width, bitsPerPixel));
}

plat::HGLOBAL CreatePackedDib(int32_t width, int32_t height, int16_t bitsPerPixel) {
    if (width < 0 || height < 0 || !KnownDepth(bitsPerPixel)) return nullptr;
    // Even the largest positive width and height at 24 bits give a product below 2^64, so the
    // check that follows sees the true size.
    uint64_t image = PaddedRow64(width, bitsPerPixel) * static_cast<uint64_t>(height);
    if (image > 0xFFFFFFFFull) return nullptr;
    // 24-bit images have no table; the zero is why the step below divides by 1 in that case.
    uint32_t entries = bitsPerPixel == 24 ? 0 : (1u << bitsPerPixel);
    uint8_t* base = nullptr;
    plat::HGLOBAL mem = AllocateDib(width, height, bitsPerPixel, entries, image,
                                    static_cast<uint32_t>(image), &base);
    if (!mem) return nullptr;
    // A gray ramp: step 255 for two entries, 256 / entries otherwise.
    uint32_t step = bitsPerPixel == 1 ? 255 : 256 / (entries ? entries : 1);
    auto* table = reinterpret_cast<plat::RGBQUAD*>(base + sizeof(plat::BITMAPINFOHEADER));
    for (uint32_t i = 0; i < entries; ++i) {
        // Four bits give 16 entries in steps of 16, from 0 to 240; one bit gives 0 and 255.
        auto v = static_cast<uint8_t>(i * step);
        table[i] = plat::RGBQUAD{v, v, v, 0};
    }
    plat::GlobalUnlock(mem);
    return mem;
}

plat::HGLOBAL CreateIndexRowDib(int32_t width, int32_t height, int16_t bitsPerPixel) {
    if (width < 0 || height < 0 || !KnownDepth(bitsPerPixel)) return nullptr;
    uint64_t image = PaddedRow64(width, bitsPerPixel) * static_cast<uint64_t>(height);
    if (image > 0xFFFFFFFFull) return nullptr;
    uint32_t entries = bitsPerPixel == 24 ? 256 : (1u << bitsPerPixel);
    uint8_t* base = nullptr;
    plat::HGLOBAL mem = AllocateDib(width, height, bitsPerPixel, entries, image, 0, &base);
    if (!mem) return nullptr;
    uint8_t* table = base + sizeof(plat::BITMAPINFOHEADER);
    for (uint32_t i = 0; i < entries; ++i) {
        auto index = static_cast<uint16_t>(i);
        // The indices are packed two bytes apart in a table sized at four bytes an entry. 256 of
        // them fill 512 of the 1024 bytes, and the rest stays zero.
        std::memcpy(table + 2 * i, &index, 2);
    }
    plat::GlobalUnlock(mem);
    return mem;
}

int16_t FlipDibRows(plat::HGLOBAL dib) {
    auto* base = static_cast<uint8_t*>(plat::GlobalLock(dib));
    if (!base) return -1;
    plat::BITMAPINFOHEADER h;
    std::memcpy(&h, base, sizeof h);
    int16_t result = 0;
    // The height is signed: zero, one and negative heights leave the rows alone and count as
    // success.
    if (h.biHeight > 1) {
        uint64_t row = PaddedRow64(h.biWidth, static_cast<int16_t>(h.biBitCount));
        // The mask keeps the shift in range, because this runs before the depth is checked. Eight
        // bits give 1024 bytes.
        uint64_t table = h.biBitCount == 24 ? 0 : 4ull << (h.biBitCount & 31);
        uint64_t start = h.biSize + table;
        uint64_t need = start + row * static_cast<uint64_t>(h.biHeight);
        plat::DWORD size = plat::GlobalSize(dib);
        // A header that names more rows than the block holds is left alone.
        bool fits = h.biWidth >= 0 && h.biBitCount <= 32 && (size == 0 || need <= size) && row <= 0xFFFFFFFFull;
        plat::HGLOBAL buffer = fits ? plat::GlobalAlloc(plat::GMEM_MOVEABLE, static_cast<plat::DWORD>(row)) : nullptr;
        auto* temp = static_cast<uint8_t*>(plat::GlobalLock(buffer));
        if (!temp) {
            result = -1;
        } else {
            ReverseRows(base + start, static_cast<uint32_t>(h.biHeight), static_cast<uint32_t>(row), temp);
            plat::GlobalUnlock(buffer);
        }
        // Also frees a buffer that was allocated but could not be locked.
        if (buffer) plat::GlobalFree(buffer);
    }
    plat::GlobalUnlock(dib);
    return result;
}

void ReverseRows(uint8_t* pixels, uint32_t rows, uint32_t rowBytes, uint8_t* scratch) {
    // With no rows, rows - 1 below would wrap.
    if (rows < 2) return;
    uint8_t* top = pixels;
    uint8_t* bottom = pixels + static_cast<uint64_t>(rowBytes) * (rows - 1);
    // Five rows make two exchanges, 0 with 4 and 1 with 3; the middle row stays.
    for (uint32_t pair = 0; pair < rows / 2; ++pair, top += rowBytes, bottom -= rowBytes) {
        std::memcpy(scratch, top, rowBytes);
        std::memcpy(top, bottom, rowBytes);
        std::memcpy(bottom, scratch, rowBytes);
    }
}

void SwapRedBluePlain(const uint8_t* source, uint8_t* destination, uint32_t pixels) {
    for (uint32_t i = 0; i < pixels; ++i, source += 3, destination += 3) {
        // All three bytes are read before any is written, so the pixels can be exchanged in place.
        uint8_t b0 = source[0], b1 = source[1], b2 = source[2];
        destination[0] = b2;
        destination[1] = b1;
        destination[2] = b0;
    }
}

void SwapRedBlue(const uint8_t* source, uint8_t* destination, uint32_t pixels) {
    // This order is its own inverse: applying it twice restores the pixels.
    static constexpr PixelOrder kRedBlue{{2, 1, 0}};
    PermutePixels(source, destination, nullptr, pixels, kRedBlue);
}
