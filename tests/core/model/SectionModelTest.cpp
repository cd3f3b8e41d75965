/*
 * Checks the model that holds section assignments, ordered section lists, known bundles and the
 * destination for new items. Tests for place, registerObservedItems and reconcile change a model
 * and compare what is left, often with lists that disagree with the assignments, since the
 * assignments decide the section and the lists only the order. The divider tests go from item
 * frames to the pair of neighbours at the border between Always Hidden and Hidden, and on to the
 * rectangle of the line drawn there. The JSON tests fix the stored form and which damage makes a
 * read fail.
 */
#include "core/model/SectionModel.h"

#include "core/model/JSONCoding.h"
#include "core/model/MenuBarPolicy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace trelis {
namespace {

const ItemID clock = ItemID::status("com.apple.controlcenter", "com.apple.menuextra.clock");
const ItemID controlCenter = ItemID::status("com.apple.controlcenter", "com.apple.menuextra.controlcenter");
// a and a2 share the bundle com.a, so they fall together once entries are keyed by bundle.
const ItemID a = ItemID::status("com.a", "A");
const ItemID a2 = ItemID::status("com.a", "A2");
const ItemID b = ItemID::status("com.b", "B");
const ItemID c = ItemID::status("com.c", "C");

using Order = std::map<Section, std::vector<ItemID>>;
using Assignments = std::map<ItemID, Section>;

TEST(SectionModelPlace, IntoVisibleInsertsBeforeTheClockRun) {
    SectionModel model;
    // clock and controlCenter close the list, so a new item goes in front of both and they stay at
    // the end.
    model.order[Section::visible] = {b, clock, controlCenter};
    EXPECT_TRUE(model.place(a, Section::visible));
    EXPECT_EQ(model.order[Section::visible], (std::vector<ItemID>{b, a, clock, controlCenter}));

    // Here the clock is not at the end: b follows it, so there is no closing run to stay in front
    // of and c is appended.
    model.order[Section::visible] = {clock, b};
    EXPECT_TRUE(model.place(c, Section::visible));
    EXPECT_EQ(model.order[Section::visible], (std::vector<ItemID>{clock, b, c}));

    SectionModel empty;
    EXPECT_TRUE(empty.place(a, Section::visible));
    EXPECT_EQ(empty.order[Section::visible], std::vector<ItemID>{a});
}

TEST(SectionModelPlace, IntoVisibleWhenAlreadyThereIsNoChange) {
    SectionModel model;
    // a has no assignment and is therefore visible already, although the Hidden list names it too.
    model.order[Section::visible] = {a};
    model.order[Section::hidden] = {a};
    EXPECT_FALSE(model.place(a, Section::visible));
    EXPECT_EQ(model.order[Section::hidden], std::vector<ItemID>{a});  // no assignment change, lists alone
}

TEST(SectionModelPlace, MovingOutOfASectionLeavesItsList) {
    SectionModel model;
    // The move has to touch three things: the assignment, the list a leaves and the list it joins,
    // which is created when it does not exist.
    model.assignments = {{a, Section::hidden}};
    model.order = {{Section::hidden, {b, a}}, {Section::visible, {c}}};
    EXPECT_TRUE(model.place(a, Section::alwaysHidden));
    EXPECT_EQ(model.assignments, (Assignments{{a, Section::alwaysHidden}}));
    EXPECT_EQ(model.order, (Order{{Section::hidden, {b}}, {Section::visible, {c}}, {Section::alwaysHidden, {a}}}));

    EXPECT_TRUE(model.place(a, Section::visible));
    // Going back to Visible erases the assignment. The emptied Always Hidden list remains as an
    // empty list, which matters when whole models are compared.
    EXPECT_TRUE(model.assignments.empty());
    EXPECT_EQ(model.order[Section::alwaysHidden], std::vector<ItemID>{});
    EXPECT_EQ(model.order[Section::visible], (std::vector<ItemID>{c, a}));
}

TEST(SectionModelPlace, SameSectionAgainKeepsOtherLists) {
    SectionModel model;
    model.assignments = {{a, Section::hidden}};
    // The stale mention in the Visible list stays, because a call that changes no section returns
    // false and leaves the lists alone.
    model.order = {{Section::hidden, {a}}, {Section::visible, {a}}};
    EXPECT_FALSE(model.place(a, Section::hidden));
    EXPECT_EQ(model.order[Section::visible], std::vector<ItemID>{a});
}

TEST(SectionModelPlace, WithoutSectionUsesTheApplicationsAssignment) {
    SectionModel model;
    model.assignments = {{ItemID::bundle("com.a"), Section::hidden}};
    // Without a section, the one the item already has through its bundle is used, here Hidden. The
    // item then gets an entry of its own beside the bundle's and joins the list.
    EXPECT_TRUE(model.place(a, std::nullopt));
    EXPECT_EQ(model.assignments, (Assignments{{ItemID::bundle("com.a"), Section::hidden}, {a, Section::hidden}}));
    EXPECT_EQ(model.order[Section::hidden], std::vector<ItemID>{a});
}

TEST(SectionModelRegister, FirstRegistrationLearnsWithoutAssigning) {
    SectionModel model;
    // With no known bundles this counts as the first look at the bar, so nothing is moved to the
    // destination for new items. The last two identities name no bundle and leave no trace.
    const std::vector<ItemID> bar{a, b, ItemID{"module:m"}, ItemID{"opaque"}};
    EXPECT_TRUE(model.registerObservedItems(bar, {}));
    EXPECT_EQ(model.knownBundles, (std::set<std::string>{"com.a", "com.b"}));
    EXPECT_TRUE(model.assignments.empty());
    // The same bar again teaches nothing new, and the result says so.
    EXPECT_FALSE(model.registerObservedItems(bar, {}));
}

TEST(SectionModelRegister, NewApplicationsGoToTheDestinationUnderTheirKey) {
    SectionModel model;
    // One known bundle is enough to make this a later registration, in which unknown bundles are
    // treated as new.
    model.knownBundles = {"com.a"};
    // com.b is not known yet but already assigned. It must be learned without losing Always Hidden
    // to the destination.
    model.assignments = {{ItemID::bundle("com.b"), Section::alwaysHidden}};
    model.order = {{Section::visible, {a}}};
    const SectionModel before = model;
    // The two items of com.c lead to a single entry for their bundle. The destination is not set
    // in this test, so its default, Hidden, applies.
    const std::vector<ItemID> bar{a, c, ItemID::status("com.c", "C2"), b,
                                  ItemID::status("com.apple.controlcenter", "Unknown"), clock};
    EXPECT_TRUE(model.registerObservedItems(bar, {}));
    EXPECT_EQ(model.knownBundles, (std::set<std::string>{"com.a", "com.b", "com.c", "com.apple.controlcenter"}));
    // The unlisted agent item is skipped, the clock's key is the agent's whole bundle.
    EXPECT_EQ(model.assignments, (Assignments{{ItemID::bundle("com.b"), Section::alwaysHidden},
                                              {ItemID::bundle("com.c"), Section::hidden},
                                              {ItemID::bundle("com.apple.controlcenter"), Section::hidden}}));
    EXPECT_EQ(model.order, before.order);
}

TEST(SectionModelRegister, VisibleDestinationOnlyLearns) {
    SectionModel model;
    model.knownBundles = {"com.a"};
    // Visible is not stored as an assignment, so the new bundle is learned and no entry is made.
    model.newItemsDestination = Section::visible;
    EXPECT_TRUE(model.registerObservedItems(std::vector<ItemID>{b}, {}));
    EXPECT_TRUE(model.assignments.empty());
    EXPECT_TRUE(model.knownBundles.contains("com.b"));
}

TEST(SectionModel, UnlistedItemsOfLearnedSystemHostsAreNeitherFiledNorKept) {
    const ItemID vendorThing = ItemID::status("com.vendor.agent", "Thing");
    // The same steps run with and without the host in the learned set, so that the set alone
    // accounts for the difference.
    for (const bool learned : {false, true}) {
        const MenuBarPolicy::LearnedHosts hosts =
            learned ? MenuBarPolicy::LearnedHosts{"com.vendor.agent"} : MenuBarPolicy::LearnedHosts{};
        SectionModel model;
        model.knownBundles = {"com.a"};
        // Registration reports a change in both runs; what differs is whether the bundle gets an
        // assignment.
        EXPECT_TRUE(model.registerObservedItems(std::vector<ItemID>{vendorThing}, hosts));
        EXPECT_EQ(model.assignments.contains(ItemID::bundle("com.vendor.agent")), !learned) << learned;

        SectionModel stored;
        stored.assignments = {{vendorThing, Section::hidden}};
        // Reconciling applies the same rule to entries stored earlier: the item goes if its host
        // has been learned and stays otherwise.
        stored.reconcile(hosts);
        EXPECT_EQ(stored.assignments.empty(), learned) << learned;
    }
}

TEST(SectionModelReconcile, RekeysOrderListsAndAssignments) {
    SectionModel model;
    // a stands in both lists, and a2 and b in Hidden alone, so after rekeying there are duplicates
    // within a list and across the two.
    model.order = {{Section::hidden, {c, a, a2, b}}, {Section::alwaysHidden, {a}}};
    // Two entries share the key "bundle:com.a"; the one that agrees with a list wins.
    model.assignments = {{a, Section::alwaysHidden}, {a2, Section::hidden}, {c, Section::hidden}};
    model.reconcile({});
    // Both entries for com.a agree with a list here, and the outcome is Hidden. In the Hidden list
    // a and a2 shrink to one entry at the place of the first, behind com.c. The Always Hidden list
    // loses its a but stays as an empty list.
    EXPECT_EQ(model.assignments,
              (Assignments{{ItemID::bundle("com.a"), Section::hidden}, {ItemID::bundle("com.c"), Section::hidden}}));
    // b has no assignment, so it is visible and leaves the Hidden list.
    EXPECT_EQ(model.order, (Order{{Section::hidden, {ItemID::bundle("com.c"), ItemID::bundle("com.a")}},
                                  {Section::alwaysHidden, {}}}));
}

TEST(SectionModelReconcile, DropsOwnBundlesAndUnlistedAgentItems) {
    const ItemID helper = ItemID::bundle("app.vesk9.Trelis.items.hidden");
    const ItemID battery = ItemID::status("com.apple.controlcenter", "com.apple.menuextra.battery");
    const ItemID agentClock = ItemID::status("com.apple.MenuBarAgent", "com.apple.menuextra.clock");
    const ItemID agentOther = ItemID::status("com.apple.MenuBarAgent", "Other");
    const ItemID keyboard = ItemID::bundle("com.apple.TextInputMenuAgent");
    SectionModel model;
    // Both own bundles must also leave the known bundles, while com.a stays.
    model.knownBundles = {"app.vesk9.Trelis", "app.vesk9.Trelis.items.hidden", "com.a"};
    model.assignments = {{helper, Section::hidden}, {battery, Section::hidden}, {agentClock, Section::hidden},
                         {agentOther, Section::hidden}, {keyboard, Section::hidden}, {a, Section::hidden}};
    model.order = {{Section::hidden, {helper, battery, agentClock, agentOther, keyboard, a}}};
    model.newItemsDestination = Section::alwaysHidden;
    model.reconcile({});
    // The agent's clock keeps its full status identity instead of becoming a bundle key, and the
    // keyboard bundle stays too. The other agent item, the battery and the helper disappear from
    // assignments and order alike.
    EXPECT_EQ(model.assignments, (Assignments{{agentClock, Section::hidden},
                                              {keyboard, Section::hidden},
                                              {ItemID::bundle("com.a"), Section::hidden}}));
    EXPECT_EQ(model.order, (Order{{Section::hidden, {agentClock, keyboard, ItemID::bundle("com.a")}}}));
    EXPECT_EQ(model.knownBundles, std::set<std::string>{"com.a"});
    EXPECT_EQ(model.newItemsDestination, Section::alwaysHidden);
}

TEST(SectionModelReconcile, KeepsIdentitiesWithoutABundlePart) {
    SectionModel model;
    // Neither identity can be turned into a bundle key. They have to pass through unchanged, or
    // items of this form would lose their section.
    model.assignments = {{ItemID{"module:m"}, Section::hidden}, {ItemID{"status:x"}, Section::hidden}};
    model.order = {{Section::hidden, {ItemID{"module:m"}, ItemID{"status:x"}}}};
    const SectionModel before = model;
    model.reconcile({});
    EXPECT_EQ(model, before);
}

using Items = std::vector<std::pair<Section, Rect>>;

// The defaults describe an ordinary item, 20 wide and 22 high at the top edge, so most cases vary
// x alone.
Rect item(double x, double width = 20, double y = 0, double height = 22) { return Rect::make(x, y, width, height); }

TEST(SectionModelDivider, NeighboursSideBySide) {
    // The frames come unsorted. By x they are Always Hidden at 70 and 100, Hidden at 130 and
    // Visible at 200, so the border lies between 100 and 130.
    const Items items{{Section::visible, item(200)}, {Section::alwaysHidden, item(100)}, {Section::hidden, item(130)},
                      {Section::alwaysHidden, item(70)}};
    EXPECT_EQ(SectionModel::dividerNeighbours(items), (std::pair{item(100), item(130)}));
}

TEST(SectionModelDivider, NoNeighbours) {
    // The first bar has no Always Hidden item. The second has both sections but in the wrong
    // order, with Hidden on the left.
    EXPECT_FALSE(SectionModel::dividerNeighbours(Items{{Section::hidden, item(100)}, {Section::visible, item(130)}}));
    EXPECT_FALSE(SectionModel::dividerNeighbours(Items{{Section::hidden, item(60)}, {Section::alwaysHidden, item(100)}}));
    // A gap of exactly 24 still counts, a little more does not.
    EXPECT_TRUE(SectionModel::dividerNeighbours(Items{{Section::alwaysHidden, item(100)}, {Section::hidden, item(144)}}));
    EXPECT_FALSE(SectionModel::dividerNeighbours(Items{{Section::alwaysHidden, item(100)}, {Section::hidden, item(144.5)}}));
    // Overlap up to 4 pt counts.
    EXPECT_TRUE(SectionModel::dividerNeighbours(Items{{Section::alwaysHidden, item(100)}, {Section::hidden, item(116)}}));
    // Side by side also means the same row. The frames differ in y by 4, which is too much, while
    // the 3.9 below still passes.
    EXPECT_FALSE(SectionModel::dividerNeighbours(
        Items{{Section::alwaysHidden, item(100)}, {Section::hidden, item(122, 20, 4)}}));
    EXPECT_TRUE(SectionModel::dividerNeighbours(
        Items{{Section::alwaysHidden, item(100)}, {Section::hidden, item(122, 20, 3.9)}}));
}

TEST(SectionModelDivider, OverlappingFramesAreLeftOut) {
    // The Always Hidden item lies under another frame: both go, no divider.
    const Items items{{Section::alwaysHidden, item(100)}, {Section::hidden, item(105)}, {Section::visible, item(130)}};
    EXPECT_FALSE(SectionModel::dividerNeighbours(items));
    // A frame without width cannot mark an edge, so the only Always Hidden item drops out.
    const Items zeroWidth{{Section::alwaysHidden, item(100, 0)}, {Section::hidden, item(110)}};
    EXPECT_FALSE(SectionModel::dividerNeighbours(zeroWidth));
    // Comparisons with NaN are false, so such a frame would upset sorting and gap checks unless it
    // is dropped first. That leaves no Hidden neighbour.
    const Items notANumber{{Section::alwaysHidden, item(100)}, {Section::hidden, item(NAN)}, {Section::visible, item(150)}};
    EXPECT_FALSE(SectionModel::dividerNeighbours(notANumber));
}

TEST(SectionModelDivider, BarLayoutLine) {
    // Frames 100…130 and 140…170: estimated glyphs 22 wide, edges at 126 and 144, middle 135.
    const Items items{{Section::alwaysHidden, item(100, 30)}, {Section::hidden, item(140, 30)}};
    // The line is 2 wide, so the middle 135 gives x = 134. It is centred vertically: 6 above, 10
    // of line and 6 below make up the height of 22.
    EXPECT_EQ(SectionModel::barLayout(items, std::nullopt, std::nullopt), Rect::make(134, 6, 2, 10));
    const Items small{{Section::alwaysHidden, item(100, 30, 0, 16)}, {Section::hidden, item(140, 30, 0, 16)}};
    EXPECT_EQ(SectionModel::barLayout(small, std::nullopt, std::nullopt), Rect::make(134, 4, 2, 8));
    // Overlapping frames: the line is held at B's left edge.
    const Items tight{{Section::alwaysHidden, item(100, 20)}, {Section::hidden, item(118, 20)}};
    EXPECT_EQ(SectionModel::barLayout(tight, std::nullopt, std::nullopt), Rect::make(117, 6, 2, 10));
    // Measured narrow glyphs: the line stands midway between them, rounded half away from zero.
    EXPECT_EQ(SectionModel::barLayout(items, 10.0, 11.0), Rect::make(134, 6, 2, 10));
    // Frames without height leave no room for a line, so there is no layout.
    EXPECT_FALSE(SectionModel::barLayout(Items{{Section::alwaysHidden, item(100, 30, 0, 0)}, {Section::hidden, item(140, 30, 0, 0)}},
                                         std::nullopt, std::nullopt));
}

TEST(SectionModelJSON, RoundTripsAndReadsTolerantlyOnlyKnownBundles) {
    SectionModel model;
    model.assignments = {{a, Section::hidden}, {ItemID::bundle("com.b"), Section::alwaysHidden}};
    model.order = {{Section::visible, {c, clock}}, {Section::hidden, {a}}};
    model.newItemsDestination = Section::alwaysHidden;
    model.knownBundles = {"com.a", "com.b"};
    const Json json = model.toJSON();
    // Sections and their lists alternate in one flat array, in the order of the map's keys.
    EXPECT_EQ(json["order"], Json::parse(R"(["visible",["status:com.c::C","status:com.apple.controlcenter::com.apple.menuextra.clock"],"hidden",["status:com.a::A"]])"));
    EXPECT_EQ(SectionModel::fromJSON(Json::parse(json.dump())), model);

    // A missing or null knownBundles reads as an empty set. The other keys have no such leniency.
    Json withoutKnown = json;
    withoutKnown.erase("knownBundles");
    EXPECT_EQ(SectionModel::fromJSON(withoutKnown)->knownBundles, std::set<std::string>{});
    withoutKnown["knownBundles"] = nullptr;
    EXPECT_EQ(SectionModel::fromJSON(withoutKnown)->knownBundles, std::set<std::string>{});
}

TEST(SectionModelJSON, FailsWholeOnBadRequiredKeys) {
    const Json good = SectionModel{}.toJSON();
    // The starting document has to read, or the failures below would prove nothing.
    EXPECT_TRUE(SectionModel::fromJSON(good));
    for (const char* key : {"assignments", "order", "newItemsDestination"}) {
        Json missing = good;
        missing.erase(key);
        EXPECT_FALSE(SectionModel::fromJSON(missing)) << key;
    }
    // Each pair spoils one key of a good document: odd lengths, an item that is no string, an
    // unknown section and a destination in the wrong case. knownBundles may be absent, but a wrong
    // element in it still fails the whole model.
    const std::vector<std::pair<const char*, Json>> bad{
        {"order", Json::parse(R"(["hidden"])")},
        {"order", Json::parse(R"(["hidden",["a",1]])")},
        {"order", Json::parse(R"(["shown",[]])")},
        {"assignments", Json::parse(R"(["a","visible","b"])")},
        {"newItemsDestination", Json("Hidden")},
        {"knownBundles", Json::parse(R"(["a",2])")},
    };
    for (const auto& [key, value] : bad) {
        Json broken = good;
        broken[key] = value;
        EXPECT_FALSE(SectionModel::fromJSON(broken)) << key << " " << value.dump();
    }
}

} // namespace
} // namespace trelis
