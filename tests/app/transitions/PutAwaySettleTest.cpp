// The put-away settle on the simulated desktop, the "still on the bar" rule, and the item
// filters that the pass, the effects and the held bars share.

#include "app/transitions/PicturePassFixture.h"

#include "TrelisEngine/AgentBarEngine.h"

#include <gmock/gmock.h>

namespace trelis::test {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using Filters = TransitionCoordinator::ItemFilters;

const ItemID meetvia = ItemID::bundle("com.example.meetvia");
const ItemID crateship = ItemID::bundle("com.example.crateship");
const ItemID lockhaven = ItemID::bundle("com.example.lockhaven");

// Drives settleAfterPutAway directly after a real reveal. Each test chooses what stays on the bar
// and which icons are expected, skipped or watched, then checks the pass lines that the settle
// logs.
class PutAwaySettleTest : public PicturePassFixture {
protected:
    // Clears the log last, so that passLines() in a test starts without the lines of the reveal
    // itself. A failed assertion here leaves this helper but does not stop the test that called
    // it.
    void revealHidden() {
        ASSERT_TRUE(time.runTask(hub->engine->reveal({Section::hidden}), 1min));
        time.runFor(2s);
        clearLog();
    }
    // What the settle returned, and how long it took on the fixture's clock.
    struct Settled {
        EngineSnapshot snapshot;
        Duration took{};
    };
    // Without watchStillThere the predicate stays empty, and the settle then has no gone wait and
    // logs no "put away" line. The expected, skip and watched sets go to the settle as they are
    // given.
    Settled settle(std::optional<std::string> label, bool watchStillThere, std::set<ItemID> expected,
                   std::set<ItemID> skip, std::set<ItemID> watched) {
        // One set is shared by the predicate and the settle, so both look at the same sections.
        // The map, skip and watched sets are captured by value instead, which keeps the predicate
        // usable for as long as the settle holds it.
        auto sections = std::make_shared<std::set<Section>>(std::set<Section>{Section::hidden});
        const auto map = hub->settings->sectionModel.assignments;
        TransitionCoordinator::BarPredicate stillThere;
        if (watchStillThere)
            stillThere = [sections, map, skip, watched](const EngineSnapshot& snapshot) {
                return TransitionCoordinator::barStillShows(snapshot, *sections, map, skip, watched);
            };
        const auto began = time.now();
        auto result = time.runTask(coordinator().settleAfterPutAway(std::move(expected), stillThere, label, hub, sections,
                                                                    map, skip, MonotonicClock::now(), watched),
                                   1min);
        // The result is empty if the settle has not finished within its minute. The expectation
        // records that, and the fallback to an empty snapshot avoids dereferencing nothing.
        EXPECT_TRUE(result.has_value());
        return {result ? *result : EngineSnapshot{}, time.now() - began};
    }
};

// Nothing is concealed after the reveal, so the predicate holds until the gone wait gives up, at
// least one second in. Meetvia is watched and crateship skipped, so neither keeps the wait going,
// and the clause names lockhaven but not those two.
TEST_F(PutAwaySettleTest, IconsThatStayOutGiveUpTheGoneWaitAndNameOnlyWhatCounts) {
    revealHidden();
    const auto settled = settle("batch 2", true, {}, {crateship}, {meetvia});

    EXPECT_GE(settled.took, std::chrono::seconds(1));
    const auto all = passLines();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_THAT(all[0], StartsWith("pass: batch 2 put away, gone at "));
    EXPECT_THAT(all[0], HasSubstr("ms (gave up, still there: [\"status:com.example.lockhaven"));
    EXPECT_THAT(all[0], Not(HasSubstr("meetvia")));
    EXPECT_THAT(all[0], Not(HasSubstr("crateship")));
    // Meetvia holds still: the first read settles.
    EXPECT_THAT(all[1], StartsWith("pass: batch 2 read at "));
    EXPECT_THAT(all[1], HasSubstr("ms after 1 walk(s) [\""));
    EXPECT_THAT(all[1], Not(HasSubstr("still moving")));
}

TEST_F(PutAwaySettleTest, PutAwayIconsThatGoEndTheGoneWaitWithoutAClause) {
    revealHidden();
    // Concealing before the settle means that the predicate finds no icon of the section left on
    // the bar, so the wait ends without giving up.
    ASSERT_TRUE(time.runTask(hub->engine->conceal(), 1min));
    clearLog();
    settle("batch 1", true, {}, {}, {});

    const auto all = passLines();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_THAT(all[0], StartsWith("pass: batch 1 put away, gone at "));
    EXPECT_THAT(all[0], Not(HasSubstr("gave up")));
    // Nothing watched: the settle always reads to its limit.
    EXPECT_THAT(all[1], HasSubstr("ms after 12 walk(s) [], still moving"));
}

// Meetvia is watched and holds still, which alone would settle at the first read. The expected
// icon is not on the bar, so reading goes on to the twelfth walk, and the last snapshot is still
// handed back.
TEST_F(PutAwaySettleTest, AnExpectedIconThatNeverComesKeepsReadingToTheLimit) {
    revealHidden();
    const auto settled = settle("batch 3", false, {ItemID::bundle("com.example.nowhere")}, {}, {meetvia});

    EXPECT_EQ(countLogged("pass: batch 3 put away"), 0);
    const auto all = passLines();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_THAT(all[0], HasSubstr("after 12 walk(s)"));
    EXPECT_THAT(all[0], HasSubstr(", still moving"));
    EXPECT_FALSE(settled.snapshot.items.empty());
}

TEST_F(PutAwaySettleTest, WithoutALabelNothingIsLoggedAndTheWaitIsTheSame) {
    revealHidden();
    // Both runs follow one reveal with the icons left out, so they start from the same bar and
    // differ in the label alone. The times are compared in whole milliseconds.
    const auto labelled = settle("batch 1", true, {}, {}, {meetvia});
    clearLog();
    const auto quiet = settle(std::nullopt, true, {}, {}, {meetvia});

    EXPECT_TRUE(passLines().empty());
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(quiet.took),
              std::chrono::duration_cast<std::chrono::milliseconds>(labelled.took));
}

