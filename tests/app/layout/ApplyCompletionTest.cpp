// Starting an apply of the pending edits and completing it on the simulated desktop: the pass moves
// an icon, the done line, the cleared edits and the lifted interlock; a second start while a pass
// runs and a start without work return nothing; a pass abandoned on a held button keeps the
// drawing; a move asked while edits wait joins them; a bar icon dropped on the panel; the
// automation verdicts.

#include "app/layout/RestingBarFixture.h"

#include "Trelis/apply/ApplyPass.h"
#include "core/model/Roster.h"
#include "core/model/TrelisBundle.h"
#include "platform/EventSystem.h"
#include "sim/SimEventSystem.h"

#include <algorithm>

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

// The tests start from the resting bar and run passes on virtual time, so the limits of minutes
// below cost no real waiting.
class ApplyCompletionTest : public RestingBarFixture {
protected:
    using RestingBarFixture::indexOf;
    // Declaring this overload hides the fixture's functions of the same name. The using
    // declaration above brings them back, so that the call below finds the one taking an ItemID.
    static std::ptrdiff_t indexOf(const std::vector<ItemID>& order, const std::string& bundle) {
        return indexOf(order, ItemID::bundle(bundle));
    }
};

TEST_F(ApplyCompletionTest, AnApplyMovesTheIconClearsTheEditsAndLiftsTheInterlock) {
    // Without edits no pass is made, so the passes started later owe their work to the drop.
    EXPECT_FALSE(hub->startApply(false, true, false).has_value());  // nothing to apply
    auto before = barOrder();
    // Boxwell starts at least two places right of tunnelo, so ending directly left of it takes a
    // real move.
    ASSERT_GT(indexOf(before, "com.example.boxwell"), indexOf(before, "com.example.tunnelo") + 1);
    hub->settings.modify([](SettingsStore& s) { s.sectionModel.order.erase(Section::visible); });
    // The drop names tunnelo as the anchor, and boxwell is to stand directly before it.
    hub->editorDrop(ItemID::bundle("com.example.boxwell"), Section::visible, ItemID::bundle("com.example.tunnelo"), true);
    ASSERT_FALSE(hub->settings->orderEdits.order.empty());
    clearLog();

    auto pass = hub->startApply(false, true, false);
    ASSERT_TRUE(pass.has_value());
    EXPECT_TRUE(hub->applying.get());
    EXPECT_TRUE(logged("apply: starting"));
    // The interlock is already set when startApply returns, before virtual time moves on. A second
    // start therefore gets no pass, and the drop below is logged and ignored instead of changing
    // the drawing under the running pass.
    EXPECT_FALSE(hub->startApply(false, true, false).has_value());
    hub->editorDrop(ItemID::bundle("com.example.boxwell"), Section::hidden, std::nullopt, true);
    EXPECT_TRUE(logged("editor: drop of bundle:com.example.boxwell ignored during apply"));

    // The pass advances only while virtual time runs; the interlock is checked once it is done.
    ASSERT_TRUE(time.runUntil([&] { return pass->isDone(); }, 2min));
    EXPECT_FALSE(hub->applying.get());
    ASSERT_TRUE(hub->applyReport.get().has_value());
    // The drawing lists the system's pinned items too (the editor's lists never hold the chevron):
    // skipped, yet a success.
    EXPECT_TRUE(logged("apply: done applied=1 failed=0 skipped=4"));
    EXPECT_TRUE(hub->applyReport.get()->succeeded());
    EXPECT_TRUE(hub->settings->orderEdits.order.empty());
    // The bar is read again, because the cleared edits alone wouldn't prove that the icon moved.
    auto after = barOrder();
    EXPECT_EQ(indexOf(after, "com.example.boxwell") + 1, indexOf(after, "com.example.tunnelo"));
}

