/*
 * Checks what processSnapshot() books from each walk over the bar: the stored snapshot, when items
 * were last seen, the count for each bundle, and items that cannot be hidden, have a bundle-less
 * host or were destroyed. The tests build walks by hand and feed them in one after another. A walk
 * that matches the stored one is not booked again, so tests that need several bookings change an
 * item between walks. Results are keyed by bundle, even where a walk names a single status item.
 */
#include "app/support/AppFixture.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

class SnapshotIntakeTest : public AppFixture {
protected:
    static ObservedItem item(const std::string& id, double x, std::int32_t pid = 0, bool bundleless = false) {
        return ObservedItem{ItemID(id), Rect::make(x, 0, 22, 24), std::nullopt, bundleless, pid};
    }
    EngineSnapshot walk(std::vector<ObservedItem> items, std::set<ItemID> concealed = {}, bool atRest = true) {
        EngineSnapshot taken;
        taken.items = std::move(items);
        taken.concealed = std::move(concealed);
        // Stamped from the clock, so moving virtual time on between walks gives them different
        // times.
        taken.takenAt = WallClock::now();
        taken.itemsAtRest = atRest;
        return taken;
    }
};

TEST_F(SnapshotIntakeTest, ARepeatedBarIsSeenButNotBookedAgain) {
    auto hub = makeHub();
    auto first = walk({item("status:com.example.notes::N", 900, 0, true), item("status:com.example.timer::T", 930)});
    hub->processSnapshot(first);
    EXPECT_EQ(countLogged("snapshot: bundle-less hosts [\"status:com.example.notes::N\"]"), 1);
    // Kept for comparison: the same count after the repeat means that nobody was told of a new
    // snapshot.
    auto stored = hub->snapshot.announcements();
    auto seenBefore = hub->lastSeenAt->at(ItemID("bundle:com.example.timer"));

    time.runFor(1s);
    auto repeat = walk(first.items);
    hub->processSnapshot(repeat);
    EXPECT_EQ(hub->snapshot.announcements(), stored);
    // The stored snapshot is still the first one, while the last-seen time and chevronRoomWalk
    // have moved on to the repeat.
    EXPECT_EQ(hub->snapshot.get()->takenAt, first.takenAt);
    EXPECT_GT(hub->lastSeenAt->at(ItemID("bundle:com.example.timer")), seenBefore);
    EXPECT_EQ(countLogged("snapshot: "), 1);
    EXPECT_EQ(hub->chevronRoomWalk->takenAt, repeat.takenAt);
}

TEST_F(SnapshotIntakeTest, ABarComingToRestIsBookedAndCounted) {
    auto hub = makeHub();
    auto moving = walk({item("status:com.example.notes::A", 900), item("status:com.example.notes::B", 930),
                        item("module:clock", 960)},
                       {}, false);
    hub->processSnapshot(moving);
    // Two items of one bundle count as 2; the clock module belongs to no bundle and is not
    // counted.
    EXPECT_EQ(hub->bundleCounts.get(), (std::map<std::string, int>{{"com.example.notes", 2}}));
    EXPECT_FALSE(hub->lastRestWalkAt.get().has_value());
    time.runFor(1s);
    // Same items at the same places. Coming to rest is the only difference, and it is enough to
    // have the walk booked.
    auto resting = walk(moving.items, {}, true);
    hub->processSnapshot(resting);
    EXPECT_TRUE(hub->snapshot.get()->itemsAtRest);
    EXPECT_EQ(hub->lastRestWalkAt.get(), resting.takenAt);
}

TEST_F(SnapshotIntakeTest, AnItemThatStaysOnTheBarWhileConcealedIsUnhideableAfterFourSeconds) {
    auto hub = makeHub();
    // Both are meant to be concealed, but only the first still turns up in the walks; the second
    // has obeyed and must not be marked.
    const std::set<ItemID> concealed{ItemID("status:com.example.stuck::S"), ItemID("status:com.example.gone::G")};
    // Alternating a third item keeps each walk past the change gate.
    for (int i = 0; i < 6; ++i) {
        std::vector<ObservedItem> items{item("status:com.example.stuck::S", 900)};
        if (i % 2) items.push_back(item("status:com.example.other::O", 960));
        // The walks come at 0 to 5 s, so the last ones are past the four-second limit. The mark is
        // logged once even if later walks confirm it.
        hub->processSnapshot(walk(items, concealed));
        time.runFor(1s);
    }
    EXPECT_EQ(hub->unhideableKeys.get(), std::set<ItemID>{ItemID("bundle:com.example.stuck")});
    EXPECT_EQ(countLogged("snapshot: unhideable [\"bundle:com.example.stuck\"]"), 1);
}

