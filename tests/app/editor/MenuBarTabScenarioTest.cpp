// The Menu Bar pane as a person meets it: the program's own assembly of the hub on the realistic
// simulated bar, the pane and its Apply row in a window, operated through Accessibility and the
// pointer on virtual time. Icons are dragged between the three strips and applied to the bar.

#include "app/layout/RestingBarFixture.h"

#include "Trelis/apply/ApplyReport.h"
#include "Trelis/editor/LiveActivitiesCard.h"
#include "Trelis/editor/MenuBarPane.h"
#include "Trelis/editor/MenuBarTab.h"
#include "platform/view/ViewHost.h"
#include "sim/SimAccessibility.h"
#include "sim/SimEventSystem.h"
#include "sim/SimImagery.h"
#include "support/ViewDriver.h"

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

class MenuBarTabScenarioTest : public RestingBarFixture {
protected:
    void SetUp() override {
        RestingBarFixture::SetUp();
        // The system symbols the pane draws its badges with.
        for (const char* name : {"lock.fill", "apple.logo", "exclamationmark", "sparkles", "link", "sparkle", "plus",
                                 "eye", "eye.slash", "moon", "wand.and.stars", "arrow.clockwise"})
            desktop->imagery().setSymbolAvailable(name, true);
        driver = std::make_unique<ViewDriver>(desktop->accessibility(), desktop->events(), time, desktop->ownPID());
        WindowSpec spec;
        spec.frame = Rect::make(200, 80, 760, 900);
        window = std::make_unique<ViewHost>(desktop->services(), spec, body());
        window->setApplication(application.get());
        // The window draws the pane again whenever what it reads changes, as the settings window does.
        tokens = {menuBarTabRevision(*hub).observe([this] { redraw(); }), hub->settings.observe([this] { redraw(); }),
                  hub->applying.observe([this] { redraw(); }), hub->applyReport.observe([this] { redraw(); }),
                  hub->applyCountTick.observe([this] { redraw(); }), hub->snapshot.observe([this] { redraw(); })};
        window->show();
        driver->waitForIdle();
    }
    void TearDown() override {
        menuBarTabRevision(*hub).removeObserver(tokens[0]);
        hub->settings.removeObserver(tokens[1]);
        hub->applying.removeObserver(tokens[2]);
        hub->applyReport.removeObserver(tokens[3]);
        hub->applyCountTick.removeObserver(tokens[4]);
        hub->snapshot.removeObserver(tokens[5]);
        window.reset();
        time.runFor(1s);
    }

    View body() {
        return Views::vStack({applyBarButton(*hub), overflowHint(*hub), menuBarTab(*hub)}, HorizontalAlignment::leading, 12)
            .padding(16);
    }
    void redraw() {
        if (redrawQueued) return;
        redrawQueued = true;
        RunLoop::main().post([this] {
            redrawQueued = false;
            if (window) window->setRoot(body());
        });
    }

    std::optional<FoundView> named(const std::string& text) { return driver->find("AXStaticText", text); }
    std::optional<FoundView> buttonStarting(const std::string& prefix) {
        for (auto& view : driver->all())
            if (view.role == "AXButton" && view.label.starts_with(prefix)) return view;
        return std::nullopt;
    }
    // A point inside a section's strip: below its card's title, at the strip's left.
    Point inStrip(const std::string& title, double dx = 30, double dy = 34) {
        auto header = named(title);
        EXPECT_TRUE(header) << title;
        if (!header) return {};
        return {header->frame.minX() + dx, header->frame.maxY() + dy};
    }
    void dragTo(const FoundView& from, Point to) {
        driver->drag(Point{from.frame.midX(), from.frame.midY()}, to, 10);
        time.runFor(500ms);
        driver->waitForIdle();
    }
    std::string editorLines() const {
        std::string out;
        for (const auto& line : lines())
            if (line.starts_with("editor") || line.starts_with("apply:")) out += line + "\n";
        return out;
    }
    std::optional<Section> stripOf(const std::string& bundle) {
        for (auto section : allSections)
            for (const auto& item : hub->editorItems(section))
                if (item.id.bundleID() == bundle) return section;
        return std::nullopt;
    }