TEST_F(ApplyCompletionTest, APassAbandonedOnAHeldButtonKeepsTheDrawingForTheNextApply) {
    hub->settings.modify([](SettingsStore& s) { s.sectionModel.order.erase(Section::visible); });
    hub->editorDrop(ItemID::bundle("com.example.boxwell"), Section::visible, ItemID::bundle("com.example.tunnelo"), true);
    // This is a copy, so it can be compared with the settings after the abandoned pass.
    const auto drawing = hub->settings->orderEdits;
    ASSERT_FALSE(drawing.order.empty());
    // Sends a user's button event at a fixed point away from the bar. A press has to be paired
    // with a release, or later passes would find the button still held.
    auto button = [&](EventType type) {
        InputEvent event;
        event.type = type;
        event.location = {700, 500};
        desktop->events().userEvent(event);
    };
    button(EventType::leftMouseDown);
    clearLog();

    // A pass asked by automation does not drag past a button the user still holds.
    auto pass = hub->startApply(false, false, true);
    ASSERT_TRUE(pass.has_value());
    ASSERT_TRUE(time.runUntil([&] { return pass->isDone(); }, 2min));
    ASSERT_TRUE(hub->applyReport.get().has_value());
    // Abandoned is not failed: the done line counts 0 applied and 0 failed, and no drag was begun.
    // The edits stay untouched and still count as work, so the next start has something to do.
    EXPECT_TRUE(hub->applyReport.get()->abandoned);
    EXPECT_TRUE(logged("apply: a mouse button is held — the drag is put off"));
    EXPECT_TRUE(loggedPrefix("apply: done applied=0 failed=0 "));
    EXPECT_FALSE(loggedPrefix("apply: drag "));
    EXPECT_FALSE(hub->applying.get());
    EXPECT_EQ(hub->settings->orderEdits, drawing);
    EXPECT_TRUE(hub->applyHasWork());

    button(EventType::leftMouseUp);
    time.runFor(2s);
    // Started the same way as before; the released button is what lets this pass run through.
    pass = hub->startApply(false, false, true);
    ASSERT_TRUE(pass.has_value());
    ASSERT_TRUE(time.runUntil([&] { return pass->isDone(); }, 2min));
    EXPECT_TRUE(hub->applyReport.get()->succeeded());
    EXPECT_TRUE(hub->settings->orderEdits.order.empty());
    auto after = barOrder();
    EXPECT_EQ(indexOf(after, "com.example.boxwell") + 1, indexOf(after, "com.example.tunnelo"));
}

TEST_F(ApplyCompletionTest, AMoveAskedWhileEditsWaitJoinsThemUnlessItComesFromAutomation) {
    // The waiting edit concerns another item and is nothing but a remembered previous section,
    // which is enough to make the later move wait.
    hub->settings.modify([](SettingsStore& s) {
        s.orderEdits.previousSection[ItemID::bundle("com.example.elsewhere")] = Section::hidden;
    });
    clearLog();
    EXPECT_FALSE(hub->requestMove(ItemID::bundle("com.example.tunnelo"), Section::hidden, false, false).has_value());
    EXPECT_TRUE(logged("editor: move of bundle:com.example.tunnelo joins pending edits, not applied"));
    // The model takes the new section at once, although no pass was returned to move the icon.
    EXPECT_EQ(hub->settings->sectionModel.assignments.at(ItemID::bundle("com.example.tunnelo")), Section::hidden);
}

