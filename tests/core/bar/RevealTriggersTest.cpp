/*
 * Checks how the trigger settings are read from and written to JSON, and which sections a middle
 * click reveals. Reading starts from the defaults and replaces a field only when its key holds a
 * usable value, so one bad entry does not cost the others. Writing keeps a fixed key order, and
 * its output reads back to an equal value.
 */
#include "core/bar/RevealTriggers.h"

#include "core/model/JSONCoding.h"

#include <gtest/gtest.h>

namespace trelis {
namespace {

TEST(RevealTriggersTest, EachKeyFallsBackOnItsOwn) {
    const RevealTriggers defaults;
    struct Case {
        const char* json;
        RevealTriggers expected;
    };
    // Expected values list the fields in the order hoverEnabled, hoverDelay, clickEnabled,
    // doubleClickForAlwaysHidden, middleClick. A number is taken as it stands, so a delay of -3 is
    // not clamped; null, a text in place of a number and a wrongly cased "Both" leave the default,
    // and an unknown key is ignored.
    const Case cases[] = {
        {R"({})", defaults},
        {R"({"middleClick": "both"})", RevealTriggers{true, 0.1, true, true, MiddleClickReveal::both}},
        // A text is no boolean: the default (true) stays, not false.
        {R"({"hoverEnabled": "false", "clickEnabled": false})", RevealTriggers{true, 0.1, false, true, MiddleClickReveal::nothing}},
        {R"({"hoverDelay": -3, "doubleClickForAlwaysHidden": null})", RevealTriggers{true, -3.0, true, true, MiddleClickReveal::nothing}},
        {R"({"hoverDelay": "0.5", "middleClick": "Both"})", defaults},
        {R"({"hoverEnabled": false, "hoverDelay": 0.25, "clickEnabled": false, "doubleClickForAlwaysHidden": false,
             "middleClick": "alwaysHiddenOnly", "extra": 1})",
         RevealTriggers{false, 0.25, false, false, MiddleClickReveal::alwaysHiddenOnly}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RevealTriggers::fromJSON(Json::parse(c.json)), c.expected) << c.json;
    }
}

TEST(RevealTriggersTest, OnlyANonObjectFails) {
    EXPECT_EQ(RevealTriggers::fromJSON(Json::parse("[]")), std::nullopt);
    EXPECT_EQ(RevealTriggers::fromJSON(Json::parse("true")), std::nullopt);
}

TEST(RevealTriggersTest, WritesEveryKeyInOrderAndReadsItBack) {
    const RevealTriggers triggers{false, 0.3, true, false, MiddleClickReveal::alwaysHiddenOnly};
    // Comparing the dumped text also pins the key order, which comparing parsed values could miss.
    EXPECT_EQ(triggers.toJSON().dump(),
              R"({"hoverEnabled":false,"hoverDelay":0.3,"clickEnabled":true,"doubleClickForAlwaysHidden":false,"middleClick":"alwaysHiddenOnly"})");
    EXPECT_EQ(RevealTriggers::fromJSON(Json(triggers.toJSON())), triggers);
}

TEST(MiddleClickRevealTest, SectionsAreNoneForNothing) {
    // No reveal is an absent value rather than an empty set, so callers must test for it before
    // using the set.
    EXPECT_EQ(sections(MiddleClickReveal::nothing), std::nullopt);
    EXPECT_EQ(sections(MiddleClickReveal::both), (std::set<Section>{Section::hidden, Section::alwaysHidden}));
    EXPECT_EQ(sections(MiddleClickReveal::alwaysHiddenOnly), (std::set<Section>{Section::alwaysHidden}));
}

TEST(MiddleClickRevealTest, RawTextsAreExact) {
    for (const auto reveal : allMiddleClickReveals) {
        EXPECT_EQ(fromRaw<MiddleClickReveal>(toRaw(reveal)), reveal);
    }
    EXPECT_EQ(fromRaw<MiddleClickReveal>("Nothing"), std::nullopt);
}

} // namespace
} // namespace trelis