    // A badge of this symbol on the tile whose name reads `name`: it overlaps the tile's glyph.
    bool badged(const std::string& name, const std::string& symbol) {
        auto label = named(name);
        if (!label) return false;
        for (const auto& view : driver->all())
            if (view.role == "AXImage" && view.label == symbol && view.frame.maxY() < label->frame.minY() &&
                view.frame.minY() > label->frame.minY() - 50 && view.frame.midX() > label->frame.minX() - 10 &&
                view.frame.midX() < label->frame.maxX() + 20)
                return true;
        return false;
    }

    std::unique_ptr<ViewDriver> driver;
    std::unique_ptr<ViewHost> window;
    std::vector<std::uint64_t> tokens;
    bool redrawQueued = false;
};

TEST_F(MenuBarTabScenarioTest, TheThreeCardsShowTheBarAndTheEmptyStripsInviteADrop) {
    for (const char* title : {"Visible", "Hidden", "Always Hidden"}) EXPECT_TRUE(named(title)) << title;
    EXPECT_TRUE(named("Always there when you need them"));
    // Nothing is assigned yet: every icon stands in Visible, the other two strips wait for drops.
    EXPECT_TRUE(named("Boxwell"));
    EXPECT_TRUE(named("Meetvia"));
    int invitations = 0;
    for (const auto& view : driver->all())
        if (view.role == "AXStaticText" && view.label == "Drop icons here") ++invitations;
    EXPECT_EQ(invitations, 2);
    // New icons land in Hidden: the marker stands there.
    auto marker = driver->findIdentifier("trelis.new-items-marker");
    ASSERT_TRUE(marker);
    EXPECT_GT(marker->frame.minY(), named("Hidden")->frame.maxY());
    EXPECT_LT(marker->frame.minY(), named("Always Hidden")->frame.minY());
    // The clock is pinned by the system: its lock badge and the system badge.
    bool lock = false;
    for (const auto& view : driver->all())
        if (view.role == "AXImage" && view.label == "lock.fill") lock = true;
    EXPECT_TRUE(lock);
    EXPECT_TRUE(badged("Clock", "lock.fill"));
    EXPECT_TRUE(badged("Clock", "apple.logo"));
    EXPECT_FALSE(badged("Boxwell", "lock.fill"));
    // Only the separator button while nothing is pending.
    EXPECT_TRUE(buttonStarting("Separator"));
    EXPECT_FALSE(buttonStarting("Apply"));
}

TEST_F(MenuBarTabScenarioTest, IconsDraggedBetweenStripsAreAppliedAndAFailedOneReadsRetry) {
    auto boxwell = named("Boxwell");
    ASSERT_TRUE(boxwell);
    dragTo(*boxwell, inStrip("Hidden"));
    EXPECT_TRUE(loggedPrefix("editor-drag: begin status:com.example.boxwell")) << editorLines();
    EXPECT_TRUE(loggedPrefix("editor-drag: drop → hidden index=")) << editorLines();
    EXPECT_TRUE(logged("editor-drag: end — drop")) << editorLines();
    EXPECT_TRUE(loggedPrefix("editor: move status:com.example.boxwell")) << editorLines();
    EXPECT_EQ(stripOf("com.example.boxwell"), Section::hidden);

    auto tunnelo = named("Tunnelo");
    ASSERT_TRUE(tunnelo);
    dragTo(*tunnelo, inStrip("Always Hidden"));
    EXPECT_EQ(stripOf("com.example.tunnelo"), Section::alwaysHidden) << editorLines();

    auto apply = buttonStarting("Apply");
    ASSERT_TRUE(apply) << editorLines();
    EXPECT_TRUE(apply->enabled);
    driver->press(*apply);
    EXPECT_TRUE(logged("apply: starting")) << editorLines();
    ASSERT_TRUE(time.runUntil([&] { return !hub->applying.get(); }, 2min));
    driver->waitForIdle();
    ASSERT_TRUE(hub->applyReport.get());
    EXPECT_TRUE(hub->applyReport.get()->failed.empty()) << editorLines();
    EXPECT_TRUE(logged("apply: done applied=2 failed=0 skipped=0")) << editorLines();
    EXPECT_EQ(stripOf("com.example.boxwell"), Section::hidden);

    // Meetvia bounces back on every drag: the pass fails it, and the button offers a retry.
    desktop->setDragOutcome(keys.at("com.example.meetvia"), {.bounces = true});
    auto meetvia = named("Meetvia");
    ASSERT_TRUE(meetvia);
    // Onto the start of the Hidden strip, before the icons already there.
    dragTo(*meetvia, inStrip("Hidden", 4, 30));
    EXPECT_EQ(stripOf("com.example.meetvia"), Section::hidden) << editorLines();
    apply = buttonStarting("Apply");
    ASSERT_TRUE(apply) << editorLines();
    driver->press(*apply);
    ASSERT_TRUE(time.runUntil([&] { return !hub->applying.get(); }, 5min));
    driver->waitForIdle();
    ASSERT_TRUE(hub->applyReport.get());
    ASSERT_FALSE(hub->applyReport.get()->failed.empty()) << editorLines();
    EXPECT_TRUE(buttonStarting("Retry")) << editorLines();
    EXPECT_TRUE(named("1 not moved") || named("2 not moved")) << editorLines();
}