// The cases run in order and build on each other: the first moves tunnelo to Hidden, the second
// relies on it being there, the third brings it back to Visible, and the fourth changes nothing.
TEST_F(ApplyCompletionTest, ABarIconDroppedOnThePanelIsFoundAndMovedIntoTheSection) {
    const ItemID tunnelo = status("com.example.tunnelo", "TunneloItem");
    const ItemID boxwell = status("com.example.boxwell", "BoxwellItem");
    auto frame = desktop->frameOnMain(keys.at("com.example.tunnelo"));
    ASSERT_TRUE(frame.has_value());
    // Measured before the first case moves the icon, so the point is valid for that case only.
    const Point onTunnelo{frame->midX(), 12};
    struct Case {
        const char* name;
        std::optional<ItemID> grabbed;
        std::optional<std::string> bundle;
        Section section;
        Point press;
        std::string line;
    };
    // In the first case the grabbed icon belongs to another application than the bundle named, so
    // the icon under the press is used. In the second and third the press at x 5 is not on tunnelo
    // and the grabbed icon decides. The fourth has neither, and its 5.7 is logged as 5.
    const Case cases[] = {
        {"another application's icon is looked up under the press", boxwell, "com.example.tunnelo",
         Section::hidden, onTunnelo, "panel: bar drop " + tunnelo.rawValue() + " → hidden"},
        {"already there", tunnelo, std::nullopt, Section::hidden, {5, 12},
         "panel: bar drop " + tunnelo.rawValue() + " already in hidden"},
        {"the grabbed icon is trusted", tunnelo, "com.example.tunnelo", Section::visible, {5, 12},
         "panel: bar drop " + tunnelo.rawValue() + " → visible"},
        {"nothing of the application under the press", std::nullopt, "com.example.nothere", Section::hidden,
         {5.7, 12}, "panel: bar drop found no movable icon at x=5 (none)"},
    };
    for (const auto& c : cases) {
        // Cleared for each case, or the wait below would be satisfied by the line of the case
        // before.
        clearLog();
        hub->barDropFromDrag({c.grabbed, c.bundle, c.section, c.press});
        ASSERT_TRUE(time.runUntil([&] { return loggedPrefix("panel: bar drop"); }, 10s)) << c.name;
        EXPECT_TRUE(logged(c.line)) << c.name;
        // A drop may start a pass, and no second one starts while it runs, so the next case waits
        // for it to end.
        ASSERT_TRUE(time.runUntil([&] { return !hub->applying.get(); }, 2min)) << c.name;
    }
    // Visible again, as the third case left it.
    EXPECT_EQ(Roster::section(tunnelo.rosterKey(), hub->settings->sectionModel.assignments), Section::visible);
}

TEST_F(ApplyCompletionTest, AutomationVerdictsWithoutAPass) {
    // With nothing to verify the verdict is true; removing a separator that doesn't exist is
    // false.
    EXPECT_TRUE(*time.runTask(hub->automationVerifyPass(std::nullopt, std::nullopt, false), 1min));
    EXPECT_FALSE(hub->automationRemoveSeparator(ItemID("status:app.vesk9.Trelis::Trelis.Separator.NONE")));
}

TEST_F(ApplyCompletionTest, AddingASeparatorByAutomationOverTheUsersEditsIsRefused) {
    hub->settings.modify([](SettingsStore& s) {
        s.orderEdits.order[Section::hidden] = {ItemID::bundle("com.example.tunnelo")};
    });
    auto result = time.runTask(hub->automationAddSeparator(Section::hidden, std::nullopt), 2min);
    // The outer optional tells whether the task finished in time, the inner result whether the
    // separator was added.
    ASSERT_TRUE(result.has_value());
    ASSERT_FALSE(result->has_value());
    EXPECT_EQ(result->error(), AutomationError::editsWaiting);
    EXPECT_TRUE(hub->settings->separators.empty());
    // The separator made for the action leaves the model again; the user's edit stays as it was.
    for (const auto& [id, section] : hub->settings->sectionModel.assignments) EXPECT_FALSE(id.isSeparator()) << id.rawValue();
    for (const auto& [section, list] : hub->settings->sectionModel.order)
        EXPECT_TRUE(std::ranges::none_of(list, [](const ItemID& id) { return id.isSeparator(); }));
    // The list holds tunnelo alone, just as it was set, so the refused separator wasn't slipped
    // into the user's drawing either.
    EXPECT_EQ(hub->settings->orderEdits.order.at(Section::hidden), std::vector<ItemID>{ItemID::bundle("com.example.tunnelo")});
    EXPECT_TRUE(hub->settings->orderEdits.created.empty());
}

} // namespace
} // namespace trelis::test
