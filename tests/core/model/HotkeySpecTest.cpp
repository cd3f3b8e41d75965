/*
 * Checks how a hot key is stored, compared and recognised as cleared. The key code and modifiers
 * are strict when read, so a bad one fails the whole spec, while a missing or wrong display text
 * is tolerated. The built-in hot keys are pinned by value because the reader restores the text of
 * one of them.
 */
#include "core/model/HotkeySpec.h"

#include "core/model/JSONCoding.h"
#include "support/CaseNames.h"

#include <gtest/gtest.h>

namespace trelis {
namespace {

// An expected value of nullopt means that the read must fail.
struct ReadCase {
    const char* json;
    std::optional<HotkeySpec> expected;
};

// What the test list and a failure show of the case instead of its bytes.
inline void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.json; }

class HotkeySpecReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(HotkeySpecReadTest, ReadsOrFailsWhole) {
    const auto& c = GetParam();
    EXPECT_EQ(HotkeySpec::fromJSON(Json::parse(c.json)), c.expected) << c.json;
}

// The JSON holds decimal numbers and the expected specs hex: 2304 is 0x900 and 2816 is 0xB00. The
// key code has to fit in 32 unsigned bits, so 4294967295 still reads and 4294967296 does not.
// GoogleTest needs distinct test names, and the index at the end keeps them apart.
INSTANTIATE_TEST_SUITE_P(
    Cases, HotkeySpecReadTest,
    ::testing::Values(
        // The toggle hot key without its text gets it back; no other hot key does.
        ReadCase{R"({"keyCode": 43, "modifiers": 2304})", HotkeySpec{43, 0x900, "⌥⌘,"}},
        ReadCase{R"({"keyCode": 43, "modifiers": 2304, "display": null})", HotkeySpec{43, 0x900, "⌥⌘,"}},
        ReadCase{R"({"keyCode": 43, "modifiers": 2816})", HotkeySpec{43, 0xB00, ""}},
        ReadCase{R"({"keyCode": 40, "modifiers": 2304, "display": 7})", HotkeySpec{40, 0x900, ""}},
        ReadCase{R"({"keyCode": 40, "modifiers": 2304, "display": "⌥⌘K"})", HotkeySpec{40, 0x900, "⌥⌘K"}},
        ReadCase{R"({"keyCode": 4294967295, "modifiers": 0, "display": ""})", HotkeySpec::cleared},
        ReadCase{R"({"keyCode": -1, "modifiers": 0})", std::nullopt},
        ReadCase{R"({"keyCode": 4294967296, "modifiers": 0})", std::nullopt},
        ReadCase{R"({"keyCode": 43, "modifiers": 2304.5})", std::nullopt},
        ReadCase{R"({"keyCode": "43", "modifiers": 2304})", std::nullopt},
        ReadCase{R"({"keyCode": 43})", std::nullopt},
        ReadCase{R"({"keyCode": 43, "modifiers": null})", std::nullopt},
        ReadCase{R"([43, 2304])", std::nullopt}),
    [](const auto& info) { return test::caseName({info.param.json, std::to_string(info.index)}); });

TEST(HotkeySpecTest, WritesAllThreeKeysInOrder) {
    // The cleared state is written out in full as a key code of 0xFFFFFFFF, not as a missing or
    // null value.
    EXPECT_EQ(HotkeySpec::cleared.toJSON().dump(), R"({"keyCode":4294967295,"modifiers":0,"display":""})");
    EXPECT_EQ(SettingsDefaults::settingsHotkey.toJSON().dump(), R"({"keyCode":43,"modifiers":2816,"display":"⇧⌥⌘,"})");
}

TEST(HotkeySpecTest, RoundTripsEveryDefault) {
    for (const auto& spec : {SettingsDefaults::hotkey, SettingsDefaults::settingsHotkey,
                             SettingsDefaults::alwaysHiddenHotkey, SettingsDefaults::notificationCenterHotkey,
                             SettingsDefaults::searchHotkey, SettingsDefaults::systemControlCenterShortcut,
                             HotkeySpec::cleared}) {
        EXPECT_EQ(HotkeySpec::fromJSON(Json(spec.toJSON())), spec) << spec.display;
    }
}

TEST(HotkeySpecTest, ClearedDependsOnTheKeyCodeAlone) {
    // Leftover modifiers and text do not make a hot key set. Key code 0 below is an ordinary code
    // and must not be mistaken for cleared.
    EXPECT_TRUE((HotkeySpec{0xFFFFFFFFu, 0x900, "⌥⌘,"}).isCleared());
    EXPECT_TRUE(HotkeySpec::cleared.isCleared());
    EXPECT_FALSE((HotkeySpec{0, 0, ""}).isCleared());
}

TEST(HotkeySpecTest, DisplayTextTakesPartInEquality) {
    // The same keys with a different text are a different spec, so a change of the text alone
    // counts as a change.
    EXPECT_NE((HotkeySpec{43, 0x900, "⌥⌘,"}), (HotkeySpec{43, 0x900, "opt-cmd-,"}));
    // "é" precomposed and as "e" plus a combining accent are the same text.
    EXPECT_EQ((HotkeySpec{14, 0x100, "\u00E9"}), (HotkeySpec{14, 0x100, "e\u0301"}));
}

TEST(HotkeySpecTest, BuiltInValues) {
    // The reader gives the text back to exactly this key code and modifier pair. If this default
    // changes, the first two read cases above change with it.
    EXPECT_EQ(SettingsDefaults::hotkey, (HotkeySpec{43, 0x900, "⌥⌘,"}));
    EXPECT_EQ(SettingsDefaults::alwaysHiddenHotkey, (HotkeySpec{43, 0x1900, "⌃⌥⌘,"}));
    EXPECT_EQ(SettingsDefaults::notificationCenterHotkey, (HotkeySpec{45, 0x900, "⌥⌘N"}));
    EXPECT_EQ(SettingsDefaults::searchHotkey, (HotkeySpec{40, 0x900, "⌥⌘K"}));
    EXPECT_EQ(SettingsDefaults::systemControlCenterShortcut, (HotkeySpec{8, 0x20000, "fn C"}));
}

} // namespace
} // namespace trelis
