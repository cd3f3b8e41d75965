/*
 * Checks how a key combination is recognised as one of the system's own shortcuts, first against
 * single table entries and then through a whole preferences table. The parameterised cases pass
 * hand-built entries straight to the matcher, with modifiers in the same bit layout the entries
 * use. The last test stores a table in simulated preferences and asks with a second layout, where
 * 0x300 stands for the stored 0x120000, so it covers the lookup and the conversion together.
 */
#include "Trelis/settings/SystemShortcuts.h"

#include "sim/SimPreferences.h"

#include <gtest/gtest.h>

namespace trelis::test {
namespace {

using Dictionary = DefaultsValue::Dictionary;
using Array = DefaultsValue::Array;

// Comes to 0x120000, or 1179648 in decimal, which is the third parameter a matching entry has to
// carry.
constexpr std::uint64_t shiftCommand = 0x20000 | 0x100000;

// Nests the parameters under "value", where the matcher looks for them. Passing nullopt leaves the
// "enabled" key out altogether, which is a different case from storing false or 0.
DefaultsValue entry(std::optional<DefaultsValue> enabled, DefaultsValue parameters) {
    Dictionary fields{{"value", Dictionary{{"parameters", std::move(parameters)}, {"type", "standard"}}}};
    if (enabled) fields.emplace("enabled", *enabled);
    return fields;
}

// The name becomes part of the test's name, so it has to be unique and made of characters
// GoogleTest accepts there.
struct EntryCase {
    const char* name;
    DefaultsValue entry;
    bool matches;
};

// What the test list and a failure show of the case instead of its bytes.
inline void PrintTo(const EntryCase& c, std::ostream* out) { *out << c.name; }

class SymbolicHotKeyEntry : public ::testing::TestWithParam<EntryCase> {};

TEST_P(SymbolicHotKeyEntry, MatchesKeyCodeAndTheFourModifiers) {
    EXPECT_EQ(SystemShortcuts::matchesSymbolicHotKey(GetParam().entry, 20, shiftCommand), GetParam().matches);
}

// Parameters count by position: the second is the key code, the third the modifiers, and the first
// is ignored. Modifiers are compared after masking: 0x930000 still matches because its extra bits
// lie outside the four, while 0x1A0000 fails because 0x80000 is one of them.
const EntryCase entryCases[] = {
    {"EnabledFlag", entry(true, Array{51, 20, 0x120000}), true},
    {"EnabledOne", entry(1, Array{51, 20, 0x120000}), true},
    {"EnabledTwo", entry(2, Array{51, 20, 0x120000}), false},
    {"EnabledText", entry("1", Array{51, 20, 0x120000}), false},
    {"Disabled", entry(false, Array{51, 20, 0x120000}), false},
    {"DisabledZero", entry(0, Array{51, 20, 0x120000}), false},
    {"EnabledMissing", entry(std::nullopt, Array{51, 20, 0x120000}), false},
    {"BitsOutsideTheModifiersIgnored", entry(true, Array{65535, 20, 0x120000 | 0x800000 | 0x10000}), true},
    {"NumbersAsReals", entry(true, Array{51.0, 20.0, 1179648.0}), true},
    {"CharacterNotLookedAt", entry(true, Array{"x", 20, 0x120000}), true},
    {"OtherKey", entry(true, Array{51, 21, 0x120000}), false},
    {"FewerModifiers", entry(true, Array{51, 20, 0x100000}), false},
    {"MoreModifiers", entry(true, Array{51, 20, 0x1A0000}), false},
    {"KeyCodeNotANumber", entry(true, Array{51, "20", 0x120000}), false},
    {"TooFewParameters", entry(true, Array{51, 20}), false},
    {"ParametersNotAList", entry(true, "51 20 1179648"), false},
    {"NotADictionary", Array{true, Array{51, 20, 0x120000}}, false},
    {"ValueMissing", Dictionary{{"enabled", true}}, false},
};

INSTANTIATE_TEST_SUITE_P(Entries, SymbolicHotKeyEntry, ::testing::ValuesIn(entryCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SystemShortcuts, ReadsTheTableAfreshAndConvertsTheModifiers) {
    SimPreferences preferences;
    EXPECT_FALSE(SystemShortcuts::isSystemShortcut(preferences, 20, 0x300));  // no table
    // A value of the wrong type has to answer like a missing table.
    preferences.setValue("com.apple.symbolichotkeys", "AppleSymbolicHotKeys", "not a table");
    EXPECT_FALSE(SystemShortcuts::isSystemShortcut(preferences, 20, 0x300));

    // Replaces the whole table, so the two calls differ only in the flag of entry 28.
    auto store = [&](bool enabled) {
        preferences.setValue("com.apple.symbolichotkeys", "AppleSymbolicHotKeys",
                             Dictionary{{"28", entry(enabled, Array{51, 20, 0x120000})},
                                        {"64", entry(true, Array{32, 49, 0x1C0000})}});
    };
    store(true);
    EXPECT_TRUE(SystemShortcuts::isSystemShortcut(preferences, 20, 0x300));     // ⇧⌘
    EXPECT_TRUE(SystemShortcuts::isSystemShortcut(preferences, 49, 0x1900));    // ⌃⌥⌘
    EXPECT_FALSE(SystemShortcuts::isSystemShortcut(preferences, 49, 0x1100));   // ⌃⌘ only
    EXPECT_TRUE(SystemShortcuts::isSystemShortcut(preferences, 20, 0x20300));   // fn is not one of the four
    // Nothing announces the change, so the next answer is right only if the table is read again
    // for the query.
    store(false);
    EXPECT_FALSE(SystemShortcuts::isSystemShortcut(preferences, 20, 0x300));
}

} // namespace
} // namespace trelis::test