// How long the host has run decides how many sightings are needed before its bundle is marked.
struct BundlelessCase {
    const char* name;
    double hostAge;  // seconds the bundle-less host has run
    int sightingsToMark;
    bool loggedOneSighting;
};

// What the test list and a failure show of the case instead of its bytes.
inline void PrintTo(const BundlelessCase& c, std::ostream* out) { *out << c.name; }

class BundlelessMarkingTest : public SnapshotIntakeTest, public ::testing::WithParamInterface<BundlelessCase> {};

TEST_P(BundlelessMarkingTest, MarksAfterThreeSightingsOrOneOfASettledHost) {
    const auto& c = GetParam();
    auto hub = makeHub();
    SimProcess host{0, std::nullopt, "helper", std::nullopt, "/usr/libexec/helper", false};
    // Dates the start back by the wanted age. The loop below does not advance time, so the age
    // stays put and only the sightings add up.
    host.startedAt = WallClock::secondsSince1970() - c.hostAge;
    auto pid = desktop->launch(host);
    int sightings = 0;
    // Stops at the first mark, so the counter holds the sightings it took. The limit of 4 leaves
    // one more than the slowest case needs.
    for (int i = 0; i < 4 && !hub->bundlelessHosts->contains("com.example.stats"); ++i) {
        std::vector<ObservedItem> items{item("status:com.example.stats::S", 900, pid, true)};
        if (i % 2) items.push_back(item("status:com.example.other::O", 960));
        hub->processSnapshot(walk(items));
        ++sightings;
    }
    EXPECT_EQ(sightings, c.sightingsToMark);
    EXPECT_TRUE(hub->bundlelessHosts->contains("com.example.stats"));
    // Compares with the case's flag, so a young host also proves that the line is absent.
    EXPECT_EQ(logged("editor: com.example.stats marked on one sighting, its bundle-less host has run " +
                     std::to_string(static_cast<int>(c.hostAge)) + "s"),
              c.loggedOneSighting);
    EXPECT_TRUE(logged("editor: bundle-less hosts [\"com.example.stats\"]"));
    // The mark is also written to the defaults, not just held by the hub.
    EXPECT_EQ(UserDefaults::standard()->stringArray("trelis.bundlelessHosts"),
              (std::vector<std::string>{"com.example.stats"}));
}

// A host of 10 s is marked on its first sighting, one of 2 s only on its third.
INSTANTIATE_TEST_SUITE_P(Hosts, BundlelessMarkingTest,
                         ::testing::Values(BundlelessCase{"settled", 10, 1, true}, BundlelessCase{"young", 2, 3, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SnapshotIntakeTest, TheOwnBundlesAreNeverMarkedBundleless) {
    auto hub = makeHub();
    // Four sightings, one more than would mark another bundle with an unsettled host.
    for (int i = 0; i < 4; ++i) {
        std::vector<ObservedItem> items{item("status:app.vesk9.Trelis.items.hidden::Trelis.Separator.X", 900, 0, true)};
        if (i % 2) items.push_back(item("status:com.example.other::O", 960));
        hub->processSnapshot(walk(items));
    }
    EXPECT_TRUE(hub->bundlelessHosts->empty());
}

TEST_F(SnapshotIntakeTest, AnItemTheBarDroppedIsReportedDestroyedWithWhereItsApplicationRuns) {
    // Supplies running applications, so that the log can name the process of the missing item.
    buildRealisticBar();
    auto hub = makeHub();
    const ItemID skyglass("status:com.example.skyglass::SkyglassItem");
    // A different item is concealed. Skyglass is not, so concealment does not explain why it is
    // missing.
    const std::set<ItemID> concealed{ItemID("status:com.example.tunnelo::TunneloItem")};
    hub->processSnapshot(walk({item(skyglass.rawValue(), 900), item("status:com.example.duskshift::DuskshiftItem", 930)}, concealed));
    time.runFor(1s);
    hub->processSnapshot(walk({item("status:com.example.duskshift::DuskshiftItem", 930)}, concealed));
    time.runFor(4s);
    // Skyglass has now been missing for 4 s. The other item moved from 930 to 931, which keeps
    // this walk from passing as a repeat.
    hub->processSnapshot(walk({item("status:com.example.duskshift::DuskshiftItem", 931)}, concealed));
    EXPECT_EQ(hub->destroyedKeys.get(), std::set<ItemID>{ItemID("bundle:com.example.skyglass")});
    EXPECT_TRUE(logged("snapshot: destroyed by the bar [\"bundle:com.example.skyglass\"]"));
    EXPECT_TRUE(loggedPrefix("snapshot: bundle:com.example.skyglass destroyed — pid "));
}

} // namespace
} // namespace trelis::test
