// The accent store as the program starts with it: what the defaults keep under "trelis.accent" and
// "trelis.accent.custom" reads back as the choice and the custom colour, and what it writes.

#include "Trelis/settings/AccentStore.h"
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

} // namespace
} // namespace trelis
