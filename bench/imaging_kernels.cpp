// Throughput of the imaging kernels on a full 800 dpi line (3,304 pixels;
// 9,912 bytes in colour), each beside memcpy of the same bytes in the same
// run. Bytes per second count the kernel's input samples for DitherRow and
// the bytes written for the others; MapRowToPalette counts pixels.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "platform/kernel/memory.h"
#include "source/data_segment.h"
#include "source/imaging/color_tree.h"
#include "source/imaging/dib.h"
#include "source/imaging/halftone.h"
#include "source/imaging/line_extraction.h"
#include "source/imaging/palettes.h"
#include "source/imaging/scaling.h"

namespace {

constexpr uint32_t kPixels = 3304;
constexpr uint32_t kColorBytes = 3 * kPixels;
// 3,304 is a multiple of 8, so a one-bit row fills its last byte and the division loses nothing.
constexpr uint32_t kBitBytes = kPixels / 8;  // 413

// The fixed seed gives the same bytes on every run, so figures from different runs can be
// compared.
std::vector<uint8_t> Random(size_t n, unsigned seed = 1) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

// A scanned-looking colour line: slow ramps with a little noise.
std::vector<uint8_t> PhotoLine(uint32_t pixels) {
    std::mt19937 rng(3);
    std::vector<uint8_t> v(3 * pixels);
    for (uint32_t i = 0; i < pixels; ++i)
        for (int c = 0; c < 3; ++c) {
            // Channel c climbs c + 1 times through 255 levels across the line, starting at 60 * c.
            // At pixel 1,652 of 3,304, c = 1 gives 255 + 60 = 315, which wraps to 59.
            int base = static_cast<int>((i * (c + 1) * 255u / pixels + 60 * c) % 256);
            // Noise of -4 to 4; the cast to int comes first because rng() is unsigned. A base of
            // 255 plus 4 is 259, which the next line clamps to 255 where a bare cast would give 3.
            int value = base + static_cast<int>(rng() % 9) - 4;
            v[3 * i + c] = static_cast<uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
        }
    return v;
}

void Memcpy(benchmark::State& state) {
    size_t n = static_cast<size_t>(state.range(0));
    std::vector<uint8_t> src = Random(n), dst(n);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), n);
        // This and ClobberMemory make the copied bytes count as used; otherwise the compiler could
        // drop the memcpy.
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}
// One size per kind of row: 413 bytes of bits, 3,304 of gray, 9,912 of colour, and 991,200 to set
// beside the 100-line flip.
BENCHMARK(Memcpy)->Arg(kBitBytes)->Arg(kPixels)->Arg(kColorBytes)->Arg(100 * kColorBytes);

void SwapRedBlueLine(benchmark::State& state) {
    std::vector<uint8_t> line = Random(kColorBytes);
    for (auto _ : state) {
        // Source and destination are the same buffer, so each pass works on what the last one
        // left.
        SwapRedBlue(line.data(), line.data(), kPixels);
        benchmark::DoNotOptimize(line.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kColorBytes));
}
BENCHMARK(SwapRedBlueLine);

void FlipDibRows100Lines(benchmark::State& state) {
    plat::HGLOBAL dib = CreatePackedDib(kPixels, 100, 24);
    for (auto _ : state) {
        FlipDibRows(dib);
        benchmark::ClobberMemory();
    }
    plat::GlobalFree(dib);
    // A 24-bit row of 9,912 bytes is already a multiple of 4, so there is no DIB padding to count.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 100 * kColorBytes));
}
BENCHMARK(FlipDibRows100Lines);

void DitherRowLine(benchmark::State& state) {
    std::vector<uint8_t> samples = Random(kPixels), out(kBitBytes);
    for (auto _ : state) {
        DitherRow(samples.data(), kPixels, BayerMatrix.Values, 5, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPixels));
}
BENCHMARK(DitherRowLine);

