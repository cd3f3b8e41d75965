// The accent store as the program starts with it: what the defaults keep under "trelis.accent" and
// "trelis.accent.custom" reads back as the choice and the custom colour, and what it writes.

#include "Trelis/settings/AccentStore.h"
#include "core/model/AccentColor.h"
#include "platform/UserDefaults.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

namespace trelis {
namespace {

TEST(AccentStoreTest, TheStoredKeysReadBackAsTheChoiceAndTheCustomColourOrTheirFallbacks) {
    struct Case {
        std::optional<std::string> accent;
        std::optional<std::string> custom;
        AccentChoice choice;
        std::optional<std::uint32_t> hex;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, AccentChoice::purple, std::nullopt},
        {"custom", std::nullopt, AccentChoice::purple, std::nullopt},
        {"custom", "7e5ff2", AccentChoice::custom, 0x7E5FF2},
        {"custom", "#7E5FF2", AccentChoice::purple, std::nullopt},
        {"custom", "", AccentChoice::purple, std::nullopt},
        {"custom", " 7E5FF2", AccentChoice::purple, std::nullopt},
        {"pink", "abc", AccentChoice::pink, 0x000ABC},
        {"green", "+00ABCD", AccentChoice::green, 0x00ABCD},
        {"blue", "FF123456", AccentChoice::blue, 0x123456},    // a 32-bit number keeps its colour bits
        {"blue", "100000000", AccentChoice::blue, std::nullopt},  // beyond 32 bits
        {"Menu Bar", "123456", AccentChoice::purple, 0x123456},
    };
    test::TempHome home;
    auto defaults = UserDefaults::standard();
    for (const auto& c : cases) {
        defaults->remove("trelis.accent");
        defaults->remove("trelis.accent.custom");
        if (c.accent) defaults->set("trelis.accent", *c.accent);
        if (c.custom) defaults->set("trelis.accent.custom", *c.custom);
        AccentStore store(defaults);
        EXPECT_EQ(store.choice.get(), c.choice) << c.accent.value_or("-") << " / " << c.custom.value_or("-");
        EXPECT_EQ(store.customHex.get(), c.hex) << c.accent.value_or("-") << " / " << c.custom.value_or("-");
        // Falling back leaves the stored key as it was.
        EXPECT_EQ(defaults->string("trelis.accent.custom"), c.custom);
    }
}

TEST(AccentStoreTest, TheCustomColourIsWrittenAsSixDigitsAndNoneRemovesTheKey) {
    test::TempHome home;
    auto defaults = UserDefaults::standard();
    AccentStore store(defaults);
    store.setCustomHex(0x00ABCD);
    EXPECT_EQ(defaults->string("trelis.accent.custom"), "00ABCD");
    EXPECT_EQ(AccentStore(defaults).customHex.get(), 0x00ABCDu);
    store.setCustomHex(std::nullopt);
    EXPECT_EQ(defaults->string("trelis.accent.custom"), std::nullopt);
}

// Each choice draws its light tone in a light view and its dark tone in a dark one, opaque; text
// on it is white where white stands out enough (both tones of purple, the light tones of the
// rest) and near-black on the other dark tones.
TEST(AccentStoreTest, EachChoiceDrawsItsLightAndDarkToneWithTextThatStandsOutOnIt) {
    struct Case {
        AccentChoice choice;
        std::uint32_t light, dark, onLight, onDark;
    };
    constexpr std::uint32_t white = 0xFFFFFFFF, nearBlack = 0xFF1A1A1A;
    const Case cases[] = {
        {AccentChoice::purple, 0xFF6841ED, 0xFF7E5FF2, white, white},
        {AccentChoice::pink, 0xFFD1408E, 0xFFE993D1, white, nearBlack},
        {AccentChoice::orange, 0xFFD4660A, 0xFFF6AB6B, white, nearBlack},
        {AccentChoice::green, 0xFF1E9447, 0xFF7BD77F, white, nearBlack},
        {AccentChoice::blue, 0xFF0A7AD1, 0xFF69C6FA, white, nearBlack},
        {AccentChoice::indigo, 0xFF5061DC, 0xFF9CAFFE, white, nearBlack},
    };
    test::TempHome home;
    AccentStore store(UserDefaults::standard());
    for (const auto& c : cases) {
        store.setChoice(c.choice);
        EXPECT_EQ(store.tones(c.choice), std::uint64_t{c.dark & 0xFFFFFFu} << 32 | (c.light & 0xFFFFFFu));
        EXPECT_EQ(store.accent(ColourScheme::light), c.light) << static_cast<int>(c.choice);
        EXPECT_EQ(store.accent(ColourScheme::dark), c.dark) << static_cast<int>(c.choice);
        EXPECT_EQ(store.onAccentColor(c.choice, ColourScheme::light), c.onLight) << static_cast<int>(c.choice);
        EXPECT_EQ(store.onAccentColor(c.choice, ColourScheme::dark), c.onDark) << static_cast<int>(c.choice);
    }
    // A custom choice with no colour of its own takes the pair derived from the dark purple, not
    // the purple preset's pair.
    store.setChoice(AccentChoice::custom);
    EXPECT_EQ(store.tones(AccentChoice::custom), accentTonePair(0x7E5FF2));
    EXPECT_NE(store.tones(AccentChoice::custom), store.tones(AccentChoice::purple));
    store.setCustomHex(0x1E9447);
    EXPECT_EQ(store.accent(ColourScheme::light), 0xFF000000u | static_cast<std::uint32_t>(accentTonePair(0x1E9447) & 0xFFFFFF));
}

} // namespace
} // namespace trelis
