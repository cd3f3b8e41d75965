/*
 * Checks the colour arithmetic behind the accent: mixing, contrast, the pair of tones for light
 * and dark surfaces, hex text and hue-saturation-brightness. Packed colours are 0xRRGGBB integers,
 * and mixing rounds each channel by itself. The tone pair builds on mixing and contrast: it steps
 * in fiftieths towards black for the light tone and towards white for the dark one, and stops when
 * the surface needs no more.
 */
#include "core/model/AccentColor.h"

#include <gtest/gtest.h>

#include <optional>

namespace trelis {
namespace {

TEST(AccentColor, MixingRoundsHalvesAwayFromZero) {
    // Halfway from 1 to 0 is 0.5, which must go up to 1; rounding halves to even would give 0.
    EXPECT_EQ(mixRGB(0x010101, 0x000000, 0.5), 0x010101u);
    EXPECT_EQ(mixRGB(0x000000, 0xFFFFFF, 0.5), 0x808080u);
    EXPECT_EQ(mixRGB(0x123456, 0xABCDEF, 0.0), 0x123456u);
    EXPECT_EQ(mixRGB(0x123456, 0xABCDEF, 1.0), 0xABCDEFu);
}

TEST(AccentColor, ContrastRatioRunsFromOneToTwentyOneAndIsSymmetric) {
    // White against black is (1 + 0.05) / (0 + 0.05) = 21, the greatest WCAG ratio.
    EXPECT_DOUBLE_EQ(contrastRatio(0x000000, 0xFFFFFF), 21.0);
    EXPECT_DOUBLE_EQ(contrastRatio(0x7E5FF2, 0x7E5FF2), 1.0);
    EXPECT_DOUBLE_EQ(contrastRatio(0x2A2A2C, 0xD1408E), contrastRatio(0xD1408E, 0x2A2A2C));
}

TEST(AccentColor, TonePairsWalkOnlyAsFarAsTheSurfaceNeeds) {
    struct Case {
        std::uint32_t hex;
        std::uint32_t light;
        std::uint32_t dark;
    };
    // 0x7E5FF2 and the grey 0x777777 serve both surfaces unmixed, while white needs 23 steps for
    // its light tone and black 23 for its dark one.
    const Case cases[] = {
        {0x7E5FF2, 0x7E5FF2, 0x7E5FF2},
        {0x6841ED, 0x6841ED, mixRGB(0x6841ED, 0xFFFFFF, 6.0 / 50)},
        {0xFFFFFF, mixRGB(0xFFFFFF, 0x000000, 23.0 / 50), 0xFFFFFF},
        {0x000000, 0x000000, mixRGB(0x000000, 0xFFFFFF, 23.0 / 50)},
        {0x777777, 0x777777, 0x777777},
        {0xFFFF00, mixRGB(0xFFFF00, 0x000000, 22.0 / 50), 0xFFFF00},
    };
    for (const auto& c : cases) {
        const auto pair = accentTonePair(c.hex);
        EXPECT_EQ(lightTone(pair), c.light) << std::hex << c.hex;
        EXPECT_EQ(darkTone(pair), c.dark) << std::hex << c.hex;
    }
    // The table takes its expected values from mixRGB itself, so these literals pin the real
    // numbers: red 0x68 is 104, and 104 + 151 × 0.12 rounds to 122, which is 0x7A.
    EXPECT_EQ(darkTone(accentTonePair(0x6841ED)), 0x7A58EFu);
    EXPECT_EQ(lightTone(accentTonePair(0xFFFFFF)), 0x8A8A8Au);
}

TEST(AccentColor, HexTextParsesTrimmedSixOrThreeDigitsOnly) {
    struct Case {
        const char* text;
        std::optional<std::uint32_t> value;
    };
    // Three digits are doubled one by one, and a single leading # is allowed. "+12345" has the
    // right length, but a sign is no digit, though some number readers would take it.
    const Case cases[] = {
        {" #7e5ff2\n", 0x7E5FF2}, {"7E5FF2", 0x7E5FF2}, {"abc", 0xAABBCC}, {"#abc", 0xAABBCC},
        {"7e5ff", std::nullopt},  {"7e5ff20", std::nullopt}, {"##7e5ff2", std::nullopt},
        {"7e5fg2", std::nullopt}, {"", std::nullopt},        {"#", std::nullopt},
        {"+12345", std::nullopt}, {"7e 5ff2", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parseHexColor(c.text), c.value) << '"' << c.text << '"';
    EXPECT_EQ(hexText(0x7E5FF2), "#7E5FF2");
    EXPECT_EQ(hexText(0x00000A), "#00000A");
}

TEST(AccentColor, HSBConversionsRoundTripAndFollowTheWheel) {
    // Going to doubles and back must lose nothing at 8 bits. 0x00FF01 and 0xFEFF00 lie one step
    // from pure green and pure yellow, where the sector of the colour wheel changes.
    for (std::uint32_t rgb : {0x000000u, 0xFFFFFFu, 0x7E5FF2u, 0x123456u, 0xFF00FFu, 0x808080u, 0x00FF01u, 0xFEFF00u})
        EXPECT_EQ(AccentHSB::fromRGB(rgb).rgb(), rgb) << std::hex << rgb;
    EXPECT_EQ((AccentHSB{0.37, 0.8, 0.0}).rgb(), 0x000000u);
    const auto grey = AccentHSB::fromRGB(0x777777);
    // Grey has no hue: with equal channels the usual formula would divide by zero, so 0 is the
    // agreed value.
    EXPECT_EQ(grey.hue, 0.0);
    EXPECT_EQ(grey.saturation, 0.0);
    // Magenta stands at 300 of 360 degrees.
    EXPECT_DOUBLE_EQ(AccentHSB::fromRGB(0xFF00FF).hue, 5.0 / 6.0);
    // Hue 1 is hue 0.
    EXPECT_EQ((AccentHSB{1.0, 1.0, 1.0}).rgb(), (AccentHSB{0.0, 1.0, 1.0}).rgb());
}

} // namespace
} // namespace trelis
