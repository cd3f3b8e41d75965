/*
 * Checks how a trait moves from an assumed answer to a learned one: a new value answers true
 * without knowing it, record() stores news and returns a text for it, and pin() shuts observation
 * out.
 */
#include "core/bar/OSTraits.h"

#include <gtest/gtest.h>

namespace trelis {
namespace {

using Trait = OSTraits::Trait;
constexpr Trait pill = Trait::systemPillSurvivesAssertion;

TEST(OSTraits, NewValueAssumesTrueButKnowsNothing) {
    const OSTraits traits;
    EXPECT_TRUE(traits.answer(pill));
    EXPECT_EQ(traits.known(pill), std::nullopt);
    EXPECT_FALSE(traits.isPinned(pill));
}

TEST(OSTraits, ObservationsLearnOnceAndNeverTakeBackTrue) {
    OSTraits traits;
    // The text ends in "(assumed true)" because this false contradicts the starting assumption; a
    // repeat returns nullopt.
    EXPECT_EQ(traits.record(pill, false, "pill gone under the assertion"),
              "ostraits: systemPillSurvivesAssertion is false on this macOS — pill gone under the assertion (assumed true)");
    EXPECT_EQ(traits.known(pill), false);
    EXPECT_EQ(traits.record(pill, false, "again"), std::nullopt);
    EXPECT_EQ(traits.record(pill, true, "pill seen while concealed"),
              "ostraits: systemPillSurvivesAssertion is true on this macOS — pill seen while concealed");
    EXPECT_EQ(traits.known(pill), true);
    EXPECT_EQ(traits.record(pill, true, "again"), std::nullopt);
    // One true sighting outweighs later absences, so false is dropped here although true could
    // replace false above.
    EXPECT_EQ(traits.record(pill, false, "later"), std::nullopt);
    EXPECT_TRUE(traits.answer(pill));
}

TEST(OSTraits, PinWinsOverObservation) {
    OSTraits traits;
    traits.pin(pill, false);
    EXPECT_TRUE(traits.isPinned(pill));
    EXPECT_EQ(traits.record(pill, true, "seen"), std::nullopt);
    EXPECT_FALSE(traits.answer(pill));
}

TEST(OSTraits, TraitRawTextAndHash) {
    EXPECT_EQ(toRaw(pill), "systemPillSurvivesAssertion");
    // The hash must match that of the raw text.
    EXPECT_EQ(std::hash<Trait>{}(pill), std::hash<std::string_view>{}("systemPillSurvivesAssertion"));
}

} // namespace
} // namespace trelis
