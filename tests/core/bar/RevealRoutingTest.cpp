/*
 * Pins the decisions behind showing hidden sections: whether a reveal reason follows the pointer
 * or counts as policy, whether a new reveal replaces the bar already up, when a toggle covers
 * everything or is dropped, when hiding again waits, and which display is picked. Each call gets
 * its whole input as arguments and the tests share only constants, so they can run in any order.
 * The tests without a case table start from an accepted input and then vary it, so a failing line
 * points at the condition that moved.
 */
#include "core/bar/RevealRouting.h"

#include <gtest/gtest.h>

#include <string>

namespace trelis {
namespace {

using R = RevealReason;
const std::set<Section> H{Section::hidden};
const std::set<Section> A{Section::alwaysHidden};
const std::set<Section> HA{Section::hidden, Section::alwaysHidden};
constexpr auto showAll = DisplayBehavior::alwaysShowAll;
constexpr auto collapse = DisplayBehavior::collapse;

TEST(RevealRouting, ReasonPredicates) {
    struct Case {
        std::optional<R> reason;
        bool follows;
        bool policy;
    };
    // displayPolicy is the one reason in both groups and hotkey the one in neither, so neither
    // predicate can be derived from the other. An absent reason counts as policy and does not
    // follow the pointer.
    const std::vector<Case> cases{
        {R::hover, true, false},         {R::displayPolicy, true, true}, {R::click, true, false},
        {R::doubleClick, true, false},   {R::hotkey, false, false},      {R::statusItem, true, false},
        {R::settingsPreview, false, true}, {R::barDrag, true, false},    {R::itemInBar, false, true},
        {std::nullopt, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason ? std::string(toRaw(*c.reason)) : "absent");
        EXPECT_EQ(RevealRouting::followsPointer(c.reason), c.follows);
        EXPECT_EQ(RevealRouting::isPolicyReason(c.reason), c.policy);
        if (c.reason) {
            // With the flag on, the answer is the opposite of the policy column; with it off, no
            // reason in the table gets the panel.
            EXPECT_EQ(RevealRouting::wantsConfiguredPanel(*c.reason, true), !c.policy);
            EXPECT_FALSE(RevealRouting::wantsConfiguredPanel(*c.reason, false));
        }
    }
}

TEST(RevealRouting, IsClickFor) {
    EXPECT_TRUE(RevealRouting::isClickFor(R::click, true, false));
    EXPECT_TRUE(RevealRouting::isClickFor(R::doubleClick, true, false));
    EXPECT_FALSE(RevealRouting::isClickFor(R::click, false, false));
    EXPECT_FALSE(RevealRouting::isClickFor(R::click, true, true));
    EXPECT_FALSE(RevealRouting::isClickFor(R::hover, true, false));
    EXPECT_FALSE(RevealRouting::isClickFor(std::nullopt, true, false));
}

TEST(RevealRouting, ReplacesPolicyBar) {
    EXPECT_TRUE(RevealRouting::replacesPolicyBar(H, R::displayPolicy, A, R::hotkey, RevealTarget::panel));
    EXPECT_FALSE(RevealRouting::replacesPolicyBar(H, R::hover, A, R::hotkey, RevealTarget::panel));
    // alwaysHidden is already among the sections on show, so the new reveal has nothing to
    // replace.
    EXPECT_FALSE(RevealRouting::replacesPolicyBar(HA, R::displayPolicy, A, R::hotkey, RevealTarget::panel));
    EXPECT_FALSE(RevealRouting::replacesPolicyBar(H, R::displayPolicy, H, R::hotkey, RevealTarget::panel));
    EXPECT_FALSE(RevealRouting::replacesPolicyBar(H, R::displayPolicy, A, R::itemInBar, RevealTarget::row));
    EXPECT_FALSE(RevealRouting::replacesPolicyBar(H, R::displayPolicy, A, R::hotkey, RevealTarget::menuBar));
}

TEST(RevealRouting, Toggles) {
    EXPECT_TRUE(RevealRouting::togglesAll(R::statusItem, H, showAll));
    EXPECT_FALSE(RevealRouting::togglesAll(R::statusItem, HA, showAll));
    EXPECT_FALSE(RevealRouting::togglesAll(R::statusItem, H, collapse));
    EXPECT_FALSE(RevealRouting::togglesAll(R::click, H, showAll));

    EXPECT_TRUE(RevealRouting::ignoresToggle(R::click, H, showAll, RevealTarget::panel));
    // An empty set is ignored just as H is. The toggle gets through once alwaysHidden is in the
    // set, the target is menuBar, the behavior is collapse or the reason is a hotkey.
    EXPECT_TRUE(RevealRouting::ignoresToggle(R::doubleClick, {}, showAll, RevealTarget::row));
    EXPECT_FALSE(RevealRouting::ignoresToggle(R::click, HA, showAll, RevealTarget::panel));
    EXPECT_FALSE(RevealRouting::ignoresToggle(R::click, H, showAll, RevealTarget::menuBar));
    EXPECT_FALSE(RevealRouting::ignoresToggle(R::click, H, collapse, RevealTarget::panel));
    EXPECT_FALSE(RevealRouting::ignoresToggle(R::hotkey, H, showAll, RevealTarget::panel));
}

TEST(RevealRouting, RehideWaits) {
    // The one waiting combination; each line below changes a single argument and ends the wait.
    EXPECT_TRUE(RevealRouting::rehideWaits(showAll, false, false, H));
    EXPECT_FALSE(RevealRouting::rehideWaits(collapse, false, false, H));
    EXPECT_FALSE(RevealRouting::rehideWaits(showAll, true, false, H));
    EXPECT_FALSE(RevealRouting::rehideWaits(showAll, false, true, H));
    EXPECT_FALSE(RevealRouting::rehideWaits(showAll, false, false, HA));
}

TEST(RevealRouting, PickDisplay) {
    // Display 2 is the only unusable one, so a 2 in the table marks a candidate that should be
    // passed over unless the pointer is followed.
    const std::function<bool(const int&)> usable = [](const int& d) { return d != 2; };
    using Pick = std::optional<int>;
    struct Case {
        const char* name;
        bool follows;
        Pick pointer, decided, fallback, expected;
    };
    // The order of preference is pointer, decision, fallback. A followed pointer wins without the
    // usable check, hence 2 in the first row; otherwise an unusable or absent candidate hands over
    // to the next.
    const std::vector<Case> cases{
        {"pointer that is followed, even unusable", true, 2, 3, 1, 2},
        {"usable pointer", false, 4, 3, 1, 4},
        {"no decision", false, 2, std::nullopt, 1, 1},
        {"decision already found unusable", false, 2, 2, 1, 1},
        {"usable decision", false, 2, 3, 1, 3},
        {"unusable decision", false, std::nullopt, 2, 1, 1},
        {"nothing at all", false, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RevealRouting::pickDisplay(c.follows, c.pointer, c.decided, c.fallback, usable), c.expected);
    }
}

} // namespace
} // namespace trelis
