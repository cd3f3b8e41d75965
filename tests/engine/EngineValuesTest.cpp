/*
 * Checks the engine's plain values and its framework shim without starting an engine. Timings,
 * snapshots and merged positions are built by hand and compared directly, while stored positions
 * go through simulated preferences and are read back. The shim tests switch off parts of a
 * simulated framework before they create the shim, then look at its results and at the lines it
 * sends to the system log. That log has one shared sink, so it is set before each of these tests
 * and cleared after it.
 */
#include "TrelisEngine/AgentPositions.h"
#include "TrelisEngine/ConvergeTiming.h"
#include "TrelisEngine/EngineSnapshot.h"
#include "TrelisEngine/MBAssessmentShim.h"
#include "sim/SimDesktop.h"
#include "sim/SimDynamicRuntime.h"
#include "sim/SimPreferences.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace trelis {
namespace {

TEST(ConvergeTiming, Summaries) {
    ConvergeTiming timing;
    // The default outcome is superseded, which prints the walk time and nothing about later
    // stages.
    EXPECT_EQ(timing.summary(), "walk 0ms superseded");
    // The values run in this order: walk time, whether the mirror was used instead of a walk, plan
    // time, activation time, whether it was confirmed, invalidation time, outcome.
    timing = {12, false, 3, 50, false, 1, ConvergeTiming::Outcome::swapped};
    EXPECT_EQ(timing.summary(), "walk 12ms plan 3ms activate 50ms (unconfirmed) invalidate 1ms");
    timing.activated = true;
    EXPECT_EQ(timing.summary(), "walk 12ms plan 3ms activate 50ms invalidate 1ms");
    timing = {4, true, 2, 0, false, 0, ConvergeTiming::Outcome::noop};
    EXPECT_EQ(timing.summary(), "mirror 4ms plan 2ms noop");
    timing.outcome = ConvergeTiming::Outcome::emptyWalk;
    // The plan time is still 2 here but is left out, because a pass with an empty walk ends before
    // planning.
    EXPECT_EQ(timing.summary(), "mirror 4ms emptyWalk");
    // Takes seconds and rounds: 12.5 ms becomes 13, where cutting off would give 12.
    EXPECT_EQ(ConvergeTiming::milliseconds(0.0125), 13);
}

TEST(ConvergeTiming, OutcomeRawValues) { EXPECT_EQ(toRaw(ConvergeTiming::Outcome::activationNil), "activationNil"); }

TEST(EngineSnapshot, ContentEqualityIgnoresTimeAndRest) {
    EngineSnapshot a;
    a.items = {{ItemID::status("com.a", "x"), std::nullopt, std::nullopt, false, 0}};
    EngineSnapshot b = a;
    b.takenAt = a.takenAt + std::chrono::seconds(1);
    b.itemsAtRest = true;
    // Two kinds of equality: the operator also compares time and rest, contentEquals() only what
    // is on the bar. A changed frame counts as content.
    EXPECT_NE(a, b);
    EXPECT_TRUE(a.contentEquals(b));
    b.items[0].frame = Rect::make(0, 0, 1, 1);
    EXPECT_FALSE(a.contentEquals(b));
}

TEST(AgentPositions, MergeGivesDescendingPositionsAndMovesSiblings) {
    auto id = [](const std::string& b, const std::string& t) { return ItemID::status(b, t); };
    AgentPositions::Positions stored{{"status:com.b::other", 7}, {"keep", 5}};
    // Five entries get 500, 400, 300, 200 and 100 by place. The bundle com.b stands at both 400
    // and 200; the later place wins and moves all its entries, including the stored "other", which
    // is not in the list. Stored keys of unrelated owners keep their values.
    auto merged = AgentPositions::merge(
        {id("com.a", "1"), id("com.b", "x"), id("com.c", "3"), id("com.b", "y"), ItemID{"module:m"}}, stored);
    EXPECT_EQ(merged["status:com.a::1"], 500);
    EXPECT_EQ(merged["status:com.b::x"], 200);
    EXPECT_EQ(merged["status:com.b::y"], 200);
    EXPECT_EQ(merged["status:com.b::other"], 200);
    EXPECT_EQ(merged["module:m"], 100);
    EXPECT_EQ(merged["keep"], 5);
}

TEST(AgentPositions, WriteDropsNonNumbersAndAFailedWriteChangesNothing) {
    SimPreferences preferences;
    DefaultsValue::Dictionary table{{"status:com.x::a", DefaultsValue{3.0}}, {"junk", DefaultsValue{"text"}}};
    preferences.setValue(AgentPositions::domain, AgentPositions::positionsKey, DefaultsValue{table});
    // An empty order still rewrites the table: the numeric entry stays, the text entry goes, and
    // the domain is synchronized once.
    AgentPositions::write(preferences, {});
    auto stored = AgentPositions::read(preferences);
    EXPECT_EQ(stored, (AgentPositions::Positions{{"status:com.x::a", 3.0}}));
    EXPECT_EQ(preferences.synchronizeCount(AgentPositions::domain), 1);
    preferences.writesFail = true;
    AgentPositions::write(preferences, {ItemID::status("com.y", "b")});
    preferences.writesFail = false;
    EXPECT_EQ(AgentPositions::read(preferences), stored);
}

class ShimTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The sink holds a pointer to this fixture, so TearDown() has to remove it before the
        // object is destroyed.
        SystemLog::setSink([this](std::string_view line) { systemLog.emplace_back(line); });
    }
    void TearDown() override { SystemLog::setSink(nullptr); }
    // Time stands at zero and scheduled callbacks are dropped, so nothing delayed can happen in
    // these tests.
    SimDesktop desktop{SimTimeSource{[] { return 0.0; }, [](double, std::function<void()>) {}}};
    std::vector<std::string> systemLog;
};

