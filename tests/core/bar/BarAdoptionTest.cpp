/*
 * Runs menu bar snapshots through BarAdoption and checks which positions become section
 * assignments and order in the model. Adopter feeds the bookkeeping of each result into the next
 * pass, so tests that span several passes depend on the order of their calls. A changed reading
 * normally waits in the pending zones until a second pass agrees, while a dropped chevron or a
 * dropped item adopts at once. The later tests cover order reconciliation and the stateless
 * helpers that find the item under a drop point, pick frames and align lists.
 */
#include "core/bar/BarAdoption.h"
#include "core/model/Roster.h"
#include "core/model/TrelisBundle.h"

#include <gtest/gtest.h>

namespace trelis {
namespace {

using Bar = std::vector<std::pair<ItemID, std::optional<double>>>;
using Lines = std::vector<std::string>;

const std::string own = TrelisBundle::ownID();
const ItemID chevron = ItemID::status(own, "Trelis.StatusItem");
// Builds the full status identity, with the title falling back to the name, so app("h") becomes
// status:com.h::h. Two titles under one name stand for two items of the same application.
ItemID app(const std::string& name, const std::string& title = "") {
    return ItemID::status("com." + name, title.empty() ? name : title);
}
// The bundle identity under which the model stores assignments and order. The bar lists full
// status identities, so app("h") on the bar has to match key("h") in the model.
ItemID key(const std::string& name) { return ItemID::bundle("com." + name); }
const ItemID clock{"status:com.apple.MenuBarAgent::com.apple.menuextra.clock"};
const ItemID controlCenter{"status:com.apple.MenuBarAgent::com.apple.menuextra.controlcenter"};

// The caller's side: keeps the bookkeeping of each result for the next pass.
struct Adopter {
    SectionModel model;
    // Zones, positions and pending zones are keyed by the raw status string, not by the bundle
    // key, so two items of one application are tracked separately.
    std::map<std::string, Section> zones;
    std::optional<double> chevronX;
    std::map<std::string, double> positions;
    std::map<std::string, Section> pending;

