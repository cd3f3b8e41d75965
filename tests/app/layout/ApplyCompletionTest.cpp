// Starting an apply of the pending edits and completing it on the simulated desktop: the pass moves
// an icon, the done line, the cleared edits and the lifted interlock; a second start while a pass
// runs and a start without work return nothing; a move asked while edits wait joins them; the
// automation verdicts.

#include "app/support/AppFixture.h"

#include "Trelis/apply/ApplyPass.h"
#include "core/model/TrelisBundle.h"

#include <algorithm>

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

class ApplyCompletionTest : public AppFixture {
protected:
    void SetUp() override {
        buildRealisticBar();
        storeAssignments({});
        startHub();
        hub->handleEngineEvent(EngineEvent::mirrorAtRest());
        time.runFor(2s);
    }

    std::vector<ItemID> barOrder() {
        auto taken = time.runTask(hub->engine->freshSnapshot(), 1min);
        return ApplyPass::barOrder(ApplyPass::liveFrames(*taken, *hub));
    }
    std::ptrdiff_t indexOf(const std::vector<ItemID>& order, const std::string& bundle) {
        return std::ranges::find(order, ItemID::bundle(bundle)) - order.begin();
    }
};

TEST_F(ApplyCompletionTest, AnApplyMovesTheIconClearsTheEditsAndLiftsTheInterlock) {
    EXPECT_FALSE(hub->startApply(false, true, false).has_value());  // nothing to apply
    auto before = barOrder();
    ASSERT_GT(indexOf(before, "com.example.boxwell"), indexOf(before, "com.example.tunnelo") + 1);
    hub->settings.modify([](SettingsStore& s) { s.sectionModel.order.erase(Section::visible); });
    hub->editorDrop(ItemID::bundle("com.example.boxwell"), Section::visible, ItemID::bundle("com.example.tunnelo"), true);
    ASSERT_FALSE(hub->settings->orderEdits.order.empty());
    clearLog();

    auto pass = hub->startApply(false, true, false);
    ASSERT_TRUE(pass.has_value());
    EXPECT_TRUE(hub->applying.get());
    EXPECT_TRUE(logged("apply: starting"));
    EXPECT_FALSE(hub->startApply(false, true, false).has_value());
    hub->editorDrop(ItemID::bundle("com.example.boxwell"), Section::hidden, std::nullopt, true);
    EXPECT_TRUE(logged("editor: drop of bundle:com.example.boxwell ignored during apply"));

    ASSERT_TRUE(time.runUntil([&] { return pass->isDone(); }, 2min));
    EXPECT_FALSE(hub->applying.get());
    ASSERT_TRUE(hub->applyReport.get().has_value());
    // The drawing lists the chevron and the system's pinned items too: skipped, yet a success.
    EXPECT_TRUE(logged("apply: done applied=1 failed=0 skipped=5"));
    EXPECT_TRUE(hub->applyReport.get()->succeeded());
    EXPECT_TRUE(hub->settings->orderEdits.order.empty());
    auto after = barOrder();
    EXPECT_EQ(indexOf(after, "com.example.boxwell") + 1, indexOf(after, "com.example.tunnelo"));
}

TEST_F(ApplyCompletionTest, AMoveAskedWhileEditsWaitJoinsThemUnlessItComesFromAutomation) {
    hub->settings.modify([](SettingsStore& s) {
        s.orderEdits.previousSection[ItemID::bundle("com.example.elsewhere")] = Section::hidden;
    });
    clearLog();
    EXPECT_FALSE(hub->requestMove(ItemID::bundle("com.example.tunnelo"), Section::hidden, false, false).has_value());
    EXPECT_TRUE(logged("editor: move of bundle:com.example.tunnelo joins pending edits, not applied"));
    EXPECT_EQ(hub->settings->sectionModel.assignments.at(ItemID::bundle("com.example.tunnelo")), Section::hidden);
}

TEST_F(ApplyCompletionTest, AutomationVerdictsWithoutAPass) {
    EXPECT_TRUE(*time.runTask(hub->automationVerifyPass(std::nullopt, std::nullopt, false), 1min));
    EXPECT_FALSE(hub->automationRemoveSeparator(ItemID("status:app.vesk9.Trelis::Trelis.Separator.NONE")));
}

TEST_F(ApplyCompletionTest, AddingASeparatorByAutomationOverTheUsersEditsIsRefused) {
    hub->settings.modify([](SettingsStore& s) {
        s.orderEdits.order[Section::hidden] = {ItemID::bundle("com.example.tunnelo")};
    });
    auto result = time.runTask(hub->automationAddSeparator(Section::hidden, std::nullopt), 2min);
    ASSERT_TRUE(result.has_value());
    ASSERT_FALSE(result->has_value());
    EXPECT_EQ(result->error(), AutomationError::editsWaiting);
    EXPECT_TRUE(hub->settings->separators.empty());
}

} // namespace
} // namespace trelis::test
