/*
 * Runs the coordinator's reveal and conceal of single items on a simulated bar and checks the log,
 * the settle callbacks, the pending cover lifts and what is on the bar afterwards. Each test calls
 * start() first, because the callback counters are wired there. hub->itemsInBar says which
 * identities are still meant to be out, and the effects consult it while they run. A PerfTrace
 * handed to an effect collects its steps, and the tests on own extras install a double that
 * records what the effects asked for.
 */
#include "app/transitions/BlinkFixture.h"

#include "app/support/IdleExtras.h"
#include "Trelis/reveal/PerfTrace.h"
#include "platform/Captures.h"
#include "platform/RunLoop.h"

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

// The program's own extras as the single-item effects see them: one identity is an extra, and
// what the effects asked of them is kept.
class RecordingExtras final : public IdleExtras {
public:
    explicit RecordingExtras(ItemID extra) : extra(std::move(extra)) {}
    void refresh(const std::map<ItemID, Section>&, const std::set<Section>&, bool) override { ++refreshes; }
    // Ignores the specs, so the one identity counts as an own item whatever extras are configured.
    std::vector<ItemID> ownItemIDs(const std::vector<ExtraItemSpec>&) const override { return {extra}; }
    std::optional<std::string> extraID(const ItemID& item) const override {
        return item == extra ? std::optional<std::string>("extra-1") : std::nullopt;
    }
    bool isVisibleExtra(const ItemID& item) const override { return item == extra; }
    bool isActive(const ItemID&) const override { return true; }
    // Both sets only grow: an item marked and later unmarked stands in both. They tell what was
    // asked since construction, not what is shown now.
    void markShownAlone(const std::set<ItemID>& items) override { marked.insert(items.begin(), items.end()); }
    void unmarkShownAlone(const std::set<ItemID>& items) override { unmarked.insert(items.begin(), items.end()); }

    ItemID extra;
    std::set<ItemID> marked;
    std::set<ItemID> unmarked;
    int refreshes = 0;
};

class ItemEffectsTest : public BlinkFixture {
protected:
    // The callbacks are set after the fixture's own start, so a settle during the launch is not
    // counted.
    void start() {
        BlinkFixture::start();
        auto& c = coordinator();
        c.onRevealSettled = [this] { ++revealSettled; };
        c.onConcealSettled = [this] { ++concealSettled; };
        c.onNothingRevealed = [this] { ++nothingRevealed; };
    }

    // Shared, because the trace outlives the effect: a covered reveal returns first and its lift
    // ends the trace later.
    std::shared_ptr<PerfTrace> trace(const char* kind) {
        return std::make_shared<PerfTrace>(kind, RevealReason::itemInBar, environment().log);
    }

    // "engine [12 ms]" gives "engine". A label without " [" stays whole, since find then returns
    // npos and substr takes everything.
    static std::vector<std::string> labels(const PerfTrace& trace) {
        std::vector<std::string> out;
        // The engine's timing is added to its step's label.
        for (const auto& mark : trace.marks) out.push_back(mark.label.substr(0, mark.label.find(" [")));
        return out;
    }

    // The reference stays valid after the move, which hands over the pointer and not the object.
    // The hub owns the double from here on, so the reference dies when hub->extras is replaced.
    RecordingExtras& installExtras() {
        auto extras = std::make_unique<RecordingExtras>(ownExtra);
        auto& kept = *extras;
        hub->extras = std::move(extras);
        return kept;
    }

    const ItemID meetvia = status("com.example.meetvia", "MeetviaItem");
    const ItemID crateship = status("com.example.crateship", "CrateshipItem");
    const ItemID ownExtra = status("app.vesk9.Trelis", "Trelis.Extra.Timer");
    int revealSettled = 0;
    int concealSettled = 0;
    int nothingRevealed = 0;
};

TEST_F(ItemEffectsTest, AnItemComesOutAloneUnderACoverThatLiftsOnceTheBarIsQuiet) {
    start();
    ASSERT_FALSE(onBar("com.example.meetvia"));
    hub->itemsInBar = {meetvia};
    auto reveal = trace("reveal");
    // The second argument decides whether the effect reports its settle: with true revealSettled
    // becomes 1 below.
    ASSERT_TRUE(time.runTask(coordinator().revealItems({meetvia}, true, reveal), 30s));

    EXPECT_TRUE(logged("effect reveal items [\"" + meetvia.rawValue() + "\"] → engine (cover=true)"));
    EXPECT_TRUE(logged("effect reveal items settled"));
    EXPECT_EQ(revealSettled, 1);
    // The cover stays until its lift, at least 0.45 s after the settle.
    EXPECT_EQ(coordinator().liftsInFlight, 1);
    // The trace ends with the lift and not with the effect, so it is still open although the task
    // is done.
    EXPECT_FALSE(reveal->finished);
    time.runFor(3s);
    EXPECT_TRUE(onBar("com.example.meetvia"));
    EXPECT_FALSE(onBar("com.example.crateship"));
    EXPECT_EQ(coordinator().liftsInFlight, 0);
    EXPECT_TRUE(reveal->finished);
    EXPECT_EQ(labels(*reveal), (std::vector<std::string>{"cover (up)", "engine", "settled", "lift"}));
}

