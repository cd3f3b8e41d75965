/*
 * Checks how the panel's options are read from JSON, written back and changed. Reading is
 * forgiving key by key: a bad value falls back to its default without harming the others, and
 * column counts are brought into range. Writing uses a fixed key order, and setters store what
 * they are given.
 */
#include "core/panel/PanelOptions.h"

#include "core/model/JSONCoding.h"

#include <gtest/gtest.h>

namespace trelis {
namespace {

using Mode = PanelOptions::AlwaysHiddenMode;
using Fold = PanelOptions::AlwaysHiddenFold;

PanelOptions read(const char* json) {
    const auto options = PanelOptions::fromJSON(Json::parse(json));
    EXPECT_TRUE(options.has_value()) << json;
    // The failed expectation does not stop the test, so defaults stand in for the missing options.
    return options.value_or(PanelOptions{});
}

TEST(PanelOptionsTest, ColumnCountsAreClampedOnlyWhenRead) {
    struct Case {
        const char* json;
        std::optional<int> withNames;
        std::optional<int> compact;
    };
    // Numbers are clamped, 1 up to 2 with names and 42 down to 10 when compact, while a string, a
    // fraction or null leaves the count unset. The 64-bit extremes must be clamped before they are
    // narrowed to int, or they could wrap into a wrong count.
    const Case cases[] = {
        {R"({"columnsWithNames": 1, "columnsCompact": 42})", 2, 10},
        {R"({"columnsWithNames": "4"})", std::nullopt, std::nullopt},
        {R"({"columnsWithNames": 4.5, "columnsCompact": null})", std::nullopt, std::nullopt},
        {R"({"columnsWithNames": -9223372036854775808, "columnsCompact": 18446744073709551615})", 2, 10},
        {R"({"columnsWithNames": 7, "columnsCompact": 2})", 7, 2},
    };
    for (const auto& c : cases) {
        const auto options = read(c.json);
        EXPECT_EQ(options.columnsWithNames, c.withNames) << c.json;
        EXPECT_EQ(options.columnsCompact, c.compact) << c.json;
    }
}

TEST(PanelOptionsTest, BadKeysFallBackOneByOne) {
    EXPECT_EQ(read("{}"), PanelOptions{});
    // Raw texts are case-sensitive, so this one is unknown and the default, also folded, results.
    EXPECT_EQ(read(R"({"alwaysHidden": "Folded"})").alwaysHidden, Mode::folded);
    EXPECT_EQ(read(R"({"alwaysHidden": "hidden"})").alwaysHidden, Mode::hidden);
    EXPECT_EQ(read(R"({"alwaysHiddenFold": 2})").alwaysHiddenFold, Fold::tile);
    // A number is not taken as a boolean, even 1.
    EXPECT_FALSE(read(R"({"showsNames": 1})").showsNames);
    const auto mixed = read(R"({"showsNames": true, "alwaysHidden": "asLeft", "alwaysHiddenFold": "handle",
                                "showsClosedApps": "yes", "centersOnClick": true})");
    EXPECT_TRUE(mixed.showsNames);
    EXPECT_EQ(mixed.alwaysHidden, Mode::asLeft);
    EXPECT_EQ(mixed.alwaysHiddenFold, Fold::handle);
    EXPECT_FALSE(mixed.showsClosedApps);
    EXPECT_TRUE(mixed.centersOnClick);
    // Valid JSON that is not an object gives no options at all, rather than defaults.
    EXPECT_EQ(PanelOptions::fromJSON(Json::parse(R"("panel")")), std::nullopt);
}

TEST(PanelOptionsTest, DefaultWritesEightKeysInOrder) {
    // The two column counts are unset by default and are left out instead of written as null.
    EXPECT_EQ(PanelOptions{}.toJSON().dump(),
              R"({"showsNames":false,"separatorsBreakRows":false,"alwaysHidden":"folded","alwaysHiddenOpen":false,"alwaysHiddenFold":"tile","showsClosedApps":false,"showsSettingsButton":false,"centersOnClick":false})");
}

TEST(PanelOptionsTest, RoundTrip) {
    PanelOptions options;
    options.showsNames = true;
    // Both counts lie within the reading limits; a compact count of 12 would come back as 10.
    options.columnsWithNames = 6;
    options.columnsCompact = 9;
    options.separatorsBreakRows = true;
    options.alwaysHidden = Mode::asLeft;
    options.alwaysHiddenOpen = true;
    options.alwaysHiddenFold = Fold::count;
    options.showsSettingsButton = true;
    EXPECT_EQ(PanelOptions::fromJSON(Json(options.toJSON())), options);
}

TEST(PanelOptionsTest, ColumnsFollowTheNamesSwitch) {
    PanelOptions options;
    options.showsNames = true;
    options.setColumns(7);
    EXPECT_EQ(options.columnsWithNames, 7);
    EXPECT_EQ(options.columnsCompact, std::nullopt);
    options.showsNames = false;
    // With names off the compact count is read, and the 7 stored for names does not stand in for
    // it.
    EXPECT_EQ(options.columns(), std::nullopt);
    options.setColumns(12);  // stored as given; only reading a document clamps
    EXPECT_EQ(options.columnsCompact, 12);
    EXPECT_EQ(options.columnsWithNames, 7);
}

TEST(PanelOptionsTest, RawTexts) {
    // Walks the full lists of values, so each listed mode and fold must survive being written and
    // read.
    for (const auto mode : allAlwaysHiddenModes) {
        EXPECT_EQ(fromRaw<Mode>(toRaw(mode)), mode);
    }
    for (const auto fold : allAlwaysHiddenFolds) {
        EXPECT_EQ(fromRaw<Fold>(toRaw(fold)), fold);
    }
    EXPECT_EQ(fromRaw<Fold>("Tile"), std::nullopt);
}

} // namespace
} // namespace trelis
