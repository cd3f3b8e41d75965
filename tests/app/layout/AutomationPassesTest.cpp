// The Shortcuts layout actions on the simulated desktop: each one turns its request into pending
// edits, starts a pass and is judged by the pass's report; a move that meets a running pass waits
// for it as the other actions do, and answers busy when it outlasts the wait.

#include "app/layout/RestingBarFixture.h"

#include "Trelis/apply/ApplyPass.h"
#include "core/model/Roster.h"
#include "core/model/TrelisBundle.h"
#include "platform/RunLoop.h"

#include <algorithm>

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

class AutomationPassesTest : public RestingBarFixture {
protected:
    bool verify(std::optional<TaskHandle<ApplyReport>> pass, std::optional<ItemID> item, bool overflowed) {
        auto verdict = time.runTask(hub->automationVerifyPass(std::move(pass), std::move(item), overflowed), 5min);
        return verdict.value_or(false);
    }
    using MoveResult = std::expected<std::optional<TaskHandle<ApplyReport>>, AutomationError>;
    static Task<void> moveInto(std::shared_ptr<AppState> hub, ItemID item, std::shared_ptr<std::optional<MoveResult>> out) {
        out->emplace(co_await hub->automationMove(item, Section::hidden));
    }
    Section sectionOf(const ItemID& key) const { return Roster::section(key, hub->settings->sectionModel.assignments); }
    bool modelHolds(const ItemID& key) const {
        const auto& model = hub->settings->sectionModel;
        return model.assignments.contains(key) ||
               std::ranges::any_of(model.order, [&](const auto& entry) {
                   return std::ranges::find(entry.second, key) != entry.second.end();
               });
    }
};

TEST_F(AutomationPassesTest, EachLayoutActionDrawsTheBarAndIsJudgedByItsPass) {
    const ItemID tunnelo = ItemID::bundle("com.example.tunnelo");
    const ItemID boxwell = ItemID::bundle("com.example.boxwell");
    const ItemID chatterly = ItemID::bundle("com.example.chatterly");

    std::vector<ItemID> order;
    // Move an icon into Hidden.
    auto moved = time.runTask(hub->automationMove(tunnelo, Section::hidden), 1min);
    ASSERT_TRUE(moved.has_value() && moved->has_value());
    ASSERT_TRUE(moved->value().has_value());
    EXPECT_TRUE(verify(std::move(moved->value()), tunnelo, false));
    EXPECT_EQ(sectionOf(tunnelo), Section::hidden);
    EXPECT_TRUE(loggedPrefix("apply: drag bundle:com.example.tunnelo "));
    EXPECT_TRUE(hub->settings->orderEdits.order.empty());

    // Add a separator to Visible, before Boxwell (Hidden separators live in helper processes,
    // which this desktop does not run).
    auto added = time.runTask(hub->automationAddSeparator(Section::visible, boxwell), 1min);
    ASSERT_TRUE(added.has_value() && added->has_value());
    const ItemID separator = added->value().separator;
    EXPECT_TRUE(logged("automation: separator " + separator.rawValue() + " → visible before " + boxwell.rawValue()));
    EXPECT_TRUE(verify(std::move(added->value().pass), separator, false));
    EXPECT_FALSE(hub->settings->sectionModel.assignments.contains(separator));
    order = barOrder();
    EXPECT_LT(indexOf(order, separator), indexOf(order, boxwell));
    EXPECT_FALSE(hub->settings->orderEdits.created.contains(separator));

    // Draw a Visible order: Boxwell right before Chatterly, the rest where it stands.
    clearLog();
    auto drawn = time.runTask(
        hub->automationSetLayout({{Section::visible, {boxwell, chatterly}}}, {"Gone App"}), 1min);
    ASSERT_TRUE(drawn.has_value() && drawn->has_value());
    EXPECT_TRUE(logged("automation: layout drawn, 2 icons, 0 new separator(s), 1 not here"));
    EXPECT_TRUE(verify(std::move(drawn->value()), std::nullopt, true));
    order = barOrder();
    EXPECT_EQ(indexOf(order, boxwell) + 1, indexOf(order, chatterly));

    // Remove the separator: it leaves the model and nothing of it stays pending.
    EXPECT_TRUE(hub->automationRemoveSeparator(separator));
    EXPECT_TRUE(hub->settings->separators.empty());
    EXPECT_FALSE(modelHolds(separator));
    EXPECT_FALSE(hub->applyHasWork());
}

TEST_F(AutomationPassesTest, AMoveThatMeetsARunningPassWaitsForItAndAnswersBusyWhenItOutlastsTheWait) {
    struct Case {
        const char* name;
        std::optional<std::chrono::seconds> passEndsAfter;
        bool busy;
    };
    const Case cases[] = {
        {"the pass ends within the wait", 3s, false},
        {"the pass outlasts the wait", std::nullopt, true},
    };
    const ItemID tunnelo = ItemID::bundle("com.example.tunnelo");
    for (const auto& c : cases) {
        clearLog();
        // A pass of the grouper holds the bar.
        hub->applying.set(true);
        const auto start = time.now();
        auto out = std::make_shared<std::optional<MoveResult>>();
        auto task = spawn(RunLoop::main(), [hub = hub, tunnelo, out] { return moveInto(hub, tunnelo, out); });
        if (c.passEndsAfter) {
            time.runFor(*c.passEndsAfter);
            EXPECT_FALSE(task.isDone()) << c.name;
            hub->applying.set(false);
        }
        ASSERT_TRUE(time.runUntil([&] { return task.isDone(); }, 1min)) << c.name;
        ASSERT_TRUE(out->has_value()) << c.name;
        auto result = std::move(**out);
        EXPECT_EQ(!result.has_value(), c.busy) << c.name;
        EXPECT_FALSE(logged("editor: drop of bundle:com.example.tunnelo ignored during apply")) << c.name;
        if (c.busy) {
            EXPECT_EQ(result.error(), AutomationError::busy);
            EXPECT_GE(time.now() - start, 15s);
            EXPECT_TRUE(logged("automation: a pass is still running, nothing drawn"));
            EXPECT_EQ(sectionOf(tunnelo), Section::visible) << c.name;
            hub->applying.set(false);
        } else {
            ASSERT_TRUE(result->has_value()) << c.name;
            EXPECT_TRUE(verify(std::move(*result), tunnelo, false)) << c.name;
            EXPECT_EQ(sectionOf(tunnelo), Section::hidden) << c.name;
            // Back for the next case.
            auto back = time.runTask(hub->automationMove(tunnelo, Section::visible), 1min);
            ASSERT_TRUE(back.has_value() && back->has_value());
            EXPECT_TRUE(verify(std::move(back->value()), tunnelo, false));
        }
    }
}

} // namespace
} // namespace trelis::test