TEST_F(ShimTest, MissingFrameworkGivesNilWithoutLogging) {
    desktop.framework.libraryPresent = false;
    MBAssessmentShim shim(desktop.dynamicRuntime());
    EXPECT_FALSE(shim.isAvailable());
    EXPECT_EQ(shim.makeConfiguration({}, {}), nullptr);
    EXPECT_EQ(shim.describeClasses(), "MenuBarClientCore: classes NOT resolved\n");
    EXPECT_TRUE(systemLog.empty());
    // A failed load is remembered as well: asking again does not open the library a second time.
    shim.isAvailable();
    EXPECT_EQ(desktop.dynamicRuntime().libraryOpens(), 1) << "loaded once";
}

TEST_F(ShimTest, RaisedExceptionsBecomeNilAndASystemLogLine) {
    desktop.framework.activationThrows = true;
    MBAssessmentShim shim(desktop.dynamicRuntime());
    auto configuration = shim.makeConfiguration({DynamicValue{std::int64_t{2}}}, {"com.a"});
    ASSERT_NE(configuration, nullptr);
    // The exception stops at the shim. The caller sees only a null handle, and the reason goes to
    // the system log.
    EXPECT_EQ(shim.activateAssertion(configuration, {}), nullptr);
    EXPECT_THAT(systemLog, ::testing::ElementsAre(
                               "[MBAssessmentShim] activateAssertion raised: NSInternalInconsistencyException: "
                               "assessment mode is not permitted"));
}

TEST_F(ShimTest, MissingInitialiserAndInvalidateAreQuiet) {
    desktop.framework.configurationInitializer = false;
    desktop.framework.invalidateSelector = false;
    MBAssessmentShim shim(desktop.dynamicRuntime());
    // Availability does not look at the initialiser, so callers must still check the configuration
    // for null.
    EXPECT_TRUE(shim.isAvailable());
    EXPECT_EQ(shim.makeConfiguration({}, {}), nullptr);
    shim.invalidate(nullptr);
    EXPECT_TRUE(systemLog.empty());
    EXPECT_THAT(shim.describeClasses(), ::testing::StartsWith("MBAssessmentModeConfiguration (superclass NSObject)\n"));
}

} // namespace
} // namespace trelis
