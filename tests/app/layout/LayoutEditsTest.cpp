// Editor drops, added separators and the drawn order as pending edits: what the settings hold after
// each edit, and where a drop into Visible lands against the bar's fixed tail.

#include "app/support/AppFixture.h"

#include "core/model/TrelisBundle.h"

namespace trelis::test {
namespace {

// Sends drops and separator changes to the hub and checks what they leave in the settings, without
// running a pass. An edit changes sectionModel at once and notes in orderEdits the new order of
// each section it touches, the order and section from before, and the items dropped or created.
// The usual path is to store a layout with storeOrder, make the edit, then read it back through
// edits(). The last two tests work on lastDrawnOrder instead, which the hub holds outside the
// settings.
class LayoutEditsTest : public AppFixture {
protected:
    void SetUp() override { makeHub(); }

    static ItemID key(const std::string& raw) { return ItemID(raw); }
    static std::vector<ItemID> keys(std::initializer_list<const char*> raws) {
        std::vector<ItemID> list;
        for (const auto* raw : raws) list.emplace_back(raw);
        return list;
    }
    // Stands for a layout that was there before the edit: it writes sectionModel and leaves
    // orderEdits alone, so what a test finds there comes from its own edit. An item without an
    // assignment counts as visible, which is why Visible gets an order but no assignments.
    void storeOrder(Section section, std::vector<ItemID> list) {
        hub->settings.modify([&](SettingsStore& s) {
            for (const auto& id : list)
                if (section != Section::visible) s.sectionModel.assignments[id] = section;
            // The list may be moved from only here, after the loop has read its ids.
            s.sectionModel.order[section] = std::move(list);
        });
    }
    // Looked up anew on each call, so an assertion after a second edit sees the state that edit
    // left.
    const OrderEdits& edits() const { return hub->settings->orderEdits; }
};

TEST_F(LayoutEditsTest, ADropInItsOwnSectionChangesOnlyTheOrder) {
    storeOrder(Section::hidden, keys({"bundle:com.example.a", "bundle:com.example.b"}));
    hub->editorDrop(key("bundle:com.example.b"), Section::hidden, key("bundle:com.example.a"), false);
    EXPECT_TRUE(edits().previousSection.empty());
    EXPECT_EQ(edits().order.at(Section::hidden), keys({"bundle:com.example.b", "bundle:com.example.a"}));
    EXPECT_EQ(edits().previousOrder.at(Section::hidden), keys({"bundle:com.example.a", "bundle:com.example.b"}));
    // Only the touched section is remembered: b goes before a within Hidden, so there is one
    // former order and no former section.
    EXPECT_EQ(edits().previousOrder.size(), 1u);
    EXPECT_TRUE(edits().dropped.contains(key("bundle:com.example.b")));
    EXPECT_TRUE(logged("editor: move bundle:com.example.b → hidden before=bundle:com.example.a"));
}

TEST_F(LayoutEditsTest, AnItemMovedOutAndBackLeavesNoPreviousSection) {
    storeOrder(Section::hidden, keys({"bundle:com.example.a"}));
    storeOrder(Section::visible, keys({"bundle:com.example.v"}));
    hub->editorDrop(key("bundle:com.example.a"), Section::visible, std::nullopt, false);
    EXPECT_EQ(edits().previousSection.at(key("bundle:com.example.a")), Section::hidden);
    // Moving into Visible erases the assignment instead of storing visible as its value.
    EXPECT_FALSE(hub->settings->sectionModel.assignments.contains(key("bundle:com.example.a")));
    hub->editorDrop(key("bundle:com.example.a"), Section::hidden, std::nullopt, false);
    EXPECT_TRUE(edits().previousSection.empty());
    // The remembered orders date from before the first drop, not from between the two, when
    // Visible held both v and a. Taking them anew at the second drop would lose the layout the
    // edits started from.
    EXPECT_EQ(edits().previousOrder.at(Section::hidden), keys({"bundle:com.example.a"}));
    EXPECT_EQ(edits().previousOrder.at(Section::visible), keys({"bundle:com.example.v"}));
    // Visible keeps its entry among the edits although its order is back to what it was.
    EXPECT_EQ(edits().order.at(Section::visible), keys({"bundle:com.example.v"}));
    EXPECT_TRUE(logged("editor: move bundle:com.example.a → hidden before=end"));
}

// The tail is counted from the right end and stops at the first item that is not fixed. With v,
// input menu, Control Center, clock it is the last two, so the moved item lands at index 2.
TEST_F(LayoutEditsTest, ADropIntoVisibleLandsLeftOfTheFixedTail) {
    const char* clock = "status:com.apple.MenuBarAgent::com.apple.menuextra.clock";
    const char* controlCenter = "status:com.apple.MenuBarAgent::com.apple.menuextra.controlcenter";
    const char* input = "bundle:com.apple.TextInputMenuAgent";
    struct Case {
        std::vector<ItemID> visible;
        ItemID moved;
        std::optional<ItemID> before;
        std::vector<ItemID> wanted;
    };
    const Case cases[] = {
        // Clock, Control Center and a module group stay at the right end.
        {keys({"bundle:com.example.v", "module:Group", controlCenter, clock}), key("bundle:com.example.a"), std::nullopt,
         keys({"bundle:com.example.v", "bundle:com.example.a", "module:Group", controlCenter, clock})},
        // An input menu among them stops the tail: the item lands right of it.
        {keys({"bundle:com.example.v", input, controlCenter, clock}), key("bundle:com.example.a"), std::nullopt,
         keys({"bundle:com.example.v", input, "bundle:com.example.a", controlCenter, clock})},
        // The clock itself goes to the very end.
        {keys({"bundle:com.example.v", controlCenter}), key(clock), std::nullopt,
         keys({"bundle:com.example.v", controlCenter, clock})},
        // A `before` outside the section is the end, still left of the tail.
        {keys({"bundle:com.example.v", clock}), key("bundle:com.example.a"), key("bundle:com.example.elsewhere"),
         keys({"bundle:com.example.v", "bundle:com.example.a", clock})},
    };
    for (const auto& c : cases) {
        // Without this reset the edits and assignments of one case would carry over into the next.
        hub->settings.modify([](SettingsStore& s) {
            s.orderEdits = {};
            s.sectionModel = {};
        });
        storeOrder(Section::visible, c.visible);
        hub->editorDrop(c.moved, Section::visible, c.before, false);
        EXPECT_EQ(edits().order.at(Section::visible), c.wanted) << c.moved.rawValue();
        EXPECT_EQ(hub->settings->sectionModel.order.at(Section::visible), c.wanted) << c.moved.rawValue();
    }
}

TEST_F(LayoutEditsTest, ADropDuringAnApplyPassChangesNothing) {
    storeOrder(Section::hidden, keys({"bundle:com.example.a"}));
    hub->applying.set(true);
    // A copy, so the comparison covers the whole settings as they stood before the drop; a
    // reference would compare them with themselves.
    auto before = hub->settings.get();
    hub->editorDrop(key("bundle:com.example.a"), Section::visible, std::nullopt, true);
    EXPECT_EQ(hub->settings.get(), before);
    EXPECT_TRUE(logged("editor: drop of bundle:com.example.a ignored during apply"));
}

TEST_F(LayoutEditsTest, SeparatorsAddedInARowGoToTheLeftEnd) {
    storeOrder(Section::hidden, keys({"bundle:com.example.a"}));
    hub->settings.modify([](SettingsStore& s) { s.sectionModel.newItemsDestination = Section::hidden; });
    hub->addSeparator();
    hub->addSeparator();
    const auto& specs = hub->settings->separators;
    ASSERT_EQ(specs.size(), 2u);
    // Builds the key under which the model stores a separator: a status id from the app's own
    // bundle id and the spec's autosave name, reduced by rosterKey.
    auto idOf = [](const SeparatorSpec& spec) {
        return ItemID::status(TrelisBundle::ownID(), spec.autosaveName()).rosterKey();
    };
    EXPECT_EQ(specs[1].style, SeparatorStyle::dot);
    EXPECT_EQ(specs[1].width, 14.0);
    EXPECT_EQ(hub->newlyAddedSeparatorID.get(), specs[1].id);
    // Each new separator goes to the front, while specs keeps the order of adding: a becomes s0, a
    // and then s1, s0, a. The former order below stays at a alone, from before the first of the
    // two.
    EXPECT_EQ(edits().order.at(Section::hidden), (std::vector<ItemID>{idOf(specs[1]), idOf(specs[0]), key("bundle:com.example.a")}));
    EXPECT_EQ(edits().previousOrder.at(Section::hidden), keys({"bundle:com.example.a"}));
    EXPECT_EQ(edits().created, (std::set<ItemID>{idOf(specs[0]), idOf(specs[1])}));
    EXPECT_EQ(hub->settings->sectionModel.assignments.at(idOf(specs[0])), Section::hidden);
    EXPECT_EQ(countLogged("editor: separator added → hidden, pending Apply"), 2);
}

TEST_F(LayoutEditsTest, ASeparatorAddedToVisibleGetsNoAssignment) {
    hub->settings.modify([](SettingsStore& s) { s.sectionModel.newItemsDestination = Section::visible; });
    hub->addSeparator();
    const auto id = ItemID::status(TrelisBundle::ownID(), hub->settings->separators.front().autosaveName()).rosterKey();
    EXPECT_FALSE(hub->settings->sectionModel.assignments.contains(id));
    // With no assignment, its place in the order is what the model holds of a visible separator;
    // there too it goes to the left end.
    EXPECT_EQ(hub->settings->sectionModel.order.at(Section::visible).front(), id);
}

TEST_F(LayoutEditsTest, ARemovedSeparatorLeavesNoEditBehind) {
    storeOrder(Section::hidden, keys({"bundle:com.example.a"}));
    hub->addSeparator();
    // A copy, because removeSeparator takes this entry out of the settings while its id is still
    // in use as the argument.
    const auto spec = hub->settings->separators.front();
    const auto id = ItemID::status(TrelisBundle::ownID(), spec.autosaveName()).rosterKey();
    hub->removeSeparator(spec.id);
    const auto& s = hub->settings.get();
    EXPECT_TRUE(s.separators.empty());
    EXPECT_FALSE(s.sectionModel.assignments.contains(id));
    EXPECT_EQ(s.sectionModel.order.at(Section::hidden), keys({"bundle:com.example.a"}));
    // The edit of Hidden stays on record, but with the order from before the separator was added.
    EXPECT_EQ(edits().order.at(Section::hidden), keys({"bundle:com.example.a"}));
    EXPECT_FALSE(edits().created.contains(id));
    EXPECT_FALSE(edits().dropped.contains(id));
}

TEST_F(LayoutEditsTest, TheDrawnOrderFollowsAMove) {
    storeOrder(Section::alwaysHidden, keys({"bundle:com.example.x", "bundle:com.example.a"}));
    hub->lastDrawnOrder[Section::hidden] = keys({"bundle:com.example.a", "bundle:com.example.b"});
    // The status key and the stored bundle key name the same application, so the entry leaves the
    // drawn Hidden list. Visible had no drawn list and the move does not start one.
    hub->moveInDrawnOrder(key("status:com.example.a::A"), Section::visible);
    EXPECT_EQ(hub->lastDrawnOrder[Section::hidden], keys({"bundle:com.example.b"}));
    EXPECT_FALSE(hub->lastDrawnOrder.contains(Section::visible));
    hub->moveInDrawnOrder(key("bundle:com.example.a"), Section::alwaysHidden);
    // Always Hidden had no drawn list either, but here the result equals the model's order x, a.
    EXPECT_EQ(hub->lastDrawnOrder[Section::alwaysHidden], keys({"bundle:com.example.x", "bundle:com.example.a"}));

    hub->lastDrawnOrder[Section::hidden] = keys({"bundle:com.example.x", "bundle:com.example.b"});
    // The model keeps x in Always Hidden, so copying that order takes x out of the drawn Hidden
    // list, although Hidden was not asked for. Otherwise x would be drawn in two sections.
    hub->copyModelOrderToDrawnOrder({Section::visible, Section::alwaysHidden});
    EXPECT_EQ(hub->lastDrawnOrder[Section::hidden], keys({"bundle:com.example.b"}));
    EXPECT_FALSE(hub->lastDrawnOrder.contains(Section::visible));
}

TEST_F(LayoutEditsTest, PanelDropsLandBeforeTheSeparatorsOfARowBreak) {
    const std::string own = TrelisBundle::ownID();
    const ItemID s1 = ItemID::status(own, "Trelis.Separator.00000000-0000-4000-8000-000000000001");
    const ItemID s2 = ItemID::status(own, "Trelis.Separator.00000000-0000-4000-8000-000000000002");
    const ItemID a("bundle:com.example.a"), b("bundle:com.example.b"), m("bundle:com.example.m");
    // The order the panel draws holds the row break.
    hub->lastDrawnOrder[Section::hidden] = {a, s1, s2, b, m};
    EXPECT_EQ(hub->barBefore(b, false, Section::hidden, m), b);
    // With true the target slides left over the run of separators in front of b, from b past s2 to
    // s1, so m lands before the whole break instead of between it and b.
    EXPECT_EQ(hub->barBefore(b, true, Section::hidden, m), s1);
    // No target means the end. Leaving out m, the item being moved, the list ends in b and not in
    // a separator, so the end stands.
    EXPECT_EQ(hub->barBefore(std::nullopt, true, Section::hidden, m), std::nullopt);
    hub->lastDrawnOrder[Section::hidden] = {a, b, m, s1, s2};
    // Now the list ends in s1, s2, and a drop at the end goes before the first of them.
    EXPECT_EQ(hub->barBefore(std::nullopt, true, Section::hidden, m), s1);
    // A target that is not in the drawn list comes back unchanged.
    EXPECT_EQ(hub->barBefore(key("bundle:com.example.gone"), true, Section::hidden, m), key("bundle:com.example.gone"));

    hub->immovableBundles.insert("com.example.stuck");
    // The set holds bundle ids, so a status key is matched by its application. The clock and the
    // systemuiserver item are fixed without being in the set, and an id of no known form is not
    // fixed.
    EXPECT_TRUE(hub->panelItemFixed(key("status:com.example.stuck::S")));
    EXPECT_TRUE(hub->panelItemFixed(key("status:com.apple.MenuBarAgent::com.apple.menuextra.clock")));
    EXPECT_TRUE(hub->panelItemFixed(key("status:com.apple.systemuiserver::x")));
    EXPECT_FALSE(hub->panelItemFixed(key("opaque")));
    EXPECT_FALSE(hub->panelItemFixed(a));
}

} // namespace
} // namespace trelis::test
