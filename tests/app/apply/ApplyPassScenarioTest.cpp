// The apply pass on the simulated desktop, on virtual time: drags that land, miss and get a
// retry, bounce until the bundle is held immovable, sit behind the overflow toggle or stop the
// pass when they keep bouncing with the toggle on the bar; the waits before drags (the extras,
// the pointer, the bar); the grouper's pass put off by a held button; the report's upkeep.

#include "TrelisEngine/AgentBarEngine.h"
#include "app/support/AppFixture.h"
#include "app/support/IdleExtras.h"

#include "Trelis/apply/ApplyPass.h"
#include "core/model/TrelisBundle.h"
#include "platform/EventSystem.h"
#include "platform/WindowServer.h"
#include "sim/SimEventSystem.h"

#include <algorithm>

namespace trelis::test {
namespace {

using namespace std::chrono_literals;
using Scope = ApplyPass::Scope;

// Builds the bar and stores empty assignments before a hub exists, so each test adds the orders or
// strays it needs on top of a known layout.
class ApplyPassScenarioTest : public AppFixture {
protected:
    void SetUp() override {
        buildRealisticBar();
        storeAssignments({});
    }

    // The at-rest event and the two seconds after it let start-up work finish, so the drags and
    // log lines a test looks at come from its own pass.
    void startAtRest() {
        startHub();
        hub->handleEngineEvent(EngineEvent::mirrorAtRest());
        time.runFor(2s);
    }

    // The live bar order of roster keys.
    std::vector<ItemID> barOrder() {
        auto taken = time.runTask(hub->engine->freshSnapshot(), 1min);
        return ApplyPass::barOrder(ApplyPass::liveFrames(*taken, *hub));
    }

    // A bundle that is not in the list gives the list's size, not a negative number, so callers
    // compare positions of icons they expect to be present.
    std::ptrdiff_t indexOf(const std::vector<ItemID>& order, const std::string& bundle) {
        return std::ranges::find(order, ItemID::bundle(bundle)) - order.begin();
    }

    // Stores a Visible order (and the pending edit of it) with `moved` right before `anchor`.
    void wantBefore(const std::string& moved, const std::string& anchor) {
        auto order = barOrder();
        std::vector<ItemID> visible;
        for (const auto& key : order)
            if (key.bundleID() && key.bundleID()->starts_with("com.example.")) visible.push_back(key);
        // The moved key is taken out before the anchor is looked up, so it cannot appear twice and
        // the position found is valid for the insertion. With the order x, y, z, wanting z before
        // x gives z, x, y. An anchor that is not in the list would put the key at the end.
        std::erase(visible, ItemID::bundle(moved));
        visible.insert(std::ranges::find(visible, ItemID::bundle(anchor)), ItemID::bundle(moved));
        hub->settings.modify([&](SettingsStore& s) {
            s.sectionModel.order[Section::visible] = visible;
            s.orderEdits.order[Section::visible] = visible;
            s.orderEdits.dropped.insert(ItemID::bundle(moved));
        });
    }

    // Runs a whole pass to its end on virtual time, allowing five minutes. Callers check that
    // there is a report before they read it.
    std::optional<ApplyReport> run(Scope scope, bool quiet = false) {
        return time.runTask(hub->runApplyPass(std::move(scope), {}, quiet), 5min);
    }

    // For tests that must act while a pass is under way. The hub and the result slot are taken by
    // value, so the coroutine's frame keeps both alive across its suspensions, even when the
    // lambda that started it is gone.
    static Task<void> runInto(std::shared_ptr<AppState> hub, Scope scope, std::shared_ptr<std::optional<ApplyReport>> out) {
        out->emplace(co_await hub->runApplyPass(std::move(scope)));
    }