// The map is keyed by bundle, while the snapshot carries status items. An item is therefore looked
// up, skipped and watched through its roster key: status item "M" of com.example.meetvia counts as
// meetvia.
TEST(BarStillShows, CountsFramedIconsOfTheSectionsOutsideBothSkipSets) {
    const std::map<ItemID, Section> map{{meetvia, Section::hidden}, {crateship, Section::alwaysHidden}};
    const auto frame = Rect::make(900, 0, 24, 24);
    struct Row {
        std::string name;
        std::optional<Rect> frame;
        ItemID item;
        std::set<ItemID> skip;
        std::set<ItemID> watched;
        bool shows;
    };
    // The first row shows, and each later row changes one thing that stops it. Crateship is filed
    // under another section than the one asked for, and an item missing from the map counts as
    // visible, so neither matches Hidden.
    const std::vector<Row> rows = {
        {"framed icon of the section", frame, ItemID::status("com.example.meetvia", "M"), {}, {}, true},
        {"no frame", std::nullopt, ItemID::status("com.example.meetvia", "M"), {}, {}, false},
        {"another section", frame, ItemID::status("com.example.crateship", "C"), {}, {}, false},
        {"visible when unfiled", frame, ItemID::status("com.example.other", "O"), {}, {}, false},
        {"skipped by its roster key", frame, ItemID::status("com.example.meetvia", "M"), {meetvia}, {}, false},
        {"watched by its roster key", frame, ItemID::status("com.example.meetvia", "M"), {}, {meetvia}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EngineSnapshot snapshot;
        ObservedItem item;
        item.id = row.item;
        item.frame = row.frame;
        snapshot.items.push_back(item);
        EXPECT_EQ(TransitionCoordinator::barStillShows(snapshot, {Section::hidden}, map, row.skip, row.watched),
                  row.shows);
    }
}

TEST(ItemFilters, PassCandidatesKeepRunningItemsOfTheSectionsNotSkipped) {
    const std::map<ItemID, Section> map{{meetvia, Section::hidden}, {crateship, Section::hidden},
                                        {lockhaven, Section::alwaysHidden}};
    const auto own = ItemID::status("app.vesk9.Trelis", "Extra");
    const std::map<ItemID, Section> withOwn = [&] {
        auto m = map;
        m[own] = Section::hidden;
        return m;
    }();
    // This item has no bundle to look up among the running ones, so it stays a candidate although
    // the running set does not list it.
    const auto bundleless = ItemID{"module:Widget"};
    auto m = withOwn;
    m[bundleless] = Section::hidden;
    const std::set<ItemID> items{meetvia, crateship, lockhaven, own, bundleless};
    const std::set<std::string> running{"com.example.meetvia", "app.vesk9.Trelis"};

    // Crateship is in the section but not running, and lockhaven is in another section, so both
    // drop out. With the last argument false, the app's own item stays in.
    EXPECT_EQ(Filters::passCandidates(items, {Section::hidden}, m, {}, running, false),
              (std::set<ItemID>{meetvia, own, bundleless}));
    // Now meetvia is skipped, and the last argument, true, drops the app's own item, which leaves
    // the bundleless one.
    EXPECT_EQ(Filters::passCandidates(items, {Section::hidden}, m, {meetvia}, running, true),
              (std::set<ItemID>{bundleless}));
}

TEST(ItemFilters, FrameRulesCountMoreThanTheirTolerance) {
    const std::map<ItemID, Rect> frames{{meetvia, Rect::make(100, 0, 20, 24)}, {crateship, Rect::make(200, 0, 20, 24)}};
    // Overlapping: more than 2 pt.
    EXPECT_TRUE(Filters::overlapping(frames, {Rect::make(118, 0, 10, 24)}).empty());
    // Meetvia spans 100 to 120, so a frame starting at 118 overlaps it by exactly 2 pt and is let
    // through, while one starting at 117.5 overlaps by 2.5 pt and counts. Crateship, starting at
    // 200, is touched by neither.
    EXPECT_EQ(Filters::overlapping(frames, {Rect::make(117.5, 0, 10, 24)}).size(), 1u);
}

TEST(ItemFilters, SectionAndKeyRules) {
    const std::map<ItemID, Section> map{{meetvia, Section::hidden}, {lockhaven, Section::alwaysHidden}};
    const auto item = ItemID::status("com.example.meetvia", "M");
    const std::set<ItemID> items{item, lockhaven, crateship};

    // The status item is found through meetvia's entry in the map. Crateship has no entry, so it
    // falls under visible in the next check.
    EXPECT_EQ(Filters::inSections(items, {Section::hidden}, map), std::set<ItemID>{item});
    EXPECT_EQ(Filters::inSections(items, {Section::visible}, map), std::set<ItemID>{crateship});
    EXPECT_EQ(Filters::ownItems({item, ItemID::status("app.vesk9.Trelis", "Extra")}),
              std::set<ItemID>{ItemID::status("app.vesk9.Trelis", "Extra")});
}

} // namespace
} // namespace trelis::test
