// The small questions about the live bar: the wrong side of the chevron, presence with its grace,
// the concealed bundles, and the applications the launcher picker offers.

#include "app/support/AppFixture.h"
#include "platform/Clock.h"

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

// Puts hand-made snapshots and settings into the hub and checks the answers it derives from them.
// The answers weigh the live bar against stored state: an icon's side against its section, an
// absent item against the time it was last seen, concealed icons against the sections that are
// out. The fixture makes the hub without starting it, and each test sets the snapshot it needs.
class LayoutQueriesTest : public AppFixture {
protected:
    void SetUp() override { makeHub(); }
    static ObservedItem item(const std::string& id, std::optional<Rect> frame) { return {ItemID(id), frame, {}, false, 1}; }
    static constexpr const char* chevron = "status:app.vesk9.Trelis::Trelis.StatusItem";
    // The chevron stands at x = 1000 and both items are 22 wide, so an appX of 900 ends at 922,
    // left of it, and 1100 lies to its right.
    void barWith(double appX) {
        EngineSnapshot taken;
        taken.items = {item("status:com.example.a::A", Rect::make(appX, 0, 22, 24)),
                       item(chevron, Rect::make(1000, 0, 22, 24))};
        taken.itemsAtRest = true;
        hub->snapshot.set(taken);
    }
};

TEST_F(LayoutQueriesTest, AnIconSitsAcrossTheChevronWhenItsSideDisagreesWithItsSection) {
    const ItemID app("status:com.example.a::A");
    hub->settings.modify([](SettingsStore& s) { s.sectionModel.assignments[ItemID("bundle:com.example.a")] = Section::hidden; });
    EXPECT_FALSE(hub->sitsAcrossChevron(app));  // no snapshot
    barWith(1100);
    EXPECT_TRUE(hub->sitsAcrossChevron(app));
    barWith(900);
    EXPECT_FALSE(hub->sitsAcrossChevron(app));
    // Without an assignment the icon counts as visible and belongs right of the chevron, so the
    // same place at 900 is now the wrong side.
    hub->settings.modify([](SettingsStore& s) { s.sectionModel.assignments.clear(); });
    EXPECT_TRUE(hub->sitsAcrossChevron(app));
    // The icon is still on the wrong side, but an immovable application is not reported.
    hub->immovableBundles.insert("com.example.a");
    EXPECT_FALSE(hub->sitsAcrossChevron(app));
}

TEST_F(LayoutQueriesTest, AnItemGoneFromTheBarStaysPresentForFifteenSeconds) {
    const ItemID gone("bundle:com.example.gone");
    barWith(900);
    struct Case {
        double ago;
        bool present;
        std::optional<double> graceLeft;
    };
    // The grace ends 0.1 s after the fifteen seconds: seen 10 s ago leaves 15.1 - 10 = 5.1 s,
    // while 20 s ago leaves no end to report.
    for (const Case c : {Case{10, true, 5.1}, Case{20, false, std::nullopt}}) {
        hub->lastSeenAt.modify([&](auto& seen) {
            seen[gone] = WallClock::now() - std::chrono::duration_cast<WallClock::duration>(Seconds(c.ago));
        });
        EXPECT_EQ(hub->showWhenItemPresent(gone), c.present) << c.ago;
        auto end = hub->showWhenGraceEnd(gone);
        ASSERT_EQ(end.has_value(), c.graceLeft.has_value()) << c.ago;
        if (end) {
            EXPECT_NEAR(Seconds(*end - WallClock::now()).count(), *c.graceLeft, 0.01);
        }
    }
    // The item was last seen 20 s ago, so it is the switch alone that makes it present, and
    // presence of that kind has no grace end.
    hub->appleMenuBarSwitches.modify([&](auto& switches) { switches[gone] = true; });
    EXPECT_TRUE(hub->showWhenItemPresent(gone));
    EXPECT_FALSE(hub->showWhenGraceEnd(gone).has_value());
}

TEST_F(LayoutQueriesTest, ConcealedBundlesLeaveOutTheApplicationsOfSectionsOut) {
    hub->settings.modify([](SettingsStore& s) {
        s.sectionModel.assignments[ItemID("bundle:com.example.h")] = Section::hidden;
        s.sectionModel.assignments[ItemID("status:com.example.c::C")] = Section::alwaysHidden;
    });
    EngineSnapshot taken;
    EXPECT_TRUE(hub->concealedBundlesOutsideReveal(taken).empty());  // nothing concealed, whole sections hidden
    taken.concealed = {ItemID("status:com.example.c::C"), ItemID("status:com.example.h::H")};
    EXPECT_EQ(hub->concealedBundlesOutsideReveal(taken), (std::set<std::string>{"com.example.c", "com.example.h"}));
    // Hidden now counts as out, so h drops from the result. It is assigned by bundle key but
    // concealed under a status key, so its section has to be found across both forms.
    hub->picturePassSections = std::set<Section>{Section::hidden};
    EXPECT_EQ(hub->concealedBundlesOutsideReveal(taken), std::set<std::string>{"com.example.c"});
}

TEST_F(LayoutQueriesTest, TheLauncherPickerOffersOtherApplicationsOnly) {
    EngineSnapshot taken;
    taken.items = {item("status:com.example.a::A", Rect::make(10, 0, 22, 24)), item(chevron, Rect::make(40, 0, 22, 24)),
                   item("status:com.apple.controlcenter::com.apple.menuextra.wifi", Rect::make(70, 0, 22, 24)),
                   item("status:com.apple.Music::M", Rect::make(100, 0, 22, 24))};
    taken.concealed = {ItemID("status:com.example.b::B")};
    hub->snapshot.set(taken);
    // The concealed b is offered though it is not among the items. The app's own chevron and both
    // com.apple entries are left out, Music included.
    EXPECT_EQ(hub->menuBarAppBundles(), (std::set<std::string>{"com.example.a", "com.example.b"}));
}

} // namespace
} // namespace trelis::test