TEST_F(ItemEffectsTest, AnItemReleasedBeforeTheRevealStartsBringsNothingOut) {
    start();
    const struct {
        bool settles;
        const char* line;
        int nothing;
    } cases[] = {
        {true, "effect reveal items — released before it started, nothing to bring out, settles concealed", 1},
        {false, "effect reveal items — released before it started, nothing to bring out", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settles);
        // Log and counter start afresh for each row. revealSettled is not reset, because it has to
        // stay 0 through both.
        clearLog();
        nothingRevealed = 0;
        hub->itemsInBar.clear();
        auto reveal = trace("reveal");
        ASSERT_TRUE(time.runTask(coordinator().revealItems({meetvia}, c.settles, reveal), 30s));
        EXPECT_TRUE(logged(c.line));
        EXPECT_EQ(nothingRevealed, c.nothing);
        EXPECT_EQ(revealSettled, 0);
        EXPECT_TRUE(reveal->finished);
        EXPECT_FALSE(loggedPrefix("show: cover"));
    }
}

TEST_F(ItemEffectsTest, AnItemReleasedWhileTheEngineWorksIsPutBackAtOnce) {
    start();
    hub->itemsInBar = {meetvia, crateship};
    // Spawned instead of run to its end, so that the test can release crateship once the items
    // have been logged for the engine and before the effect is done.
    auto effect = spawn(RunLoop::main(), coordinator().revealItems({meetvia, crateship}, false, trace("reveal")));
    ASSERT_TRUE(time.runUntil([&] { return loggedPrefix("effect reveal items [\""); }, 30s));
    hub->itemsInBar.erase(crateship);
    ASSERT_TRUE(time.runUntil([&] { return effect.isDone(); }, 30s));
    EXPECT_TRUE(logged("effect reveal items — [\"" + crateship.rawValue() + "\"] released meanwhile, put back"));
    time.runFor(3s);
    EXPECT_TRUE(onBar("com.example.meetvia"));
    EXPECT_FALSE(onBar("com.example.crateship"));
}

// Own extras are shown by the extras manager, not the engine, and their cover goes sooner.
TEST_F(ItemEffectsTest, OwnExtrasAloneAreMarkedShownAndTheirCoverGoesAfterAQuarterSecond) {
    start();
    auto& extras = installExtras();
    const struct {
        const char* name;
        std::set<ItemID> items;
        bool liftedAfter300ms;
    } cases[] = {{"own extra only", {ownExtra}, true}, {"another app's item", {meetvia}, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hub->itemsInBar = c.items;
        ASSERT_TRUE(time.runTask(coordinator().revealItems(c.items, false, trace("reveal")), 30s));
        ASSERT_EQ(coordinator().liftsInFlight, 1);
        // 300 ms lies between the two delays: past the quarter second of an own extra, short of
        // the 0.45 s that another app's item waits at least.
        time.runFor(300ms);
        EXPECT_EQ(coordinator().liftsInFlight == 0, c.liftedAfter300ms);
        // Lets a cover that is still up lift, so the next row's count of 1 is its own.
        time.runFor(3s);
    }
    // The set collects over both rows, so this also shows that meetvia was not marked.
    EXPECT_EQ(extras.marked, (std::set<ItemID>{ownExtra}));
}

TEST_F(ItemEffectsTest, ConcealingItemsGivesTheHoldBackOnceTheCoverIsDown) {
    start();
    hub->itemsInBar = {meetvia};
    coordinator().takePressHold();
    ASSERT_TRUE(time.runTask(coordinator().revealItems({meetvia}, false, trace("reveal")), 30s));
    time.runFor(3s);
    ASSERT_TRUE(onBar("com.example.meetvia"));

    hub->itemsInBar.clear();
    coordinator().revealCover.revealCoverSnapshot.clear();
    // Scheduling a precapture raises this number, so the inequality below shows that the conceal
    // asked for a new idle picture.
    const auto generation = coordinator().precapture.precaptureGeneration;
    auto conceal = trace("conceal");
    ASSERT_TRUE(time.runTask(coordinator().concealItems({meetvia}, true, conceal), 30s));
    EXPECT_TRUE(logged("effect conceal items [\"" + meetvia.rawValue() + "\"] → engine (cover=true)"));
    EXPECT_TRUE(logged("effect conceal items settled"));
    EXPECT_EQ(concealSettled, 1);
    time.runFor(5s);
    EXPECT_FALSE(onBar("com.example.meetvia"));
    EXPECT_EQ(coordinator().pressHolds, 0);
    EXPECT_EQ(coordinator().liftsInFlight, 0);
    EXPECT_NE(coordinator().precapture.precaptureGeneration, generation);
    EXPECT_TRUE(conceal->finished);
    EXPECT_EQ(conceal->marks.back().label, "lift");
}

TEST_F(ItemEffectsTest, AnUncoveredConcealGivesTheHoldBackAtOnce) {
    start();
    auto& extras = installExtras();
    // With captures refused and the kept picture forgotten, there is nothing to make a cover from,
    // and the effect goes on with cover=false.
    desktop->captures().setGranted(false);
    forgetIdlePicture();
    coordinator().takePressHold();
    auto conceal = trace("conceal");
    ASSERT_TRUE(time.runTask(coordinator().concealItems({ownExtra}, false, conceal), 30s));
    // Only an own extra: the engine is not asked, yet the effect still says what it hands over.
    EXPECT_TRUE(logged("effect conceal items [\"" + ownExtra.rawValue() + "\"] → engine (cover=false)"));
    EXPECT_EQ(extras.unmarked, (std::set<ItemID>{ownExtra}));
    EXPECT_GE(extras.refreshes, 1);
    // No time is run after the task, so the effect itself gave the hold back rather than a later
    // lift. concealSettled stays 0 because the effect was started with false.
    EXPECT_EQ(coordinator().pressHolds, 0);
    EXPECT_EQ(concealSettled, 0);
    EXPECT_TRUE(conceal->finished);
    EXPECT_EQ(conceal->marks.back().label, "uncovered");
}

} // namespace
} // namespace trelis::test
