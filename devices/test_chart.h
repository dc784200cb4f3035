// The project's test chart (samples/chart.png): what is drawn where, so that
// tests can check the geometry and the tone of a scan of it. Positions are
// inches from the top left corner of the page; the page is white elsewhere.
#pragma once

#include <cstdint>
#include <string>

namespace dev::chart {

constexpr int kDotsPerInch = 400;
constexpr double kWidthInches = 4.25;  // a little wider than the sensor (4.13)
constexpr double kHeightInches = 6.0;
constexpr int kWidthPixels = 1700;
constexpr int kHeightPixels = 2400;

struct Box {
    double x, y, w, h;
};
struct Colour {
    uint8_t r, g, b;
};

// Edge marks, solid black: a rule across the top and one across the bottom,
// and ticks down from the top rule every inch from the left edge.
constexpr Box kTopRule{0.0, 0.10, kWidthInches, 0.05};
constexpr Box kBottomRule{0.0, 5.85, kWidthInches, 0.05};
constexpr int kTickCount = 5;
constexpr double kTickX[kTickCount] = {0.0, 1.0, 2.0, 3.0, 4.0};  // left edges of the ticks
constexpr double kTickWidth = 0.05;
constexpr double kTickTop = 0.15;
constexpr double kTickHeight = 0.20;

// Gray ramp: 16 steps from black to white, step i of value 17 i, left to right.
constexpr int kRampSteps = 16;
constexpr Box kRamp{0.0, 0.50, 4.0, 0.50};  // each step 0.25 in wide
constexpr uint8_t RampValue(int step) { return static_cast<uint8_t>(17 * step); }

// Colour patches, 0.5 in wide side by side, 0.1 in apart, from x = 0.1.
constexpr int kPatchCount = 7;
constexpr Colour kPatches[kPatchCount] = {
    {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 255, 255}, {255, 0, 255}, {255, 255, 0}, {0, 0, 0},
};
constexpr double kPatchTop = 1.20;
constexpr double kPatchHeight = 0.50;
constexpr double kPatchWidth = 0.50;
constexpr double kPatchPitch = 0.60;
constexpr double kPatchLeft = 0.10;

// Line pairs: black and white bars of equal width, starting with black at the
// block's left (vertical bars) or top (horizontal bars). Pitches are in page
// pixels per pair at 400 dpi: 25, 50 and 100 pairs per inch.
constexpr int kPairBlocks = 3;
constexpr int kPairPitchPixels[kPairBlocks] = {16, 8, 4};
constexpr double kPairBlockLeft[kPairBlocks] = {0.10, 1.40, 2.70};
constexpr double kPairBlockWidth = 1.20;
constexpr double kVerticalBarsTop = 2.00;  // bars that vary across: horizontal resolution
constexpr double kHorizontalBarsTop = 2.80;  // bars that vary down: vertical resolution
constexpr double kPairBlockHeight = 0.60;

// A few words of text, black, in a sans-serif face about 0.25 in high.
constexpr const char* kTextLines[2] = {"TREVOLUX TEST CHART", "Hand scanner 4.13 in"};
constexpr double kTextTop = 3.60;
constexpr double kTextLineHeight = 0.40;
constexpr double kTextLeft = 0.10;

}  // namespace dev::chart

namespace dev {

// Draws the chart at kDotsPerInch (needs a QGuiApplication for the text) and
// writes it as PNG; false when the file cannot be written.
bool WriteTestChart(const std::string& path);

}  // namespace dev