TEST_F(MenuBarTabScenarioTest, AReleaseOutsideEveryStripEndsTheDragWithoutAnEdit) {
    auto boxwell = named("Boxwell");
    ASSERT_TRUE(boxwell);
    auto title = named("Visible");
    ASSERT_TRUE(title);
    clearLog();
    // Over the card's header, above every strip.
    dragTo(*boxwell, Point{title->frame.maxX() + 200, title->frame.midY()});
    EXPECT_TRUE(logged("editor-drag: end — button up (buttons=0)")) << editorLines();
    EXPECT_FALSE(loggedPrefix("editor: move")) << editorLines();
    EXPECT_FALSE(hub->editorDragInFlight());
    EXPECT_EQ(stripOf("com.example.boxwell"), Section::visible);
}

TEST_F(MenuBarTabScenarioTest, TheNewItemsMarkerMovesToTheStripItIsDroppedOn) {
    auto marker = driver->findIdentifier("trelis.new-items-marker");
    ASSERT_TRUE(marker);
    clearLog();
    dragTo(*marker, inStrip("Always Hidden"));
    EXPECT_EQ(hub->settings->sectionModel.newItemsDestination, Section::alwaysHidden) << editorLines();
    EXPECT_TRUE(logged("editor-drag: drop → alwaysHidden index=0")) << editorLines();
    EXPECT_FALSE(loggedPrefix("editor: move")) << editorLines();
    marker = driver->findIdentifier("trelis.new-items-marker");
    ASSERT_TRUE(marker);
    EXPECT_GT(marker->frame.minY(), named("Always Hidden")->frame.maxY());
}

TEST_F(MenuBarTabScenarioTest, TheMarkerDroppedOnItsOwnStripChangesNothingAndTellsNobody) {
    auto marker = driver->findIdentifier("trelis.new-items-marker");
    ASSERT_TRUE(marker);
    const auto announced = hub->settings.announcements();
    dragTo(*marker, inStrip("Hidden", 200, 30));
    EXPECT_TRUE(logged("editor-drag: drop → hidden index=0")) << editorLines();
    EXPECT_EQ(hub->settings->sectionModel.newItemsDestination, Section::hidden);
    EXPECT_EQ(hub->settings.announcements(), announced);
}

TEST_F(MenuBarTabScenarioTest, LiveActivitiesListTheRunningOnesThenTheTurnedOffOnesInOrder) {
    hub->liveActivityNames.set({"Timer", "Delivery"});
    hub->settings.modify([](SettingsStore& s) { s.hiddenLiveActivities = {"Delivery", "Score", "Flight"}; });
    EXPECT_EQ(listedLiveActivities(*hub), (std::vector<std::string>{"Timer", "Delivery", "Flight", "Score"}));
    if (!hub->screenRecordingGranted.get()) GTEST_SKIP() << "the list shows only with Screen Recording";
    window->setRoot(body());
    driver->waitForIdle();
    EXPECT_TRUE(named("Running now, plus any you've turned off."));
    auto timer = driver->find("AXCheckBox", "Timer");
    auto delivery = driver->find("AXCheckBox", "Delivery");
    ASSERT_TRUE(timer && delivery);
    EXPECT_EQ(timer->number(), 1.0);
    EXPECT_EQ(delivery->number(), 0.0);
    driver->press(*timer);
    time.runFor(200ms);
    EXPECT_TRUE(hub->settings->hiddenLiveActivities.contains("Timer"));
}

