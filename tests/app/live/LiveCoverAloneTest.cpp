// Icons the engine shows on their own beside the chevron while live mode runs: a show rule keeps
// Beacon (filed under Hidden) on the bar, so the entry measures it, cuts it into a layer of its own
// beside the chevron, paints it out of the cover's picture, and the loop draws it again from the
// live bar.

#include "app/live/LiveModeFixture.h"

#include "Trelis/live/LiveMirrorText.h"
#include "Trelis/transitions/TransitionCoordinator.h"
#include "sim/SimCaptures.h"

namespace trelis::test {
namespace {

using namespace std::chrono_literals;
using livetext::whole;
using Item = LiveMirror::AloneItem;

TEST(LiveAlonePacking, EachIconTakesItsNewWidthKeepingTheGapsAndTheRightEnd) {
    struct Case {
        const char* what;
        std::vector<Item> items;
        std::vector<double> widths;
        std::vector<double> placed;
    };
    const std::vector<Item> three{{"a", 0, 20, ""}, {"b", 24, 16, ""}, {"c", 44, 22, ""}};
    const Case cases[] = {
        {"no change", three, {20, 16, 22}, {0, 24, 44}},
        {"the last grows by 6 pt: everything moves 6 pt left", three, {20, 16, 28}, {-6, 18, 38}},
        {"the middle one shrinks by 4 pt: the first moves 4 pt right", three, {20, 12, 22}, {4, 28, 44}},
        {"a count that differs: the old places", three, {20, 16}, {0, 24, 44}},
        {"none", {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(LiveMirror::packAloneItems(c.items, c.widths), c.placed);
    }
}

class LiveCoverAloneTest : public LiveModeFixture {
protected:
    void SetUp() override {
        LiveModeFixture::SetUp();
        addBeacon(true);
        storeAssignments({{"com.example.meetvia", Section::hidden},
                          {"com.example.crateship", Section::hidden},
                          {"com.example.beacon", Section::hidden},
                          {"com.example.tunnelo", Section::alwaysHidden}});
    }

    // Live with a pill and Beacon kept on the bar by a show rule.
    void liveWithBeaconShown() {
        addPill("com.example.parcelo");
        started();
        placeLeftOfChevron({"com.example.meetvia", "com.example.crateship", "com.example.beacon"});
        time.runFor(3s);
        hub->transitions().showRuleChanged({ItemID::status("com.example.beacon", "Beacon")});
        time.runFor(3s);
        ASSERT_TRUE(onBar("com.example.beacon"));
        ASSERT_FALSE(onBar("com.example.meetvia"));
        report(1);
        time.runFor(8s);
        ASSERT_TRUE(live().isActive);
    }
    Rect beacon() const { return *desktop->frameOnMain(keys.at("com.example.beacon")); }
};

TEST_F(LiveCoverAloneTest, TheIconShownOnItsOwnKeepsBesideTheChevronAndIsDrawnFromTheLiveBar) {
    liveWithBeaconShown();
    // Measured at entry: from Beacon to a point left of the chevron as it stood then.
    ASSERT_TRUE(side().aloneRun);
    const auto run = *side().aloneRun;
    EXPECT_TRUE(logged("livemirror: display 1 icons out on their own " + whole(run.lower) + ".." + whole(run.upper) +
                       " — they keep beside the «, the mirrors left of them"))
        << ::testing::PrintToString(liveLines());
    EXPECT_TRUE(loggedPrefix("livemirror: enter — chevron " + whole(run.upper + 1) + ".."));
    ASSERT_EQ(side().aloneItems.size(), 1u);
    EXPECT_EQ(side().aloneItems[0].id, "Beacon");
    EXPECT_EQ(side().aloneItems[0].x, 0);
    EXPECT_EQ(side().aloneItems[0].width, 22);
    // The loop drew it from the live bar once live mode had it.
    EXPECT_TRUE(loggedPrefix("livemirror: display 1 icons out on their own: live mode has them — drawn from the live icons in "));
    EXPECT_FALSE(side().aloneFresh);
    ASSERT_TRUE(side().alone && side().alone->contents());
    EXPECT_EQ(side().alone->name, "icons on their own");
    EXPECT_EQ(side().alone->superlayer(), side().cover->overlays.at(0)->contentLayer);
    EXPECT_FALSE(side().alone->isHidden());
    // It stands at the cover's end, where the chevron's left neighbour is drawn.
    EXPECT_NEAR(side().alone->frame().maxX(), side().coverMaxX - side().cover->overlays.at(0)->frame().minX(), 0.5);
    // The cover's picture shows plain bar where Beacon stood: the layer draws it instead.
    const auto& picture = *side().picture;
    const double scale = picture.image->width / picture.windowFrame.width();
    const int at = static_cast<int>((run.lower + 11 - picture.windowFrame.minX()) * scale);
    const int edge = static_cast<int>((run.lower - picture.windowFrame.minX()) * scale) + 1;
    for (int y = 0; y < picture.image->height; ++y) EXPECT_EQ(picture.image->pixel(at, y), picture.image->pixel(edge, y)) << y;

    // Nothing changed: no redraw for 20 s, and no word of it.
    clearLog();
    const auto drawn = side().aloneDrawnAt;
    time.runFor(15s);
    EXPECT_EQ(side().aloneDrawnAt, drawn);
    EXPECT_FALSE(loggedPrefix("livemirror: display 1 icons out on their own"));
}

// Beacon's application widens its item by 6 pt while live mode runs: the next due redraw reads
// the new width, films the icon from the live bar at its new size and moves the run's left end by
// as much, the right end staying beside the chevron.
TEST_F(LiveCoverAloneTest, AnIconThatWidensIsDrawnAgainAtItsNewWidth) {
    liveWithBeaconShown();
    ASSERT_TRUE(side().aloneRun && side().alone);
    ASSERT_EQ(side().aloneItems.size(), 1u);
    const auto run = *side().aloneRun;
    const auto before = side().alone;
    const double chevron = chevronFrame()->minX();
    const Rect narrow = beacon();
    clearLog();
    desktop->redrawItem(keys.at("com.example.beacon"), 28);
    time.runFor(3s);
    ASSERT_EQ(beacon().width(), 28);
    ASSERT_EQ(beacon().maxX(), narrow.maxX());
    // Not due yet: the layer and measures stay as they were.
    EXPECT_EQ(side().alone, before);
    EXPECT_EQ(side().aloneItems[0].width, 22);

    time.runFor(25s);
    const std::string drawn = "livemirror: display 1 icons out on their own: changed (Beacon | w22 → Beacon | w28) — drawn from the live icons in ";
    EXPECT_EQ(countPrefix(drawn), 1) << ::testing::PrintToString(liveLines());
    std::string said;
    for (const auto& line : liveLines())
        if (line.starts_with(drawn)) said = line;
    EXPECT_TRUE(said.ends_with("ms, " + whole(run.lower - 6) + ".." + whole(run.upper))) << said;
    ASSERT_TRUE(side().aloneRun);
    EXPECT_EQ(side().aloneRun->lower, run.lower - 6);
    EXPECT_EQ(side().aloneRun->upper, run.upper);
    ASSERT_EQ(side().aloneItems.size(), 1u);
    EXPECT_EQ(side().aloneItems[0].x, 0);
    EXPECT_EQ(side().aloneItems[0].width, 28);
    EXPECT_EQ(side().aloneItems[0].said, "Beacon | w28");
    // A new layer as wide as the new run, with the widened icon's ink across its whole width.
    ASSERT_NE(side().alone, before);
    ASSERT_TRUE(side().alone->contents());
    const auto& film = *side().alone->contents();
    const double scale = side().screen.backingScale;
    EXPECT_EQ(film.width, static_cast<int>(std::lround(scale * (run.upper - run.lower + 6))));
    EXPECT_DOUBLE_EQ(side().alone->frame().width(), film.width / scale);
    EXPECT_EQ(chevronFrame()->minX(), chevron);

    // Drawn once: the same width again is no change.
    clearLog();
    time.runFor(25s);
    EXPECT_FALSE(loggedPrefix("livemirror: display 1 icons out on their own")) << ::testing::PrintToString(liveLines());
}

TEST_F(LiveCoverAloneTest, TheMeasureCountsIconsWellInsideTheStretchBeforeTheChevron) {
    liveWithBeaconShown();
    const double h = beacon().minX();
    const double chevron = chevronFrame()->minX();
    struct Case {
        const char* what;
        double from;
        double to;
        std::optional<std::string> said;
    };
    const Case cases[] = {
        {"the icon exactly 40 pt right of the cover's start", h - 40, chevron - 1, std::nullopt},
        {"40.5 pt right of it", h - 40.5, chevron - 1,
         whole(h) + ".." + whole(chevron - 1) + " — they keep beside the «, the mirrors left of them"},
        {"a run of 8 pt before the chevron's limit", h - 100, h + 8, std::nullopt},
        {"a limit right of the chevron: the run ends a point left of it", h - 100, chevron + 10,
         whole(h) + ".." + whole(chevron - 1) + " (the « moved to " + whole(chevron) +
             ") — they keep beside the «, the mirrors left of them"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clearLog();
        time.runTask(live().measureAlone(1, c.from, c.to), 5s);
        EXPECT_EQ(side().aloneRun.has_value(), c.said.has_value());
        if (c.said) EXPECT_TRUE(logged("livemirror: display 1 icons out on their own " + *c.said)) << ::testing::PrintToString(liveLines());
        else EXPECT_FALSE(loggedPrefix("livemirror: display 1 icons out on their own"));
    }
}

TEST_F(LiveCoverAloneTest, ARedrawThatFindsAnIconMissingKeepsTheLayer) {
    liveWithBeaconShown();
    ASSERT_TRUE(side().alone);
    const auto layer = side().alone;
    side().aloneItems.push_back({"Lantern", 30, 20, "Lantern | w20"});
    side().aloneFresh = true;
    clearLog();
    time.runTask(live().drawAloneIcons(1), 5s);
    EXPECT_TRUE(logged("livemirror: display 1 icons out on their own: live mode has them — one isn't on the bar, kept as it is"));
    EXPECT_EQ(side().alone, layer);
    EXPECT_FALSE(side().aloneFresh);
}

// A retake while the redraw's stills are taken measures the icons anew: the redraw, holding reads
// of the list it started with, keeps the layer rather than reading past them.
TEST_F(LiveCoverAloneTest, ARetakeDuringTheRedrawsStillsKeepsTheLayer) {
    liveWithBeaconShown();
    ASSERT_TRUE(side().alone);
    const auto layer = side().alone;
    side().aloneFresh = true;
    clearLog();
    const int stills = desktop->captures().captureCount();
    auto redraw = spawn(RunLoop::main(), [this]() -> Task<void> { co_await live().drawAloneIcons(1); });
    ASSERT_TRUE(time.runUntil([&] { return desktop->captures().captureCount() > stills || redraw.isDone(); }, 5s));
    ASSERT_FALSE(redraw.isDone());
    live().retaking = true;
    side().aloneItems.push_back({"Lantern", 30, 20, "Lantern | w20"});
    ASSERT_TRUE(time.runUntil([&] { return redraw.isDone(); }, 5s));
    live().retaking = false;
    EXPECT_TRUE(logged("livemirror: display 1 icons out on their own: live mode has them — the live icons couldn't be filmed, kept as it is"))
        << ::testing::PrintToString(liveLines());
    EXPECT_EQ(side().alone, layer);
}

// A hand-over keeps the bar's picture for the next start, but while Beacon is out on its own (a show
// rule) the next start takes a new picture rather than reuse it.
TEST_F(LiveCoverAloneTest, AStartWithAnIconOutOnItsOwnTakesANewPictureRatherThanTheKeptOne) {
    liveWithBeaconShown();
    hub->settings.modify([](SettingsStore& s) { s.revealTriggers.hoverEnabled = false; });
    click(700, 10);
    time.runFor(1s);
    ASSERT_FALSE(live().isActive);
    ASSERT_EQ(live().keptPictures.count(1), 1u);
    clearLog();
    click(400, 600);
    time.runFor(6s);
    ASSERT_TRUE(live().isActive) << ::testing::PrintToString(liveLines());
    EXPECT_FALSE(loggedPrefix("livemirror: display 1 picture kept from ")) << ::testing::PrintToString(liveLines());
    EXPECT_TRUE(loggedPrefix("livemirror: display 1 picture ")) << ::testing::PrintToString(liveLines());
    EXPECT_EQ(concealedIconsShowing(), std::vector<std::string>{});
}

} // namespace
} // namespace trelis::test
