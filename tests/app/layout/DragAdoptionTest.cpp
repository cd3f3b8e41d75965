// The user's own ⌘-drags on the bar: a drag across the chevron adopted into the stored layout;
// one adoption at a time with the latest drop queued, deferrals
// while a pass has the bar, bounces that make an application immovable, and a hand-moved icon that
// makes it movable again.

#include "app/support/AppFixture.h"

#include "TrelisEngine/EngineEvent.h"
#include "platform/EventSystem.h"
#include "platform/UserDefaults.h"
#include "sim/SimEventSystem.h"

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

class DragAdoptionTest : public AppFixture {
protected:
    void SetUp() override {
        buildRealisticBar();
        makeHub();
    }
};

TEST_F(DragAdoptionTest, AnIconTheUserDragsLeftOfTheChevronIsAdoptedIntoHidden) {
    storeAssignments({});
    startHub();
    hub->handleEngineEvent(EngineEvent::mirrorAtRest());
    time.runFor(2s);
    const auto& taken = hub->snapshot.get();
    ASSERT_TRUE(taken.has_value());
    auto chevron = hub->ownStatusItemInSnapshot(*taken);
    ASSERT_TRUE(chevron.has_value() && chevron->frame.has_value());
    auto grabbed = desktop->frameOnMain(keys.at("com.example.skyglass"));
    ASSERT_TRUE(grabbed.has_value());
    ASSERT_GT(grabbed->minX(), chevron->frame->maxX());

    // The first adoption only learns the bar's zones.
    hub->adoptUserDrag(0, std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(time.runUntil([&] { return !hub->adoptionInFlight.get(); }, 10s));
    time.runFor(2s);

    // The user's own ⌘-drag: press on the icon, drag it over the chevron, let go left of it.
    const Point from{grabbed->midX(), 12};
    const Point to{chevron->frame->minX() - 3, 12};
    clearLog();
    commandDragEvent(EventType::leftMouseDown, from);
    commandDragEvent(EventType::leftMouseDragged, {(from.x + to.x) / 2, 12});
    commandDragEvent(EventType::leftMouseDragged, to);
    // A hand holds the icon a moment: the bar read when the drag began is no longer the engine's
    // fresh snapshot when the icon lands.
    time.runFor(600ms);
    commandDragEvent(EventType::leftMouseUp, to);
    EXPECT_TRUE(logged("band: ⌘-drag started"));
    ASSERT_TRUE(time.runUntil([&] { return loggedPrefix("adopt: dragged="); }, 10s));
    EXPECT_TRUE(logged("adopt: dragged=status:com.example.skyglass::SkyglassItem"));
    ASSERT_TRUE(time.runUntil([&] { return !hub->adoptionInFlight.get(); }, 10s));
    EXPECT_EQ(hub->settings->sectionModel.assignments.at(ItemID::bundle("com.example.skyglass")), Section::hidden);
    // The engine follows the hand: once concealed again, the icon leaves the bar.
    EXPECT_TRUE(time.runUntil([&] { return !onBar("com.example.skyglass"); }, 30s));
}

TEST_F(DragAdoptionTest, DropsDuringAnAdoptionWaitAndOnlyTheLatestIsReplayed) {
    hub->adoptUserDrag(0, 300.0, std::nullopt, std::string("com.example.nothere"));
    EXPECT_TRUE(hub->adoptionInFlight.get());
    EXPECT_TRUE(hub->dropAdoptionInFlight.get());
    hub->adoptUserDrag(0, 400.0, std::nullopt, std::string("com.example.b"));
    hub->adoptUserDrag(0, 500.0, std::nullopt, std::string("com.example.c"));
    EXPECT_EQ(hub->queuedDragEndX.get(), 500.0);
    ASSERT_TRUE(time.runUntil([&] { return logged("adopt: replaying queued drop x=500"); }, 30s));
    EXPECT_EQ(countLogged("adopt: replaying queued drop"), 1);
    EXPECT_TRUE(loggedPrefix("adopt: nothing under the drop yet — waiting (retry=9)"));
    EXPECT_TRUE(loggedPrefix("adopt: pass (retry=10, items="));
    ASSERT_TRUE(time.runUntil([&] { return !hub->adoptionInFlight.get(); }, 30s));
    EXPECT_FALSE(hub->queuedDragEndX.get().has_value());
}

TEST_F(DragAdoptionTest, ADropWhileAPassHasTheBarGivesUpAfterTenDeferrals) {
    hub->applying.set(true);
    hub->adoptUserDrag(0, 300.0, std::nullopt, std::string("com.example.a"));
    time.runFor(2900ms);
    EXPECT_FALSE(loggedPrefix("adopt: gave up"));
    time.runFor(400ms);
    EXPECT_TRUE(logged("adopt: gave up after 10 deferrals"));
    EXPECT_FALSE(hub->adoptionInFlight.get());
    EXPECT_FALSE(hub->dropAdoptionInFlight.get());
}

TEST_F(DragAdoptionTest, ThreeBouncesMakeAnApplicationImmovableUntilTheUserMovesIt) {
    const ItemID icon("status:com.example.stuck::S");
    EXPECT_FALSE(hub->noteBounce(icon, 812.5));
    EXPECT_FALSE(hub->noteBounce(icon, 812));
    EXPECT_TRUE(hub->noteBounce(icon, 812));
    EXPECT_TRUE(logged("apply: status:com.example.stuck::S bounced both drags (x=812.5) — 1/3"));
    EXPECT_TRUE(logged("apply: status:com.example.stuck::S bounced both drags (x=812.0) — 3/3"));
    EXPECT_TRUE(hub->immovableBundles.contains("com.example.stuck"));
    EXPECT_EQ(UserDefaults::standard()->stringArray("trelis.immovableBundles"), std::vector<std::string>{"com.example.stuck"});
    EXPECT_TRUE(logged("editor: immovable [\"com.example.stuck\"]"));

    hub->markImmovable("com.example.stuck", false);
    EXPECT_TRUE(logged("editor: immovable []"));

    hub->bouncesCount = false;
    EXPECT_FALSE(hub->noteBounce(ItemID("status:com.example.other::O"), 10));
    hub->bouncesCount = true;
    const ItemID own("status:app.vesk9.Trelis::Trelis.Separator.X");
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(hub->noteBounce(own, 10));
    EXPECT_FALSE(hub->immovableBundles.contains("app.vesk9.Trelis"));
}

} // namespace
} // namespace trelis::test