TEST_F(MenuBarTabScenarioTest, AddingASeparatorShowsItsTileAndAnApplyButton) {
    auto add = buttonStarting("Separator");
    ASSERT_TRUE(add);
    driver->press(*add);
    time.runFor(1s);
    driver->waitForIdle();
    EXPECT_TRUE(logged("editor: separator added → hidden, pending Apply")) << editorLines();
    EXPECT_TRUE(named("Separator")) << editorLines();
    auto apply = buttonStarting("Apply");
    ASSERT_TRUE(apply);
    EXPECT_TRUE(apply->enabled);
}

TEST_F(MenuBarTabScenarioTest, TheNotMovedCountLeavesPinnedAndOwnItemsOut) {
    auto skipped = [](const char* bundle, MovePlan::Skip why) {
        return ApplyReport::Skipped{ItemID::bundle(bundle), why};
    };
    struct Case {
        const char* name;
        ApplyReport report;
        std::optional<std::string> shown;
    };
    ApplyReport failedTwice;
    failedTwice.failed = {ItemID::bundle("com.example.a"), ItemID::bundle("com.example.b")};
    failedTwice.skipped = {skipped("com.example.c", MovePlan::Skip::notOnScreen),
                           skipped("com.example.d", MovePlan::Skip::pinned)};
    ApplyReport onlyPinned;
    onlyPinned.skipped = {skipped("com.example.c", MovePlan::Skip::pinned),
                          skipped("com.example.d", MovePlan::Skip::ownItem)};
    ApplyReport oneBehind;
    oneBehind.skipped = {skipped("com.example.c", MovePlan::Skip::notOnScreen)};
    const Case cases[] = {
        {"failed and behind the «", failedTwice, "3 not moved"},
        {"pinned and own items only", onlyPinned, std::nullopt},
        {"one behind the «", oneBehind, "1 not moved"},
    };
    for (const auto& each : cases) {
        hub->applyReport.set(each.report);
        time.runFor(100ms);
        driver->waitForIdle();
        std::optional<std::string> shown;
        for (const auto& view : driver->all())
            if (view.role == "AXStaticText" && view.label.ends_with("not moved")) shown = view.label;
        EXPECT_EQ(shown, each.shown) << each.name;
    }
}

TEST_F(MenuBarTabScenarioTest, TheOverflowNoticeNamesWhatDoesNotFit) {
    struct Case {
        const char* name;
        int count;
        bool trapped;
        std::vector<ItemID> yielded;
        std::optional<std::string> title;
    };
    const Case cases[] = {
        {"nothing overflows, chevron marked trapped", 0, true, {}, std::nullopt},
        {"one icon", 1, false, {}, "1 icon doesn't fit"},
        {"several icons", 4, false, {}, "4 icons don't fit"},
        {"the chevron trapped wins over the count", 4, true, {}, "The chevron doesn't fit"},
        {"own icons made room", 0, false, {ItemID::bundle("com.example.x")}, "Made room for the chevron"},
    };
    for (const auto& each : cases) {
        hub->overflowNoticeCount.set(each.count);
        hub->chevronTrapped.set(each.trapped);
        hub->chevronYielded.set(each.yielded);
        window->setRoot(body());
        driver->waitForIdle();
        std::optional<std::string> title;
        for (const char* text : {"1 icon doesn't fit", "4 icons don't fit", "The chevron doesn't fit",
                                 "Made room for the chevron"})
            if (named(text)) title = text;
        EXPECT_EQ(title, each.title) << each.name;
    }
    hub->overflowNoticeCount.set(0);
    hub->chevronTrapped.set(false);
    hub->chevronYielded.set({});
}

} // namespace
} // namespace trelis::test