    // The applications' keys in the agent's order, left to right, stacked ones included.
    std::vector<ItemID> appsInAgentOrder() {
        // The fixture maps bundles to item keys, so the map is turned round to name each key found
        // in the agent's order. That order, unlike the frames, also covers icons stacked behind
        // the overflow toggle.
        std::map<SimItemKey, std::string> bundles;
        for (const auto& [bundle, key] : keys) bundles[key] = bundle;
        std::vector<ItemID> apps;
        for (auto key : desktop->order())
            if (auto found = bundles.find(key); found != bundles.end() && found->second.starts_with("com.example."))
                apps.push_back(ItemID::bundle(found->second));
        return apps;
    }
    // The item must have a bundle id that the fixture knows; at throws for any other.
    bool stacked(const ItemID& app) { return desktop->isBehindOverflow(keys.at(*app.bundleID())); }
    // Stores a Visible drawing (and the pending edit of it).
    void draw(const std::vector<ItemID>& visible) {
        hub->settings.modify([&](SettingsStore& s) {
            s.sectionModel.order[Section::visible] = visible;
            s.orderEdits.order[Section::visible] = visible;
        });
    }
    // Leaves room on the bar for all but the `behind` left-most applications, which stack behind the «.
    void fillBar(int behind) {
        auto frames = ApplyPass::liveFrames(*time.runTask(hub->engine->freshSnapshot(), 1min), *hub);
        auto apps = appsInAgentOrder();
        // The room begins one point left of the first icon that is to stay. With behind = 2 that
        // is the third application, at index 2, which leaves the two before it no place. That icon
        // must have a frame at this moment.
        desktop->setBarRoom(1, frames.at(apps.at(static_cast<std::size_t>(behind))).minX() - 1);
        time.runFor(1s);
    }