// One line in the ring, taken again on every pass.
void FetchLine(benchmark::State& state, int16_t type, int16_t mode, uint16_t count, uint16_t outBytes, int16_t left) {
    // The data segment is shared between the benchmarks of this program; without the reset a case
    // could start with settings of the one before.
    ResetDataSegment();
    DataSegment& d = ds();
    d.ScanSettings.Type = type;
    d.ScanSettings.Mode[type] = mode;
    d.ScanSettings.Left = left;
    d.ScanSettings.Width = 413;
    std::vector<uint8_t> slot = Random(kColorBytes + 16), out(kColorBytes + 16);
    d.BytesPerLine = static_cast<uint16_t>(slot.size());
    d.LineRing.Base = d.LineRing.ReadPos = slot.data();
    d.LineRing.Capacity = 1;
    for (auto _ : state) {
        // No interrupt handler fills the ring here, so both counts are set back to one line by
        // hand before each fetch.
        d.LineRing.ReadLeft = 1;
        d.LineRing.Count.store(1);
        FetchLines(d.ScanSettings, out.data(), 1, count, 0, 800);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * outBytes));
}
BENCHMARK_CAPTURE(FetchLine, gray, 1, ModeGray, kPixels, kPixels, 0);
BENCHMARK_CAPTURE(FetchLine, color_model0, 0, ModeColor, kColorBytes, kColorBytes, 0);
BENCHMARK_CAPTURE(FetchLine, color_model2_rotated, 2, ModeColor, kColorBytes, kColorBytes, 0);
BENCHMARK_CAPTURE(FetchLine, lineart_shifted, 1, ModeLineart, kBitBytes, kBitBytes, 3);
BENCHMARK_CAPTURE(FetchLine, halftone_samples, 1, ModeBayer, kPixels, kPixels, 0);

// Widening to a full line: the argument is the factor F; bytes written count.
void EnlargeLine(benchmark::State& state, int16_t pixelClass) {
    unsigned f = static_cast<unsigned>(state.range(0));
    uint16_t bpp = pixelClass == 3 ? 3 : 1;
    // Class 0 packs 8 pixels into a byte (413 bytes); class 1 takes 3,304 bytes and class 3 takes
    // 9,912.
    uint32_t rowBytes = pixelClass == 0 ? kBitBytes : bpp * kPixels;
    std::vector<uint8_t> source = Random(rowBytes), row(rowBytes);
    for (auto _ : state) {
        // EnlargeRow takes the factor less one: 2 to 8 are passed as 1 to 7.
        EnlargeRow(source.data(), row.data(), pixelClass, static_cast<uint16_t>(f - 1), kPixels, bpp, rowBytes);
        benchmark::DoNotOptimize(row.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * rowBytes));
}
BENCHMARK_CAPTURE(EnlargeLine, bits, 0)->DenseRange(2, 8);
BENCHMARK_CAPTURE(EnlargeLine, gray, 1)->DenseRange(2, 8);
BENCHMARK_CAPTURE(EnlargeLine, color, 3)->DenseRange(2, 8);

void MapRowLine(benchmark::State& state, bool photo, bool sixteen) {
    ResetDataSegment();
    plat::HPALETTE palette = sixteen ? CreateStandard16Palette() : CreateScanColorPalette();
    // MapRowToPalette is given no tree, so this one in the data segment has to be built before the
    // loop.
    BuildColorTree(&ds().ColorTree, palette);
    std::vector<uint8_t> line = photo ? PhotoLine(kPixels) : Random(kColorBytes), row(kColorBytes);
    std::vector<int16_t> err(kColorBytes);
    std::vector<uint8_t> out(kPixels);
    for (auto _ : state) {
        // The row is handed over writable, so each pass starts from a fresh copy, whose time is
        // part of the figure. err is not cleared between passes and keeps what the last one left
        // in it.
        std::memcpy(row.data(), line.data(), kColorBytes);
        MapRowToPalette(out.data(), row.data(), err.data(), kPixels);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    FreeColorTree(&ds().ColorTree);
    plat::DeletePalette(palette);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kPixels));
}
// The flags are photo, then sixteen: the second case differs from this one only in its data, the
// third only in its palette.
BENCHMARK_CAPTURE(MapRowLine, photo_256, true, false);
BENCHMARK_CAPTURE(MapRowLine, random_256, false, false);
BENCHMARK_CAPTURE(MapRowLine, photo_16, true, true);

}  // namespace

BENCHMARK_MAIN();
