// The hub's smaller bookkeeping steps: own extras added, pending edits of removed own items, the
// frame memory after an apply pass, the state words of launch logs, and a display change.

#include "app/support/AppFixture.h"

#include "Trelis/settings/DefaultsSettingsStorage.h"
#include "core/model/SeparatorSpec.h"
#include "core/model/SettingsStoreKept.h"
#include "core/model/TrelisBundle.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

class HubBookkeepingTest : public AppFixture {};

TEST_F(HubBookkeepingTest, AnExtraAddedWhileTheEngineRunsIsFiledCountedAndSavedOnce) {
    auto hub = makeHub();
    hub->engineStarted.set(true);
    int writes = 0;
    // Added after the hub is made, so that saves during its construction don't count.
    auto token = UserDefaults::standard()->addObserver([&](const std::string& key) {
        if (key == "app.vesk9.Trelis.settings.v1") ++writes;
    });
    ExtraItemSpec spec;
    spec.id = "5B1E2D7A-0000-4000-8000-000000000001";
    spec.kind = ExtraKind::mediaControls;
    hub->addExtra(spec, Section::hidden);
    // The observer refers to the local writes, so it is removed before that goes out of scope.
    UserDefaults::standard()->removeObserver(token);
    // The section and the user's additions are filed under the roster key, not under the full
    // status ID.
    const ItemID key = ItemID::status(TrelisBundle::ownID(), spec.autosaveName()).rosterKey();
    EXPECT_EQ(hub->settings->extraItems.size(), 1u);
    EXPECT_EQ(hub->settings->sectionModel.assignments.at(key), Section::hidden);
    EXPECT_TRUE(hub->ownItemsAddedByUser->contains(key));
    EXPECT_TRUE(logged("extras: add " + spec.autosaveName() + " → hidden"));
    // Adding the extra changes both the list of extras and the section assignments; the two must
    // reach the defaults in one write.
    EXPECT_EQ(writes, 1);
}

TEST_F(HubBookkeepingTest, PendingEditsOfARemovedSeparatorAreDroppedOnce) {
    auto hub = makeHub();
    const ItemID gone = ItemID::status(TrelisBundle::ownID(), "Trelis.Separator.00000000-0000-4000-8000-00000000000A");
    const ItemID app("bundle:com.example.notes");
    // The separator ID was never created here, which makes it a removed own item. It is planted in
    // all three places that hold edits, beside an application's item that must survive.
    hub->settings.modify([&](SettingsStore& s) {
        s.orderEdits.order[Section::hidden] = {app, gone};
        s.orderEdits.previousSection[gone] = Section::visible;
        s.orderEdits.dropped = {gone, app};
    });
    hub->dropEditsOfRemovedOwnItems();
    // The second call finds nothing left to drop and must stay silent, so the log count below
    // remains 1.
    hub->dropEditsOfRemovedOwnItems();
    EXPECT_EQ(countLogged("apply: pending edits for removed own items dropped"), 1);
    EXPECT_EQ(hub->settings->orderEdits.dropped, std::set<ItemID>{app});
    EXPECT_FALSE(hub->settings->orderEdits.previousSection.contains(gone));
}

// A start finds edits the last run left for a separator removed since: they go at once, before
// any settings are applied, and the settings kept say so.
TEST_F(HubBookkeepingTest, AStartDropsTheStoredEditsOfARemovedSeparator) {
    buildRealisticBar();
    // The bar and the stored settings must be in place before startHub, since the start is what
    // reads them.
    storeAssignments({});
    const ItemID gone = ItemID::status(TrelisBundle::ownID(), "Trelis.Separator.00000000-0000-4000-8000-00000000000A");
    const ItemID app("bundle:com.example.chatterly");
    {
        DefaultsSettingsStorage storage(UserDefaults::standard());
        auto loaded = SettingsStore::load(storage);
        loaded.settings.orderEdits.order[Section::hidden] = {app, gone};
        loaded.settings.orderEdits.previousSection[gone] = Section::visible;
        loaded.settings.orderEdits.dropped = {gone, app};
        // What load returned as kept is handed back to save, so the edit changes just the three
        // fields set above.
        ASSERT_TRUE(SettingsStore::save(loaded.settings, storage, loaded.kept).has_value());
    }
    startHub();
    EXPECT_EQ(countLogged("apply: pending edits for removed own items dropped"), 1);
    EXPECT_FALSE(hub->settings->orderEdits.previousSection.contains(gone));
    // Loads afresh from the defaults: the hub's own copy was checked above, and this shows that
    // the removal was also written.
    DefaultsSettingsStorage storage(UserDefaults::standard());
    EXPECT_FALSE(SettingsStore::load(storage).settings.orderEdits.dropped.contains(gone));
}