    // By default a pass is a plain periodic read. A test of a drop sets afterDrop, and names the
    // dropped item when it is known.
    BarAdoption::Result pass(const Bar& bar, bool afterDrop = false, std::optional<ItemID> dropped = std::nullopt) {
        auto result = BarAdoption::adopt({bar, model, zones, chevronX, positions, pending, afterDrop, own, dropped, {}});
        model = result.model;
        zones = result.zones;
        chevronX = result.chevronX;
        positions = result.positions;
        // Without carrying the pending zones over, the next pass would have no earlier reading to
        // confirm, and a changed item would stay pending on each pass.
        pending = result.pendingZones;
        return result;
    }
};

// Skips the two header lines, order and chevronX, that start the log. The log must hold at least
// those two, or the begin iterator would pass the end.
Lines itemLines(const BarAdoption::Result& r) { return {r.log.begin() + 2, r.log.end()}; }

TEST(BarAdoption, FirstPassOnlyRecords) {
    Adopter a;
    a.model.assignments = {{key("h"), Section::hidden}};
    a.model.order = {{Section::hidden, {key("h")}}, {Section::visible, {key("v")}}};
    // The item n has no position, so it is missing from the live list in the log and from the
    // recorded positions below.
    const auto r = a.pass({{app("h"), 100}, {chevron, 300}, {app("v"), 400}, {app("n"), std::nullopt}});
    EXPECT_EQ(r.log, (Lines{"adopt: order=[visible: [bundle:com.v], hidden: [bundle:com.h]] live=[bundle:com.h, " +
                                chevron.rawValue() + ", bundle:com.v]",
                            "adopt: chevronX=300 firstPass=true trackedZones=0"}));
    EXPECT_FALSE(r.changed);
    // v stands right of the chevron and the model has no assignment for it, which already means
    // visible, so there is nothing to adopt.
    EXPECT_EQ(r.model, a.model);
    // Only the unambiguous reading is tracked: h is the only hidden item, so its reading is a guess.
    EXPECT_EQ(r.zones, (std::map<std::string, Section>{{"status:com.v::v", Section::visible}}));
    EXPECT_EQ(r.chevronX, 300);
    EXPECT_EQ(r.positions, (std::map<std::string, double>{
                               {"status:com.h::h", 100}, {chevron.rawValue(), 300}, {"status:com.v::v", 400}}));
}

TEST(BarAdoption, ChangedReadingIsConfirmedOnTheNextPass) {
    Adopter a;
    a.model.assignments = {{key("h"), Section::hidden}};
    a.model.order = {{Section::hidden, {key("h")}}, {Section::visible, {key("v")}}};
    a.pass({{app("h"), 100}, {chevron, 300}, {app("v"), 400}});

    // v moves from 400 to 150 while the chevron stays at 300, so it now stands between the hidden
    // h and the chevron and reads hidden.
    const Bar moved{{app("h"), 100}, {app("v"), 150}, {chevron, 300}};
    auto r = a.pass(moved);
    EXPECT_EQ(itemLines(r), Lines{"adopt: status:com.v::v reads hidden — confirming on the next pass"});
    EXPECT_FALSE(r.changed);
    EXPECT_EQ(r.pendingZones, (std::map<std::string, Section>{{"status:com.v::v", Section::hidden}}));
    // The tracked zone keeps the old section until the reading is confirmed. If it changed now,
    // the second pass would see no difference left to adopt.
    EXPECT_EQ(r.zones.at("status:com.v::v"), Section::visible);

    // The same bar again gives the same reading, which turns the pending entry into an assignment
    // and moves v from the visible list to the hidden one.
    r = a.pass(moved);
    EXPECT_EQ(itemLines(r), (Lines{"adopt: status:com.v::v → hidden", "adopt: visible order reconciled from bar",
                                   "adopt: hidden order reconciled from bar"}));
    EXPECT_TRUE(r.changed);
    EXPECT_EQ(r.model.assignments, (std::map<ItemID, Section>{{key("h"), Section::hidden}, {key("v"), Section::hidden}}));
    // The visible list stays in the map as an empty list; its key is not removed.
    EXPECT_EQ(r.model.order, (std::map<Section, std::vector<ItemID>>{{Section::hidden, {key("h"), key("v")}},
                                                                     {Section::visible, {}}}));
    EXPECT_TRUE(r.pendingZones.empty());
    EXPECT_EQ(r.zones.at("status:com.v::v"), Section::hidden);
}

TEST(BarAdoption, PendingReadingIsReplacedOrDropped) {
    Adopter a;
    a.model.assignments = {{key("h"), Section::hidden}, {key("x"), Section::alwaysHidden}};
    // Sets up all three sections from left to right: x at 50 is always hidden, h at 100 is hidden,
    // and v at 400 is right of the chevron.
    a.pass({{app("x"), 50}, {app("h"), 100}, {chevron, 300}, {app("v"), 400}});
    a.pass({{app("x"), 50}, {app("h"), 100}, {app("v"), 150}, {chevron, 300}});
    ASSERT_EQ(a.pending.at("status:com.v::v"), Section::hidden);

    // Now left of an Always Hidden item: another reading replaces the pending one.
    auto r = a.pass({{app("v"), 40}, {app("x"), 50}, {app("h"), 100}, {chevron, 300}});
    // A different reading starts the wait again. Although v was already pending as hidden,
    // alwaysHidden needs a matching pass of its own before the model changes.
    EXPECT_EQ(itemLines(r), Lines{"adopt: status:com.v::v reads alwaysHidden — confirming on the next pass"});
    EXPECT_EQ(r.pendingZones.at("status:com.v::v"), Section::alwaysHidden);

    // Back where it is tracked: nothing waits any more.
    r = a.pass({{app("x"), 50}, {app("h"), 100}, {chevron, 300}, {app("v"), 400}});
    EXPECT_TRUE(r.pendingZones.empty());
    EXPECT_FALSE(r.changed);
}

// The tolerance is inclusive: 304 against 300 differs by exactly 4 and counts as still, 304.5 does
// not. A chevron that the user dropped is a deliberate move, so even 400 against 300 gives false,
// and so does a missing position.
TEST(BarAdoption, BoundaryMoveOf4ptIsNoMove) {
    EXPECT_FALSE(BarAdoption::boundaryMoved(304, 300, std::nullopt, chevron));
    EXPECT_TRUE(BarAdoption::boundaryMoved(304.5, 300, std::nullopt, chevron));
    EXPECT_FALSE(BarAdoption::boundaryMoved(400, 300, chevron, chevron));
    EXPECT_FALSE(BarAdoption::boundaryMoved(std::nullopt, 300, std::nullopt, chevron));
}

TEST(BarAdoption, MovedBoundaryAdoptsOnlyMovedItems) {
    Adopter a;
    a.model.assignments = {{key("h"), Section::hidden}};
    a.pass({{app("h"), 100}, {chevron, 300}, {app("v"), 400}, {app("w"), 500}});
    // h is not tracked, because the only hidden item gives no unambiguous reading.
    ASSERT_EQ(a.zones.size(), 2u);  // v and w

    // The chevron jumps right past v and w; nothing dropped.
    auto r = a.pass({{app("h"), 100}, {app("v"), 400}, {app("w"), 500}, {chevron, 600}});
    EXPECT_EQ(r.log[1], "adopt: chevronX=600 firstPass=false trackedZones=2 boundaryMoved(from 300) — only moved items adopt");
    EXPECT_EQ(itemLines(r), Lines{});
    EXPECT_FALSE(r.changed);
    EXPECT_TRUE(r.pendingZones.empty());
    EXPECT_EQ(r.zones.at("status:com.v::v"), Section::hidden);  // unambiguous readings are still tracked
}

TEST(BarAdoption, AfterADropOnlyItemsThatMovedMoreThan20ptConfirm) {
    Adopter a;
    a.model.assignments = {{key("h"), Section::hidden}};
    a.pass({{app("h"), 100}, {chevron, 300}, {app("v"), 400}, {app("w"), 500}});
    // v moved exactly 20 pt, w by 20.5 pt; the chevron moved right past both.
    const auto r = a.pass({{app("h"), 100}, {app("v"), 420}, {app("w"), 520.5}, {chevron, 600}}, true);
    EXPECT_EQ(itemLines(r), Lines{"adopt: status:com.w::w reads hidden — confirming on the next pass"});
}

TEST(BarAdoption, DroppedChevronAdoptsAtOnce) {
    Adopter a;
    a.model.assignments = {};
    a.model.order = {{Section::visible, {key("v"), key("u")}}};
    // The dropped chevron says where the user wants the boundary, so v and u, both left of 300,
    // are adopted on the very first pass with no pending step. s at 400 stays visible and gets no
    // log line.
    const auto r = a.pass({{app("v"), 100}, {app("u"), 150}, {chevron, 300}, {app("s"), 400}}, true, chevron);
    EXPECT_EQ(itemLines(r), (Lines{"adopt: status:com.v::v → hidden", "adopt: status:com.u::u → hidden",
                                   "adopt: visible order reconciled from bar"}));
    EXPECT_EQ(r.model.assignments, (std::map<ItemID, Section>{{key("v"), Section::hidden}, {key("u"), Section::hidden}}));
}

TEST(BarAdoption, WithoutChevronOnlyTheDroppedItemAdopts) {
    Adopter a;
    a.model.assignments = {{key("h"), Section::hidden}, {key("i"), Section::hidden}, {key("j"), Section::hidden}};
    // With no chevron there is no boundary to compare with, so sections can be read only from
    // neighbours. h and j at the ends of the hidden run stay untracked, as does v to their right.
    auto r = a.pass({{app("h"), 100}, {app("i"), 150}, {app("j"), 200}, {app("v"), 300}});
    EXPECT_EQ(r.chevronX, std::nullopt);
    EXPECT_EQ(r.log[1], "adopt: chevronX=none firstPass=true trackedZones=0");
    // i reads hidden unambiguously between its hidden neighbours and the model agrees.
    EXPECT_EQ(r.zones, (std::map<std::string, Section>{{"status:com.i::i", Section::hidden}}));

    // v lands left of h and is adopted without a second pass because it is named as the dropped
    // item. The others shift nowhere and get no line.
    r = a.pass({{app("v"), 50}, {app("h"), 100}, {app("i"), 150}, {app("j"), 200}}, true, app("v"));
    EXPECT_EQ(itemLines(r), Lines{"adopt: status:com.v::v → hidden"});
}

TEST(BarAdoption, ItemsOfOneApplicationShareTheirAssignment) {
    Adopter a;
    a.model.assignments = {{key("a"), Section::hidden}};
    // Both items stand right of the chevron, but the model holds one entry for com.a. Adopting the
    // first clears it, so the second already agrees and is not logged.
    const auto r = a.pass({{chevron, 300}, {app("a", "one"), 350}, {app("a", "two"), 400}}, true, chevron);
    EXPECT_EQ(itemLines(r), Lines{"adopt: status:com.a::one → visible"});
    // Visible is stored as the absence of an entry, so adopting it erases the assignment and
    // writes none.
    EXPECT_TRUE(r.model.assignments.empty());
}

TEST(BarAdoption, AdoptingVisibleClearsAnExactEntryToo) {
    Adopter a;
    // Here the assignment is stored under the full status identity instead of the bundle key.
    // Erasing only the bundle key would leave this entry behind and keep the item hidden.
    a.model.assignments = {{app("e", "one"), Section::hidden}};
    a.model.order = {{Section::hidden, {app("e", "one")}}};
    const auto r = a.pass({{chevron, 100}, {app("e", "one"), 200}}, true, chevron);
    EXPECT_EQ(itemLines(r), (Lines{"adopt: status:com.e::one → visible", "adopt: hidden order reconciled from bar"}));
    EXPECT_TRUE(r.model.assignments.empty());
    EXPECT_EQ(Roster::section(app("e", "one"), r.model.assignments), Section::visible);
}

TEST(BarAdoption, ClockAndControlCenterCloseTheVisibleList) {
    Adopter a;
    a.model.order = {{Section::visible, {key("x"), clock, key("v"), controlCenter}}};
    // The clock at 200 stands left of v at 250, yet it is listed after v. These two system items
    // are kept at the end of the visible list whatever their position, with the other items before
    // them.
    const auto r = a.pass({{chevron, 100}, {app("x"), 150}, {clock, 200}, {app("v"), 250}, {controlCenter, 300}});
    EXPECT_EQ(r.model.order.at(Section::visible), (std::vector<ItemID>{key("x"), key("v"), clock, controlCenter}));
}

TEST(BarAdoption, EmptyBarStillFiltersAndLogs) {
    Adopter a;
    a.model.assignments = {{key("h"), Section::hidden}};
    a.model.order = {{Section::visible, {clock, key("w")}}, {Section::hidden, {key("h"), key("v")}}};
    // Even with nothing live, the lists are tidied: the clock moves behind w, and v leaves the
    // hidden list because no assignment puts it there. That alone is enough to report a change.
    const auto r = a.pass({});
    EXPECT_EQ(r.log, (Lines{"adopt: order=[visible: [" + clock.rawValue() + ", bundle:com.w], hidden: [bundle:com.h, "
                                                                           "bundle:com.v]] live=[]",
                            "adopt: chevronX=none firstPass=true trackedZones=0",
                            "adopt: visible order reconciled from bar", "adopt: hidden order reconciled from bar"}));
    EXPECT_EQ(r.model.order, (std::map<Section, std::vector<ItemID>>{{Section::visible, {key("w"), clock}},
                                                                     {Section::hidden, {key("h")}}}));
    EXPECT_TRUE(r.changed);
}

TEST(BarAdoption, DroppedItemMovesAlone) {
    Adopter a;
    a.model.assignments = {{key("a"), Section::hidden}, {key("b"), Section::hidden}, {key("c"), Section::hidden}};
    a.model.order = {{Section::hidden, {key("a"), key("b"), key("c")}}};
    const Bar bar{{app("c"), 100}, {app("b"), 200}, {app("a"), 300}, {chevron, 500}};

    // Copied before either pass runs, since pass overwrites the model and both checks must start
    // from the same order.
    Adopter dropped = a;
    // Only b is placed anew: it goes right behind c, its left neighbour on the bar, while a and c
    // keep their stored order even though the bar shows c first.
    EXPECT_EQ(dropped.pass(bar, true, app("b")).model.order.at(Section::hidden),
              (std::vector<ItemID>{key("a"), key("c"), key("b")}));
    // Without a named dropped item the whole list follows the bar.
    EXPECT_EQ(a.pass(bar).model.order.at(Section::hidden), (std::vector<ItemID>{key("c"), key("b"), key("a")}));
}

TEST(BarAdoption, NewMembersJoinAmongTheirNeighbours) {
    Adopter a;
    a.model.assignments = {{key("a"), Section::hidden}, {key("n"), Section::hidden}, {key("m"), Section::hidden}};
    a.model.order = {{Section::hidden, {key("a")}}};
    // n and m are assigned hidden but missing from the list, so they are inserted by position: n
    // at 50 before a at 100, m after it. The two items of com.m yield a single key.
    const auto r = a.pass({{app("n"), 50}, {app("a"), 100}, {app("m", "one"), 300}, {app("m", "two"), 320}, {chevron, 500}});
    EXPECT_EQ(r.model.order.at(Section::hidden), (std::vector<ItemID>{key("n"), key("a"), key("m")}));
    EXPECT_EQ(itemLines(r), Lines{"adopt: hidden order reconciled from bar"});
}

TEST(BarAdoption, OwnItemsDoNotSteerOrderPositions) {
    // An own separator stands left of h on the bar; its position must not reorder h among the others.
    const ItemID separator = ItemID::status(own, "Trelis.Separator.1");
    Adopter a;
    // Own items are assigned under their full status identity rather than under a bundle key,
    // which keeps several of them apart.
    a.model.assignments = {{key("h"), Section::hidden}, {key("i"), Section::hidden}, {separator, Section::hidden}};
    a.model.order = {{Section::hidden, {key("h"), separator, key("i")}}};
    const auto r = a.pass({{separator, 50}, {app("h"), 100}, {app("i"), 200}, {chevron, 500}});
    EXPECT_EQ(r.model.order.at(Section::hidden), (std::vector<ItemID>{key("h"), separator, key("i")}));
}

TEST(BarAdoption, DroppedItemUnderThePoint) {
    using Items = std::vector<std::pair<ItemID, std::optional<Rect>>>;
    // The frames span 100 to 120 with its middle at 110, and 130 to 150 with its middle at 140. An
    // item without a frame can't be hit.
    const Items items{{app("a"), Rect::make(100, 0, 20, 22)}, {app("b"), Rect::make(130, 0, 20, 22)},
                      {app("c"), std::nullopt}};
    struct Case {
        const char* name;
        std::optional<std::string> bundle;
        bool sameBundleOnly;
        std::optional<double> tolerance;
        double x;
        std::optional<ItemID> expected;
    };
    // With no tolerance given, a point may lie up to 8 pt outside a frame. At 128 both frames are
    // in reach, with middles 18 and 12 away, so b wins; at 125 both are 15 away and list order
    // decides. A tolerance of 24 extends the reach of a to 144, so 140 hits and 144.5 misses.
    const std::vector<Case> cases{
        {"8 pt left of the frame", std::nullopt, false, std::nullopt, 92, app("a")},
        {"just beyond", std::nullopt, false, std::nullopt, 91.9, std::nullopt},
        {"8 pt right of the frame", std::nullopt, false, std::nullopt, 128, app("b")},
        {"nearest middle", std::nullopt, false, std::nullopt, 124, app("a")},
        {"equal distance: the earlier", std::nullopt, false, std::nullopt, 125, app("a")},
        {"the bundle wins over a closer middle", "com.a", false, std::nullopt, 128, app("a")},
        {"only the bundle", "com.a", true, std::nullopt, 140, std::nullopt},
        {"within the tolerance", "com.a", true, 24, 140, app("a")},
        {"beyond the tolerance", "com.a", true, 24, 144.5, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BarAdoption::droppedItem(items, c.bundle, c.sameBundleOnly, c.tolerance, c.x), c.expected);
    }
    Items two = items;
    two.push_back({app("a", "two"), Rect::make(300, 0, 20, 22)});
    // The same point found an item above, but now com.a has two items. The wide tolerance is then
    // no proof of which one was dropped, so the result is empty.
    EXPECT_EQ(BarAdoption::droppedItem(two, "com.a", true, 24, 140), std::nullopt);
}

TEST(BarAdoption, BarFrames) {
    const ItemID a = app("a"), b = app("b"), c = app("c");
    const std::vector<std::pair<ItemID, std::optional<Rect>>> items{
        {a, Rect::make(100, -5, 20, 22)}, {b, Rect::make(100, 49.9, 20, 22)}, {c, std::nullopt}};
    using Out = std::vector<std::pair<ItemID, std::optional<Rect>>>;
    // Without a display the items' own frames are used if they start within the bar's height: a
    // top of -5 is rejected, 49.9 is accepted. Rejected items stay in the list with an empty
    // frame, so the order and length are kept.
    EXPECT_EQ(BarAdoption::barFrames(items, {}, std::nullopt, 1000),
              (Out{{a, std::nullopt}, {b, Rect::make(100, 49.9, 20, 22)}, {c, std::nullopt}}));

    const Rect display = Rect::make(1000, 0, 500, 800);
    const std::map<ItemID, std::vector<Rect>> frames{
        {a, {Rect::make(200, 0, 20, 22), Rect::make(1200, 0, 20, 22), Rect::make(1300, 0, 20, 22)}},
        {b, {Rect::make(1490, 0, 20, 22)}},  // midX on the display's right edge
    };
    // With a display given, the frame at 200 is off it and 1200 is taken rather than 1300. The
    // right edge is exclusive: b has its middle at 1490 + 10 = 1500, exactly on the edge, and gets
    // no frame.
    EXPECT_EQ(BarAdoption::barFrames(items, frames, display, 1000),
              (Out{{a, Rect::make(1200, 0, 20, 22)}, {b, std::nullopt}, {c, std::nullopt}}));
}

TEST(BarAdoption, KeysByPosition) {
    const std::vector<std::pair<ItemID, std::optional<Rect>>> items{
        {app("a", "one"), Rect::make(300, 0, 20, 22)}, {app("b"), Rect::make(200, 0, 20, 22)},
        {app("a", "two"), Rect::make(100, 0, 20, 22)}, {app("c"), std::nullopt}};
    // An application ranks by its leftmost item: a counts at 100, not 300, and so comes before b
    // at 200. c has no frame and is left out.
    EXPECT_EQ(BarAdoption::keysByPosition(items), (std::vector<ItemID>{key("a"), key("b")}));
}

TEST(BarAdoption, AlignOrder) {
    const ItemID a{"a"}, b{"b"}, c{"c"}, x{"x"};
    // Only the slots already held by a and c, the first and the last, are refilled in the wanted
    // order; x and b stay where they are. An entry of the wanted order that the list lacks, like c
    // in the last check, is not added.
    EXPECT_EQ(BarAdoption::alignOrder({a, x, b, c}, {c, a}), (std::vector<ItemID>{c, x, b, a}));
    EXPECT_EQ(BarAdoption::alignOrder({a, x, b}, {}), (std::vector<ItemID>{a, x, b}));
    EXPECT_EQ(BarAdoption::alignOrder({a, b}, {b, c, a}), (std::vector<ItemID>{b, a}));
}

} // namespace
} // namespace trelis
