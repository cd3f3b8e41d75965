// The stored order and the bar: seeding a section's order from the bar once, the one-time migration
// of a stored order that differs from the bar, edits the bar already satisfies, and landed slots.

#include "app/support/AppFixture.h"
#include "platform/UserDefaults.h"

namespace trelis::test {
namespace {

// Each test builds an EngineSnapshot by hand and passes it to the hub, either as an argument or
// through hub->snapshot, then checks settings, user defaults and log lines. No engine is started.
// Stored orders and edits name icons by "bundle:" keys while snapshots name them by "status:"
// keys, so these tests also rely on the hub matching the two forms.
class StoredOrderTest : public AppFixture {
protected:
    void SetUp() override { makeHub(); }
    // Only x differs between icons made here, so x alone decides their left-to-right order in a
    // snapshot.
    static ObservedItem item(const std::string& id, double x) {
        return {ItemID(id), Rect::make(x, 0, 22, 24), {}, false, 1};
    }
    static ItemID key(const char* raw) { return ItemID(raw); }
};

TEST_F(StoredOrderTest, ASectionWithConcealedIconsIsSeededAtTheNextLookThenKeptAsStored) {
    hub->settings.modify([](SettingsStore& s) {
        s.sectionModel.assignments[key("bundle:com.example.h")] = Section::hidden;
        s.sectionModel.order[Section::hidden] = {key("bundle:com.example.h")};
    });
    EngineSnapshot taken;
    taken.itemsAtRest = true;
    // The section's one icon is concealed, so the snapshot has no position to read an order from.
    taken.concealed = {key("status:com.example.h::H")};
    hub->seedOrderFromBar({Section::hidden}, taken);
    EXPECT_TRUE(logged("order: hidden not read (1 icon(s) concealed) — seeded at the next look"));
    // The first look leaves the section out of the seeded list, which is what lets the next look
    // try again.
    EXPECT_EQ(UserDefaults::standard()->stringArray("trelis.seededOrderFromBar"), std::vector<std::string>{});
    // The same snapshot counts as a second look. The hub gives up reading here and marks the
    // section as seeded, with its stored order standing.
    hub->seedOrderFromBar({Section::hidden}, taken);
    EXPECT_TRUE(logged("order: hidden not read (1 icon(s) concealed) after 2 looks — kept as stored"));
    EXPECT_EQ(UserDefaults::standard()->stringArray("trelis.seededOrderFromBar"), std::vector<std::string>{"hidden"});
}

TEST_F(StoredOrderTest, SeedingTakesTheBarsOrderUnlessADrawingWaits) {
    hub->settings.modify([](SettingsStore& s) {
        s.sectionModel.order[Section::visible] = {key("bundle:com.example.a"), key("bundle:com.example.b")};
    });
    EngineSnapshot taken;
    taken.itemsAtRest = true;
    // B at x 100 stands left of A at 200, so the stored order a, b has to become b, a.
    taken.items = {item("status:com.example.b::B", 100), item("status:com.example.a::A", 200)};
    hub->seedOrderFromBar({Section::visible}, taken);
    EXPECT_TRUE(logged("order: seeded visible from the bar"));
    EXPECT_EQ(hub->settings->sectionModel.order.at(Section::visible),
              (std::vector<ItemID>{key("bundle:com.example.b"), key("bundle:com.example.a")}));
    // A repeated call reads the bar again instead of returning early; it finds b, a on both sides.
    hub->seedOrderFromBar({Section::visible}, taken);
    EXPECT_TRUE(logged("order: seeded visible from the bar (already in order)"));
    // A pending edit for the section outranks the bar: seeding over it would compete with an order
    // still waiting to be applied.
    hub->settings.modify([](SettingsStore& s) { s.orderEdits.order[Section::visible] = {key("bundle:com.example.a")}; });
    hub->seedOrderFromBar({Section::visible}, taken);
    EXPECT_TRUE(logged("order: visible has a drawing — not seeded"));
}

TEST_F(StoredOrderTest, AStoredOrderTheBarShowsSwappedBecomesAPendingEditOnce) {
    hub->engineStarted.set(true);
    hub->settings.modify([](SettingsStore& s) {
        s.sectionModel.order[Section::visible] = {key("bundle:com.example.a"), key("bundle:com.example.b"),
                                                  key("bundle:com.example.away")};
    });
    EngineSnapshot taken;
    taken.itemsAtRest = true;
    // A has no frame, so its place relative to B is unknown. The migration must neither create an
    // edit nor set its done flag, or the later, complete snapshot would be ignored.
    taken.items = {item("status:com.example.b::B", 100), ObservedItem{key("status:com.example.a::A"), std::nullopt, {}, false, 1}};
    hub->migrateStoredOrder(taken);  // an item without a frame: wait for a later snapshot
    EXPECT_TRUE(hub->settings->orderEdits.order.empty());
    EXPECT_FALSE(UserDefaults::standard()->boolValue("trelis.migratedOrderEditsSeed030").value_or(false));

    taken.items = {item("status:com.example.b::B", 100), item("status:com.example.a::A", 200)};
    hub->migrateStoredOrder(taken);
    const auto& edits = hub->settings->orderEdits;
    // The edit keeps the stored order a, b but drops "away", which has no item on the bar.
    EXPECT_EQ(edits.order.at(Section::visible), (std::vector<ItemID>{key("bundle:com.example.a"), key("bundle:com.example.b")}));
    // The previous order is what the bar showed, b then a, with the absent "away" kept at the end
    // so that it isn't lost.
    EXPECT_EQ(edits.previousOrder.at(Section::visible),
              (std::vector<ItemID>{key("bundle:com.example.b"), key("bundle:com.example.a"), key("bundle:com.example.away")}));
    EXPECT_TRUE(logged("migrate: stored order for [\"visible\"] differs from the bar — seeded as pending edits"));
    EXPECT_TRUE(UserDefaults::standard()->boolValue("trelis.migratedOrderEditsSeed030").value_or(false));
    clearLog();
    // The bar still differs from the stored order, yet the done flag keeps a second run silent.
    hub->migrateStoredOrder(taken);
    EXPECT_FALSE(loggedPrefix("migrate: "));
}

TEST_F(StoredOrderTest, ABarNotAtRestClearsNoEdit) {
    hub->settings.modify([](SettingsStore& s) {
        s.sectionModel.order[Section::visible] = {key("bundle:com.example.a"), key("bundle:com.example.b")};
        s.orderEdits.order[Section::visible] = {key("bundle:com.example.a"), key("bundle:com.example.b")};
        // This icon is in neither snapshot, so the bar can't show whether its section edit is
        // satisfied.
        s.orderEdits.previousSection[key("bundle:com.example.x")] = Section::alwaysHidden;
    });
    EngineSnapshot taken;
    taken.items = {item("status:com.example.a::A", 100), item("status:com.example.b::B", 200)};
    // The positions already match the edit, a at 100 and b at 200, so being not at rest is the
    // only thing that holds the edit back.
    taken.itemsAtRest = false;
    hub->snapshot.set(taken);
    hub->clearSatisfiedEdits();
    EXPECT_TRUE(hub->settings->orderEdits.order.contains(Section::visible));
    taken.itemsAtRest = true;
    hub->snapshot.set(taken);
    ApplyReport report;
    // One failure belongs to the edited order, under its "status:" key; the other concerns an icon
    // outside it.
    report.failed = {key("status:com.example.a::A"), key("bundle:com.example.other")};
    hub->applyReport.set(report);
    hub->clearSatisfiedEdits();
    EXPECT_FALSE(hub->settings->orderEdits.order.contains(Section::visible));
    EXPECT_TRUE(hub->settings->orderEdits.previousSection.contains(key("bundle:com.example.x")));
    EXPECT_TRUE(logged("editor: drawing matches the bar again — edit cleared (visible)"));
    // Clearing the edit also removes a's failure, since a now stands where the edit wanted it. The
    // unrelated failure has to survive.
    EXPECT_EQ(hub->applyReport.get()->failed, std::vector<ItemID>{key("bundle:com.example.other")});
}

} // namespace
} // namespace trelis::test
