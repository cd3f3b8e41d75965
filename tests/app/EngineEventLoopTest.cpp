/*
 * Drives the app's hub with engine events, hand-built snapshots and preset states, and checks what
 * it announces, logs, remembers and leaves on the simulated bar. makeHub gives a hub whose engine
 * has not started; startHub is used where concealment has to be standing first. Converging and
 * snapshot refreshes happen later on virtual time, so a test runs the clock forward before it
 * looks for their effect. What is checked straight after a call has to be done by the time the
 * call returns.
 */
#include "app/support/AppFixture.h"

#include "Trelis/settings/DefaultsSettingsStorage.h"
#include "TrelisEngine/EngineEvent.h"
#include "platform/Captures.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "sim/SimCaptures.h"
#include "core/model/SettingsStoreKept.h"

namespace trelis::test {
namespace {

using namespace std::chrono_literals;
using State = RehideStateMachine::State;
using Target = RehideStateMachine::State::Target;

class EngineEventLoopTest : public AppFixture {
protected:
    // Just the bar is built here. Each test makes its own hub, so stored assignments, settings or
    // a denied permission can be in place before the hub exists.
    void SetUp() override { buildRealisticBar(); }
};

TEST_F(EngineEventLoopTest, AvailabilityAnnouncesOnlyChanges) {
    auto hub = makeHub();
    // Counts are compared with a starting value, so announcements made while the hub was being
    // built don't matter. The total of one after two equal events also shows that the value was
    // true before: the first event changes it and the second changes nothing.
    auto before = hub->engineCanHide.announcements();
    hub->handleEngineEvent(EngineEvent::availabilityChanged(false));
    hub->handleEngineEvent(EngineEvent::availabilityChanged(false));
    EXPECT_FALSE(hub->engineCanHide.get());
    EXPECT_EQ(hub->engineCanHide.announcements(), before + 1);
}

TEST_F(EngineEventLoopTest, ConvergeFailedChangesNothing) {
    auto hub = makeHub();
    auto settingsSeen = hub->settings.announcements();
    auto snapshotSeen = hub->snapshot.announcements();
    hub->handleEngineEvent(EngineEvent::convergeFailed("the bar is unreadable"));
    // The five seconds give a delayed refresh or converge the chance to show itself. Without them
    // the equal counts would prove only that nothing happened synchronously.
    time.runFor(5s);
    EXPECT_EQ(hub->settings.announcements(), settingsSeen);
    EXPECT_EQ(hub->snapshot.announcements(), snapshotSeen);
    EXPECT_TRUE(lines().empty());
}

TEST_F(EngineEventLoopTest, ItemsChangedAndAtRestWaitForTheEngineToStart) {
    auto hub = makeHub();
    hub->handleEngineEvent(EngineEvent::itemsChanged());
    hub->handleEngineEvent(EngineEvent::mirrorAtRest());
    // The engine has not started, so both events must pass without a snapshot being taken, even
    // after the wait.
    time.runFor(5s);
    EXPECT_FALSE(hub->snapshot.get().has_value());

    // Setting the property by hand stands in for a full start. The event is then sent again, and
    // this time it has to lead to a snapshot with items in it.
    hub->engineStarted.set(true);
    hub->handleEngineEvent(EngineEvent::mirrorAtRest());
    time.runFor(5s);
    ASSERT_TRUE(hub->snapshot.get().has_value());
    EXPECT_FALSE(hub->snapshot.get()->items.empty());
}

TEST_F(EngineEventLoopTest, ATornDownAssertionEmptiesCandidatesAndConvergesEvenBeforeStart) {
    storeAssignments({{"com.example.meetvia", Section::hidden}});
    auto hub = makeHub();
    // One confirmed item and one candidate are planted under different ids, so the sizes checked
    // below show which of the two sets was emptied.
    hub->unhideableTracker.modify([](UnhideableTracker& t) {
        t.confirmed.insert(ItemID("status:a::b"));
        t.candidates[ItemID("status:a::c")] = WallClock::now();
    });
    hub->collateralTracker.modify([](CollateralTracker& t) {
        t.candidates[ItemID("status:a::c")] = WallClock::now();
        t.everSeen.insert(ItemID("status:a::c"));
    });
    hub->handleEngineEvent(EngineEvent::assertionTornDown());
    // Checked before the clock moves: the candidates of both trackers go within the event call
    // itself. Confirmed and everSeen are kept, so a lost assertion discards pending suspicion but
    // not what was already established.
    EXPECT_TRUE(hub->unhideableTracker->candidates.empty());
    EXPECT_EQ(hub->unhideableTracker->confirmed.size(), 1u);
    EXPECT_TRUE(hub->collateralTracker->candidates.empty());
    EXPECT_EQ(hub->collateralTracker->everSeen.size(), 1u);
    time.runFor(5s);
    EXPECT_FALSE(onBar("com.example.meetvia"));  // the retake converged and concealed
}

TEST_F(EngineEventLoopTest, ALostAssertionIsTakenBackThroughTheLoop) {
    storeAssignments({{"com.example.meetvia", Section::hidden}});
    auto hub = startHub();
    time.runFor(2s);
    ASSERT_FALSE(onBar("com.example.meetvia"));
    // The planted candidate is a probe. If it is gone at the end, the loss found by the converge
    // went through the same clearing as a reported tear-down, and the icon was not merely
    // concealed again.
    hub->unhideableTracker.modify([](UnhideableTracker& t) { t.candidates[ItemID("status:a::c")] = WallClock::now(); });
    // The system drops every assertion; the next refresh's converge finds it lost.
    desktop->tearDownAssertions();
    time.runFor(1s);
    hub->handleEngineEvent(EngineEvent::itemsChanged());
    time.runFor(5s);
    EXPECT_TRUE(loggedPrefix("converge: concealable items visible under live bookkeeping — assertion lost"));
    EXPECT_TRUE(hub->unhideableTracker->candidates.empty());
    EXPECT_FALSE(onBar("com.example.meetvia"));
}

TEST_F(EngineEventLoopTest, ABlinkHoldsTheConvergeBack) {
    storeAssignments({{"com.example.meetvia", Section::hidden}});
    auto hub = startHub();
    time.runFor(2s);
    // The flag goes up before the assertions drop, so no refresh can see the bare bar without also
    // seeing that a blink is in progress.
    hub->clockBlinkInFlight.set(true);
    desktop->tearDownAssertions();  // as the blink's own drop would leave the bar
    time.runFor(1s);
    // Start-up has its own converge, so the log is emptied to make the absence of a swap below
    // speak for this event alone.
    clearLog();
    hub->handleEngineEvent(EngineEvent::itemsChanged());
    time.runFor(3s);
    EXPECT_TRUE(logged("items changed: no converge — a blink has the assertion down for its click"));
    EXPECT_FALSE(loggedPrefix("converge: swapping"));
    // Still on the bar: with the converge held back, nothing has concealed the icon again.
    EXPECT_TRUE(onBar("com.example.meetvia"));
}

TEST_F(EngineEventLoopTest, ASystemHostSeenFirstIsKnownButNotRouted) {
    auto hub = startHub();
    auto agentLike = desktop->launch({0, "com.apple.TextInputMenuAgent", "TextInput",
                                      "/System/Library/CoreServices/TextInputMenuAgent.app", std::nullopt, true});
    SimItemSpec spec;
    spec.pid = agentLike;
    spec.title = "com.apple.menuextra.textinput";
    desktop->addItem(spec);
    clearLog();
    EngineSnapshot taken;
    // The snapshot is written by hand and passed straight to registerSystemHosts, so the result
    // depends on these two items and not on what the engine would read. The second belongs to an
    // ordinary application and must not appear in the logged list of hosts.
    taken.items.push_back({ItemID::status("com.apple.TextInputMenuAgent", "com.apple.menuextra.textinput"),
                           Rect::make(900, 0, 22, 24), std::nullopt, false, agentLike});
    taken.items.push_back({ItemID::status("com.example.chatterly", "ChatterlyItem"), Rect::make(930, 0, 22, 24), std::nullopt,
                           false, 0});
    // The returned list is empty even on first sight, while the bundle still enters knownBundles.
    // A second call with the same snapshot returns nothing either.
    auto fresh = hub->registerSystemHosts(taken);
    EXPECT_TRUE(fresh.empty());
    EXPECT_TRUE(logged("register: system host(s) com.apple.TextInputMenuAgent known — not routed"));
    EXPECT_TRUE(hub->settings->sectionModel.knownBundles.contains("com.apple.TextInputMenuAgent"));
    EXPECT_TRUE(hub->registerSystemHosts(taken).empty());
}

TEST_F(EngineEventLoopTest, TheCompanionLogsTheRevealedSectionsSorted) {
    auto hub = makeHub();
    // The sections are passed with hidden first but logged by name, so alwaysHidden comes first.
    // An empty set still gets its line, with empty brackets.
    hub->reflowCompanionFired({Section::hidden, Section::alwaysHidden});
    hub->reflowCompanionFired({});
    EXPECT_TRUE(logged("companion: fired revealed=[\"alwaysHidden\", \"hidden\"]"));
    EXPECT_TRUE(logged("companion: fired revealed=[]"));
}

// One state of the rehide machine and the answer isRevealed must give for it. The name labels the
// test instance.
struct RevealedCase {
    const char* name;
    State state;
    bool revealed;
};

// What the test list and a failure show of the case instead of its bytes.
inline void PrintTo(const RevealedCase& c, std::ostream* out) { *out << c.name; }

class IsRevealedTest : public AppFixture, public ::testing::WithParamInterface<RevealedCase> {};

TEST_P(IsRevealedTest, FollowsTheStateAndTheQueuedTarget) {
    auto hub = makeHub();
    // The state is written directly into the machine, which lets a case start in the middle of a
    // transition without timers or input leading up to it.
    hub->rehide.modify([](RehideStateMachine& machine) { machine.state = GetParam().state; });
    EXPECT_EQ(hub->isRevealed(), GetParam().revealed);
}

// A queued target outweighs the one in progress: revealing with a conceal queued counts as
// concealed, and the reverse as revealed. A revealed state with no sections counts as not
// revealed. The names become part of the test names, so they must be unique and hold just letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    States, IsRevealedTest,
    ::testing::Values(
        RevealedCase{"concealed", State::concealed(), false},
        RevealedCase{"revealedHidden", State::revealed({Section::hidden}, RevealReason::click), true},
        RevealedCase{"revealedNothing", State::revealed({}, RevealReason::click), false},
        RevealedCase{"towardReveal", State::transitioning(Target::reveal({Section::hidden}, RevealReason::hotkey)), true},
        RevealedCase{"towardConceal", State::transitioning(Target::conceal()), false},
        RevealedCase{"revealQueuedConceal",
                     State::transitioning(Target::reveal({Section::hidden}, RevealReason::hotkey), Target::conceal()),
                     false},
        RevealedCase{"concealQueuedReveal",
                     State::transitioning(Target::conceal(), Target::reveal({Section::hidden}, RevealReason::click)),
                     true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineEventLoopTest, AnchoringNeedsScreenRecording) {
    DefaultsSettingsStorage storage(UserDefaults::standard());
    auto loaded = SettingsStore::load(storage);
    loaded.settings.displayTemplate = DisplayBehavior::alwaysShowAll;
    // Saved before makeHub so that the hub starts with this display setting. What load kept is
    // handed back to save along with the changed settings.
    ASSERT_TRUE(SettingsStore::save(loaded.settings, storage, loaded.kept).has_value());
    desktop->captures().setGranted(false);
    auto hub = makeHub();
    EXPECT_FALSE(hub->anchorScreenAvailable());
    desktop->captures().setGranted(true);
    hub->refreshScreenRecordingGranted();
    EXPECT_TRUE(hub->anchorScreenAvailable());
    // The debug default wins over a granted permission, and takes effect without another refresh
    // call.
    UserDefaults::standard()->set("trelis.debug.noAnchor", true);
    EXPECT_FALSE(hub->anchorScreenAvailable());
}

TEST_F(EngineEventLoopTest, TheAudioVideoIndicatorQuery) {
    auto hub = makeHub();
    EXPECT_FALSE(hub->audioVideoPillShowing());
    EngineSnapshot taken;
    taken.items.push_back({ItemID::status("com.apple.controlcenter", "com.apple.menuextra.audiovideo"),
                           Rect::make(900, 0, 22, 24), std::nullopt, false, 1});
    hub->snapshot.set(taken);
    EXPECT_TRUE(hub->audioVideoPillShowing());
    hub->audioVideoRelayActive.set(true);
    EXPECT_FALSE(hub->audioVideoPillShowing());
    hub->audioVideoRelayActive.set(false);
    // With the relay off again and no snapshot at all, the live mirror flag is the one remaining
    // source that can make the answer true.
    hub->snapshot.set(std::nullopt);
    hub->liveMirrorsSystemPill.set(true);
    EXPECT_TRUE(hub->audioVideoPillShowing());
}

TEST_F(EngineEventLoopTest, DrawnOrderFollowsTheBarForHiddenSections) {
    storeAssignments({{"com.example.meetvia", Section::hidden}, {"com.example.crateship", Section::hidden}});
    auto hub = makeHub();
    EngineSnapshot taken;
    taken.items.push_back({ItemID::status("com.example.meetvia", "MeetviaItem"), Rect::make(500, 0, 22, 24), {}, false, 1});
    taken.items.push_back({ItemID::status("com.example.crateship", "CrateshipItem"), Rect::make(400, 0, 22, 24), {}, false, 2});
    taken.items.push_back({ItemID::status("com.example.chatterly", "ChatterlyItem"), Rect::make(300, 0, 22, 24), {}, false, 3});
    // The items are listed with meetvia first, but crateship stands at 400 and meetvia at 500, so
    // the recorded order is crateship, meetvia, under their bundle ids. Chatterly has no stored
    // assignment and Visible gets no entry; alwaysHidden has no items and gets none either.
    hub->noteDrawnOrder(taken, {Section::visible, Section::hidden, Section::alwaysHidden});
    EXPECT_EQ(hub->lastDrawnOrder[Section::hidden],
              (std::vector<ItemID>{ItemID::bundle("com.example.crateship"), ItemID::bundle("com.example.meetvia")}));
    EXPECT_FALSE(hub->lastDrawnOrder.contains(Section::visible));
    EXPECT_FALSE(hub->lastDrawnOrder.contains(Section::alwaysHidden));
}

} // namespace
} // namespace trelis::test