    void pressButton(bool down) {
        InputEvent event;
        event.type = down ? EventType::leftMouseDown : EventType::leftMouseUp;
        event.location = {700, 500};
        desktop->events().userEvent(event);
    }
};

TEST_F(ApplyPassScenarioTest, AnEditsPassDragsTheIconIntoItsSlotAndVerifiesTheLanding) {
    startAtRest();
    auto before = barOrder();
    // Boxwell has to start more than one place to the right of tunnelo, so that the edit asks for
    // a real move and the final order cannot be true by accident.
    ASSERT_GT(indexOf(before, "com.example.boxwell"), indexOf(before, "com.example.tunnelo") + 1);
    wantBefore("com.example.boxwell", "com.example.tunnelo");
    clearLog();

    auto report = run(Scope::edits());
    ASSERT_TRUE(report.has_value());
    EXPECT_TRUE(report->succeeded());
    EXPECT_EQ(report->planned, 1);
    EXPECT_EQ(report->applied, std::vector<ItemID>{ItemID::bundle("com.example.boxwell")});
    EXPECT_TRUE(logged("apply: plan 1 move(s), 0 skipped"));
    EXPECT_TRUE(loggedPrefix("apply: drag bundle:com.example.boxwell x="));
    EXPECT_TRUE(loggedPrefix("apply: bundle:com.example.boxwell landed at x="));
    EXPECT_EQ(countLogged("apply: retry "), 0);
    auto after = barOrder();
    EXPECT_EQ(indexOf(after, "com.example.boxwell") + 1, indexOf(after, "com.example.tunnelo"));

    // Run again: nothing left to do, and no drag.
    clearLog();
    // The edit is still stored, so a plan of zero moves shows that the pass compares it with the
    // live bar and does not replay it.
    report = run(Scope::edits());
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->planned, 0);
    EXPECT_FALSE(loggedPrefix("apply: drag "));
}

TEST_F(ApplyPassScenarioTest, AnIconThatLandsClearlyOffTargetGetsOneJumpRetry) {
    startAtRest();
    wantBefore("com.example.tunnelo", "com.example.boxwell");
    desktop->setDragOutcome(keys.at("com.example.tunnelo"), {false, 200, 1});
    clearLog();

    auto report = run(Scope::edits());
    ASSERT_TRUE(report.has_value());
    // The report lists the icon as applied and says nothing of the miss, so the log is what shows
    // the retry, and that there was just one.
    EXPECT_EQ(countLogged("apply: retry bundle:com.example.tunnelo x="), 1);
    EXPECT_TRUE(loggedPrefix("apply: bundle:com.example.tunnelo landed at x="));
    EXPECT_EQ(report->applied, std::vector<ItemID>{ItemID::bundle("com.example.tunnelo")});
}

TEST_F(ApplyPassScenarioTest, AThirdBounceMakesTheBundleImmovableAndThePassGivesUpOnIt) {
    startAtRest();
    wantBefore("com.example.tunnelo", "com.example.boxwell");
    desktop->setDragOutcome(keys.at("com.example.tunnelo"), {true, 0, 0});
    const ItemID tunnelo = ItemID::bundle("com.example.tunnelo");

    // Bounces are counted across passes. The first two leave the icon failed but not final, so a
    // later pass may try it again.
    for (int pass = 1; pass <= 2; ++pass) {
        auto report = run(Scope::edits());
        ASSERT_TRUE(report.has_value());
        EXPECT_EQ(report->failed, std::vector<ItemID>{tunnelo}) << pass;
        EXPECT_TRUE(report->gaveUp.empty()) << pass;
        EXPECT_FALSE(report->isFinal(tunnelo)) << pass;
    }
    auto report = run(Scope::edits());
    ASSERT_TRUE(report.has_value());
    // At the third bounce the icon moves from failed to gaveUp and is also listed as a pinned
    // skip, which makes its result final. The bundle is remembered on the hub, so the next pass
    // knows of it as well.
    EXPECT_EQ(report->gaveUp, std::vector<ItemID>{tunnelo});
    EXPECT_TRUE(std::ranges::find(report->skipped, ApplyReport::Skipped{tunnelo, MovePlan::Skip::pinned}) !=
                report->skipped.end());
    EXPECT_TRUE(report->failed.empty());
    EXPECT_TRUE(report->isFinal(tunnelo));
    EXPECT_TRUE(hub->immovableBundles.contains("com.example.tunnelo"));
    // This line is written although each drag bounced: it tells where the icon ended up, not that
    // it reached its slot.
    EXPECT_TRUE(loggedPrefix("apply: bundle:com.example.tunnelo landed at x="));

    // Held immovable, the next plan pins it instead of dragging it.
    clearLog();
    report = run(Scope::edits());
    ASSERT_TRUE(report.has_value());
    EXPECT_FALSE(loggedPrefix("apply: drag bundle:com.example.tunnelo"));
}

TEST_F(ApplyPassScenarioTest, AnIconStackedBehindTheOverflowToggleIsDraggedWithTheToggleExpandedThenCollapsed) {
    startAtRest();
    fillBar(2);
    auto apps = appsInAgentOrder();
    const ItemID trapped = apps.front();
    ASSERT_TRUE(stacked(trapped));
    const ItemID anchor = apps.back();
    // The number stacked is counted, not taken from fillBar's argument, because the log lines
    // below must name exactly what is behind the toggle.
    int behind = 0;
    for (const auto& app : apps) behind += stacked(app) ? 1 : 0;
    ASSERT_GE(behind, 2);
    // The left-most icon goes right before the right-most one.
    auto wanted = apps;
    std::erase(wanted, trapped);
    // After the erase, end - 1 is the right-most icon, so the trapped one goes just before it: A,
    // B, C, D becomes B, C, A, D.
    wanted.insert(wanted.end() - 1, trapped);
    draw(wanted);
    clearLog();

    auto report = run(Scope::edits());
    ASSERT_TRUE(report.has_value());
    EXPECT_TRUE(logged("apply: " + std::to_string(behind) + " icon(s) to move behind the « — expanding it"));
    EXPECT_TRUE(loggedPrefix("apply: « expanded — " + std::to_string(behind) + "/" + std::to_string(behind) +
                             " framed, replanned 1 move(s)"));
    EXPECT_TRUE(loggedPrefix("apply: drag " + trapped.rawValue() + " x="));
    EXPECT_EQ(report->applied, std::vector<ItemID>{trapped});
    EXPECT_TRUE(report->stillBehind.empty());
    // The toggle must still be there and be collapsed again, since the pass opened it just for its
    // drag.
    auto toggle = desktop->overflowToggle(1);
    ASSERT_TRUE(toggle.has_value());
    EXPECT_FALSE(toggle->expanded);
    auto now = appsInAgentOrder();
    EXPECT_EQ(std::ranges::find(now, trapped) + 1, std::ranges::find(now, anchor));
}

TEST_F(ApplyPassScenarioTest, TwoDragsInARowThatDidNotLandWithTheOverflowToggleOnTheBarStopThePass) {
    startAtRest();
    auto apps = appsInAgentOrder();
    // Three icons each go two places right, between icons that stay; every drag of them bounces.
    const std::vector<ItemID> moved{apps.at(1), apps.at(5), apps.at(9)};
    for (const auto& app : moved) desktop->setDragOutcome(keys.at(*app.bundleID()), {true, 0, 0});
    auto wanted = apps;
    for (const auto& app : moved) {
        auto at = std::ranges::find(wanted, app);
        // Moves the icon two places to the right and the two it passes one place to the left: x,
        // y, z becomes y, z, x.
        std::rotate(at, at + 1, at + 3);
    }
    draw(wanted);

    struct Case {
        const char* name;
        bool fullBar;
        int drags;
        bool stops;
    };
    // The order of the cases matters. A filled bar is not emptied again, so the case with room
    // comes first. Its bounces leave the icons where they were, so the second case plans the same
    // three moves, and with at most two bounces each no bundle reaches the third that would pin
    // it.
    const Case cases[] = {
        {"the bar has room: every move gets its drag", false, 3, false},
        {"the « stands on the bar: two unmoved drags stop the pass", true, 2, true},
    };
    for (const auto& c : cases) {
        if (c.fullBar) fillBar(1);
        clearLog();
        auto report = run(Scope::edits());
        ASSERT_TRUE(report.has_value()) << c.name;
        EXPECT_EQ(report->planned, 3) << c.name;
        int drags = 0;
        // The space after the key keeps it from matching a longer key that begins the same way.
        for (const auto& app : moved) drags += countLogged("apply: drag " + app.rawValue() + " ");
        EXPECT_EQ(drags, c.drags) << c.name;
        EXPECT_EQ(logged("apply: 2 drags in a row didn't land with the « on the bar — stopping, 1 move(s) left"), c.stops)
            << c.name;
        // The move that was left without a drag is reported as failed with the other two. Both
        // lists are sorted because the order within failed is not under test.
        auto failed = report->failed;
        std::ranges::sort(failed);
        auto all = moved;
        std::ranges::sort(all);
        EXPECT_EQ(failed, all) << c.name;
    }
}

TEST_F(ApplyPassScenarioTest, IdleExtrasAttachedForThePassAreAwaitedUntilTheyShowOrForAtMostTheDeadline) {
    startAtRest();
    struct Case {
        const char* name;
        ItemID attached;
        std::chrono::milliseconds least;
        std::chrono::milliseconds most;
    };
    // The time from attaching to the plan tells the cases apart. An extra that is found at once
    // costs a short settling wait of at least 150 ms, and one that never appears is given up after
    // at least 1200 ms. The upper limits show that neither wait runs on.
    const Case cases[] = {
        {"on the bar at the first read", ItemID::bundle("com.example.boxwell"), 150ms, 600ms},
        {"never shows", ItemID::status(TrelisBundle::ownID(), "Trelis.Extra.Nowhere"), 1200ms, 1700ms},
    };
    for (const auto& c : cases) {
        hub->extras = std::make_unique<IdleExtras>();
        std::optional<MonotonicInstant> attachedAt;
        bool detached = false;
        hub->attachExtrasForApply = [&] {
            attachedAt = time.now();
            return std::vector<ItemID>{c.attached};
        };
        hub->detachExtrasForApply = [&] { detached = true; };
        clearLog();
        auto out = std::make_shared<std::optional<ApplyReport>>();
        // The pass runs as a separate task so that the clock can be stopped at the moment the plan
        // is logged, with the drags still to come.
        auto task = spawn(RunLoop::main(), [hub = hub, out] { return runInto(hub, Scope::edits(), out); });
        ASSERT_TRUE(time.runUntil([&] { return loggedPrefix("apply: plan "); }, 1min)) << c.name;
        ASSERT_TRUE(attachedAt.has_value()) << c.name;
        EXPECT_TRUE(logged("apply: 1 idle extra(s) attached for the pass")) << c.name;
        const auto waited = time.now() - *attachedAt;
        EXPECT_GE(waited, c.least) << c.name;
        EXPECT_LT(waited, c.most) << c.name;
        ASSERT_TRUE(time.runUntil([&] { return task.isDone(); }, 1min)) << c.name;
        EXPECT_TRUE(detached) << c.name;
        // Both callbacks refer to locals of this loop round, so they are removed before those go
        // out of scope.
        hub->attachExtrasForApply = nullptr;
        hub->detachExtrasForApply = nullptr;
        hub->extras.reset();
        time.runFor(2s);
    }
}

TEST_F(ApplyPassScenarioTest, AGroupPassIsPutOffWhileAButtonIsHeldAndRunsOnceItIsLetGo) {
    startAtRest();
    const ItemID skyglass = ItemID::bundle("com.example.skyglass");
    // Filed under Hidden while it still stands among the Visible icons: a stray.
    hub->settings.modify([&](SettingsStore& s) { s.sectionModel.assignments[skyglass] = Section::hidden; });
    // The button is down before the pass starts. A group pass does not wait for it: it ends as
    // abandoned, which also means not succeeded, and drags nothing.
    pressButton(true);
    clearLog();
    auto report = run(Scope::group({skyglass}));
    ASSERT_TRUE(report.has_value());
    EXPECT_TRUE(report->abandoned);
    EXPECT_FALSE(report->succeeded());
    EXPECT_TRUE(logged("group: pass abandoned — a mouse button is held"));
    EXPECT_FALSE(loggedPrefix("apply: drag "));

    pressButton(false);
    // Lets the release grow old, so that the pointer move sent later is the input that stops the
    // next pass.
    time.runFor(2s);
    // The pass reveals Hidden first (1.2 s); a pointer move during that wait is fresh input.
    auto pending = std::make_shared<std::optional<ApplyReport>>();
    auto task = spawn(RunLoop::main(), [hub = hub, pending, skyglass] { return runInto(hub, Scope::group({skyglass}), pending); });
    // One second falls inside the 1.2 s reveal, so the move arrives after the pass has begun but
    // before it drags.
    time.runFor(1s);
    InputEvent move;
    move.type = EventType::mouseMoved;
    move.location = {650, 480};
    desktop->events().userEvent(move);
    ASSERT_TRUE(time.runUntil([&] { return task.isDone(); }, 1min));
    ASSERT_TRUE(pending->has_value());
    EXPECT_TRUE((*pending)->abandoned);
    EXPECT_TRUE(logged("group: pass abandoned — input"));

    // With the input aged again, the same request goes through. Being abandoned twice has left
    // nothing behind that would block the stray from being moved.
    time.runFor(2s);
    clearLog();
    report = run(Scope::group({skyglass}));
    ASSERT_TRUE(report.has_value());
    EXPECT_FALSE(report->abandoned);
    EXPECT_TRUE(loggedPrefix("group: bundle:com.example.skyglass "));
    EXPECT_EQ(report->applied, std::vector<ItemID>{skyglass});
}

TEST_F(ApplyPassScenarioTest, ThePointerWaitGoesAheadShieldedRefusesOrWaitsOutAButton) {
    makeHub();
    struct Case {
        const char* name;
        bool held;
        bool waitOutButton;
        bool quiet;
        double limit;
        bool answer;
        std::chrono::milliseconds took;
        bool logsShielded;
    };
    // Four outcomes: an idle pointer passes at once; a pass that does not wait out buttons refuses
    // at once; a full pass waits its whole limit of 8 s and then goes ahead shielded; a quiet one
    // waits its 0.5 s and refuses. Just the third may log that it proceeds shielded.
    const Case cases[] = {
        {"idle pointer", false, true, false, 8, true, 0ms, false},
        {"own-item pass with a button held", true, false, false, 8, false, 0ms, false},
        {"full pass with a button held", true, true, false, 8, true, 8000ms, true},
        {"quiet Apply with a button held", true, true, true, 0.5, false, 500ms, false},
    };
    for (const auto& c : cases) {
        if (c.held) {
            pressButton(true);
            time.runFor(2s);
        }  // the press itself is old: only the button counts
        clearLog();
        const auto start = MonotonicClock::now();
        auto answer = time.runTask(ApplyPass::waitPointerIdle(*hub, c.waitOutButton, c.quiet, c.limit), 1min);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(MonotonicClock::now() - start);
        ASSERT_TRUE(answer.has_value()) << c.name;
        EXPECT_EQ(*answer, c.answer) << c.name;
        EXPECT_GE(took, c.took) << c.name;
        // The 200 ms margin catches a wait that overruns its limit, and a supposedly immediate
        // answer that waits after all.
        EXPECT_LT(took, c.took + 200ms) << c.name;
        EXPECT_EQ(logged("apply: pointer never went idle — proceeding shielded"), c.logsShielded) << c.name;
        if (c.held) {
            // The release and the two seconds after it give the next case a pointer that is idle
            // again.
            pressButton(false);
            time.runFor(2s);
        }
    }

    // A pointer moved 1.4 s ago: checked again 0.1 s later, ready at 1.5 s.
    InputEvent move;
    move.type = EventType::mouseMoved;
    move.location = {600, 400};
    desktop->events().userEvent(move);
    time.runFor(1400ms);
    const auto start = MonotonicClock::now();
    auto answer = time.runTask(ApplyPass::waitPointerIdle(*hub, true, false, 8), 1min);
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(*answer);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(MonotonicClock::now() - start);
    // The wait must cover the missing 100 ms, but end well before another full 1.5 s would have
    // passed.
    EXPECT_GE(took, 100ms);
    EXPECT_LT(took, 250ms);
}

TEST_F(ApplyPassScenarioTest, TheBarWaitReturnsAReadyBarAtOnceAndLogsAWaitForOneThatIsNot) {
    startAtRest();
    auto ready = time.runTask(hub->engine->freshSnapshot(), 1min);
    ASSERT_TRUE(ready.has_value());
    ASSERT_TRUE(ready->itemsAtRest);
    clearLog();
    auto same = time.runTask(ApplyPass::waitForBar(*ready, *hub), 1min);
    ASSERT_TRUE(same.has_value());
    // The snapshot that was passed in comes back unchanged and no wait is logged, so a bar that is
    // ready costs the pass nothing.
    EXPECT_EQ(*same, *ready);
    EXPECT_FALSE(loggedPrefix("apply: waited "));

    EngineSnapshot moving = *ready;
    // Only the copy claims to be moving; the real bar is at rest. The wait therefore has to take a
    // new snapshot, and the one it returns must be at rest.
    moving.itemsAtRest = false;
    auto read = time.runTask(ApplyPass::waitForBar(moving, *hub), 1min);
    ASSERT_TRUE(read.has_value());
    EXPECT_TRUE(read->itemsAtRest);
    // The lines are held in a local so that the iterator found in them stays valid for the checks
    // that follow.
    const auto all = lines();
    auto line = std::ranges::find_if(all, [](const std::string& l) { return l.starts_with("apply: waited "); });
    ASSERT_NE(line, all.end());
    EXPECT_TRUE(line->ends_with("ms for the bar (not at rest)")) << *line;

    EngineSnapshot empty;
    clearLog();
    auto reason = time.runTask(ApplyPass::barNotReady(empty, *hub, *hub->engine), 1min);
    ASSERT_TRUE(reason.has_value());
    EXPECT_EQ(*reason, std::optional<std::string>("the walk is empty"));
}

TEST_F(ApplyPassScenarioTest, SkipsOfItemsGoneFromTheBarBecomeAbsentUnlessConcealedCreatedOrOwn) {
    makeHub();
    EngineSnapshot snapshot;
    ObservedItem here;
    here.id = ItemID("status:com.example.here::H");
    here.frame = Rect::make(300, 0, 20, 22);
    snapshot.items.push_back(here);
    snapshot.concealed.insert(ItemID("status:com.example.hidden::H"));
    const ItemID gone("bundle:com.example.gone");
    const ItemID made("bundle:com.example.made");
    ApplyReport report;
    // One skip for each way of being treated: gone from the bar, present under its status id,
    // concealed, created by the pass, and pinned.
    report.skipped = {{gone, MovePlan::Skip::notOnScreen},
                      {ItemID("bundle:com.example.here"), MovePlan::Skip::notOnScreen},
                      {ItemID("bundle:com.example.hidden"), MovePlan::Skip::notOnScreen},
                      {made, MovePlan::Skip::notOnScreen},
                      {ItemID("bundle:com.example.pinned"), MovePlan::Skip::pinned}};

    // Copies are used for the two calls that must change nothing, because the last call alters the
    // report itself.
    ApplyReport own = report;
    ApplyPass::dropAbsentEdits(own, snapshot, Scope::Kind::ownItem, {made}, *hub);
    EXPECT_EQ(own, report);

    ApplyReport empty = report;
    // An empty snapshot says nothing about which icons are gone, so no edit may be dropped on its
    // account.
    ApplyPass::dropAbsentEdits(empty, EngineSnapshot{}, Scope::Kind::edits, {made}, *hub);
    EXPECT_EQ(empty.skipped, report.skipped);
    EXPECT_TRUE(empty.absent.empty());

    ApplyPass::dropAbsentEdits(report, snapshot, Scope::Kind::edits, {made}, *hub);
    // Just the first skip becomes absent. The other four stay: here matches through its bundle,
    // hidden is concealed, made is in the created set, and pinned was skipped for another reason.
    EXPECT_EQ(report.absent, std::vector<ItemID>{gone});
    EXPECT_EQ(report.skipped.size(), 4u);
    EXPECT_TRUE(logged("apply: bundle:com.example.gone is not on the bar — edit dropped"));

    // Of the two keys named, here is removed and pinned is not, which leaves hidden, made and
    // pinned.
    ApplyPass::pruneSkips(report, {ItemID("bundle:com.example.here"), ItemID("bundle:com.example.pinned")});
    EXPECT_EQ(report.skipped.size(), 3u);  // the pinned skip stays: only not-on-screen skips go
}

TEST_F(ApplyPassScenarioTest, TwoPassesHoldingTheSettingsWindowReleaseItInTurn) {
    makeHub();
    WindowSpec spec;
    spec.frame = Rect::make(100, 100, 600, 400);
    auto window = desktop->services().windowServer->create(spec);
    hub->settingsWindowHold.window = window;
    // Two passes hold the window at once. The first release must only lower the count and leave
    // the level at 3, or the window would drop while the other pass is still dragging. The second
    // brings the level back to 0.
    hub->settingsWindowHold.dragHolds = 2;
    desktop->services().windowServer->setLevel(window, 3);
    ApplyPass::releaseSettingsHold(*hub, true);
    EXPECT_EQ(hub->settingsWindowHold.dragHolds, 1);
    EXPECT_EQ(desktop->services().windowServer->window(window)->spec.level, 3);
    ApplyPass::releaseSettingsHold(*hub, true);
    EXPECT_EQ(hub->settingsWindowHold.dragHolds, 0);
    EXPECT_EQ(desktop->services().windowServer->window(window)->spec.level, 0);
    // A release too many must leave the count at 0; below that, the next hold would not be counted
    // properly.
    ApplyPass::releaseSettingsHold(*hub, true);
    EXPECT_EQ(hub->settingsWindowHold.dragHolds, 0);
}

} // namespace
} // namespace trelis::test
