// The gamma table and the two tone rules.
#include <gtest/gtest.h>

#include "source/imaging/tone.h"

namespace {

TEST(GammaTable, ValuesAtTheEdges) {
    // The values fit 255 * (index / 255) ^ (100 / gamma) with the fraction dropped: gamma 200 at
    // index 1 gives 15.97, stored as 15. Gamma 100 is not an exact identity, as entry 33 holds 32.
    struct {
        int16_t gamma;
        int index;
        uint8_t value;
    } cases[] = {{200, 1, 15},   {200, 255, 255}, {50, 128, 64}, {50, 1, 0},    {1000, 1, 146},
                 {1, 254, 172},  {1, 255, 255},   {1, 128, 0},   {100, 33, 32}, {100, 255, 255}};
    for (auto& c : cases) {
        uint8_t table[256];
        BuildGammaTable(c.gamma, table);
        EXPECT_EQ(table[c.index], c.value) << "g=" << c.gamma << " i=" << c.index;
        EXPECT_EQ(table[0], 0);
        EXPECT_EQ(table[255], 255);
    }
}

TEST(GammaTable, ZeroOrNegativeGammaBuildsTheNeutralTable) {
    uint8_t neutral[256];
    BuildGammaTable(100, neutral);
    for (int16_t g : {int16_t{0}, int16_t{-5}}) {
        uint8_t table[256];
        BuildGammaTable(g, table);
        // Compared with a built table, not with i itself, because the neutral table differs from i
        // at 33.
        for (int i = 0; i < 256; ++i) ASSERT_EQ(table[i], neutral[i]) << "g=" << g << " i=" << i;
    }
}

TEST(ToneRules, GammaInCaptureOnlyForToneModesAndNotNeutral) {
    ScanSettingsRecord s;
    s.EnableGamma = 1;
    s.Gamma = 100;
    EXPECT_EQ(GammaRuleApplies(s), 0);
    s.Gamma = 150;
    const int16_t expected[kModeCount] = {1, 1, 0, 0, 0, 0, 0, 1, 0};
    for (int mode = 0; mode < kModeCount; ++mode) {
        // Mode has one slot per Type, so the slot of the current Type must be set.
        s.Mode[s.Type] = static_cast<int16_t>(mode);
        EXPECT_EQ(GammaRuleApplies(s), expected[mode]) << "mode " << mode;
    }
    s.EnableGamma = 0;
    // Mode 1 gave 1 in the loop with this gamma, so only the cleared switch can make the result 0.
    s.Mode[s.Type] = 1;
    EXPECT_EQ(GammaRuleApplies(s), 0);
}

TEST(ToneRules, BrightnessByteIsTheLowByteWhenEnabled) {
    ScanSettingsRecord s;
    s.Type = 0;
    s.Mode[0] = 4;
    s.Brightness[0][4] = -1;
    EXPECT_EQ(ComputeBrightnessByte(s), 0x00);
    s.EnableBrightness = 1;
    EXPECT_EQ(ComputeBrightnessByte(s), 0xFF);
    // -128 is FF80h in 16 bits, leaving 80h as its low byte.
    s.Brightness[0][4] = -128;
    EXPECT_EQ(ComputeBrightnessByte(s), 0x80);
}

}  // namespace