TEST_F(HubBookkeepingTest, FramesTheWalkAfterAPassDidNotReadWaitForAWalkAtRest) {
    auto hub = makeHub();
    const ItemID a("status:com.example.a::A"), b("status:com.example.b::B"), c("status:com.example.c::C");
    // Frames are kept by roster key, so status:com.example.a::A is stored as bundle:com.example.a,
    // the form the log line uses.
    hub->frameMemory.modify([&](FrameMemory& memory) {
        memory.frames[a.rosterKey()] = Rect::make(900, 0, 22, 24);
        memory.frames[b.rosterKey()] = Rect::make(930, 0, 22, 24);
        memory.frames[c.rosterKey()] = Rect::make(960, 0, 22, 24);
    });
    EngineSnapshot walk;
    // Of the three remembered frames this walk read c alone, which leaves 3 − 1 = 2 waiting. Both
    // are concealed, so the list of shown ones is empty.
    walk.items = {ObservedItem{c, Rect::make(960, 0, 22, 24), std::nullopt, false, 0}};
    walk.concealed = {a, b};
    walk.itemsAtRest = true;
    walk.takenAt = WallClock::now();
    hub->rememberFrames(walk);
    EXPECT_TRUE(logged("remember: 2 frame(s) the walk after the pass did not read wait for a walk at rest, concealed "
                       "[\"bundle:com.example.a\", \"bundle:com.example.b\"], shown []"));
    EXPECT_EQ(hub->frameMemory->awaitingRest, (std::set<ItemID>{a.rosterKey(), b.rosterKey()}));
}

TEST_F(HubBookkeepingTest, StateWordsTellWhereAnOwnItemIs) {
    const ItemID item("status:app.vesk9.Trelis::Trelis.StatusItem");
    // The fraction is cut off, not rounded: 812.6 gives 812.
    EXPECT_EQ(AppState::itemStateWords(item, {{item, Rect::make(812.6, 3, 22, 24)}}), item.rawValue() + " parked x=812 y=3");
    // An entry without a frame and a missing entry are told apart: the first item was found but
    // has no position, the second was not found at all.
    EXPECT_EQ(AppState::itemStateWords(item, {{item, std::nullopt}}), item.rawValue() + " no-frame");
    EXPECT_EQ(AppState::itemStateWords(item, {}), item.rawValue() + " absent-from-AX");
}

TEST_F(HubBookkeepingTest, ADisplayChangeReadsAShortRoomAgainOnce) {
    auto hub = makeHub();
    hub->start();
    // Planted after start, so that the start can't use it up. The log shows 27.4 as 27pt.
    hub->shortRoom = ShortRoom{27.4, {}};
    desktop->addDisplay({2, Rect::make(1512, 0, 1920, 1080), 24, 1});
    time.runFor(100ms);
    // A second display change. The short room is gone once it has been taken up for reading again,
    // so two changes still give one line.
    desktop->removeDisplay(2);
    time.runFor(100ms);
    EXPECT_EQ(countLogged("extras: displays changed, 27pt is read again"), 1);
    EXPECT_FALSE(hub->shortRoom.has_value());
}

TEST_F(HubBookkeepingTest, TheDividerStaysHiddenUnlessBothHiddenSectionsAreOut) {
    auto hub = makeHub();
    EngineSnapshot walk;
    walk.itemsAtRest = true;
    hub->scheduleDividerRefresh(walk);
    // Long enough for a scheduled refresh to fire. The walk shows no hidden section out, so
    // nothing may be logged and no refresh may be left pending.
    time.runFor(1s);
    EXPECT_FALSE(loggedPrefix("divider: "));
    EXPECT_FALSE(hub->sectionDividerRefresh.isValid());
}

} // namespace
} // namespace trelis::test
