// The re-measure pass of a running live mode on the simulated desktop: the chevron followed once it
// moved more than half a point, the cover's end moved in place while the picture reaches, the
// pictures retaken once it moved past them, a display that shows all walked and its cover ended at
// its Hidden icons; the cover windows kept alive an hour ahead, one summary line per display at
// most every 10 s; and the rule of where a cover may start.

#include "app/live/LiveModeFixture.h"

#include "Trelis/live/LiveMirrorText.h"
#include "Trelis/transitions/TransitionCoordinator.h"

#include <functional>

namespace trelis::test {
namespace {

using namespace std::chrono_literals;
using livetext::whole;

class LiveRemeasureTest : public LiveModeFixture {};

TEST_F(LiveRemeasureTest, TheChevronIsFollowedOnlyWhenItMovedMoreThanHalfAPoint) {
    struct Case {
        const char* name;
        double dx;
        double dy;
        bool followed;
    };
    const Case cases[] = {
        {"half a point across and down", 0.5, 0.5, false},
        {"0.6 pt across", 0.6, 0, true},
        {"0.6 pt down", 0, 0.6, true},
    };
    liveWithPill();
    ASSERT_TRUE(live().isActive);
    ASSERT_TRUE(live().lastChevron);
    const Rect real = *live().lastChevron;  // the chevron's window on screen, as the entry saw it
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearLog();
        // The chevron as the last pass saw it, this far off where it stands now.
        const Rect seen = Rect::make(real.minX() + c.dx, real.minY() + c.dy, real.width(), real.height());
        live().lastChevron = seen;
        time.runFor(600ms);
        EXPECT_EQ(loggedPrefix("livemirror: re-measure — chevron " + whole(seen.minX()) + " → " + whole(real.minX())),
                  c.followed);
        EXPECT_EQ(*live().lastChevron, c.followed ? real : seen);
        // The cover still ends left of the chevron.
        ASSERT_TRUE(side().cover);
        EXPECT_LT(side().coverMaxX, real.minX());
    }
    live().lastChevron = real;
}

// An application right of the « redraws its icon wider: the « moves left; then four applications
// right of it quit: it moves right, past the end of the picture.
TEST_F(LiveRemeasureTest, TheChevronMovingLeftEndsTheCoverInPlaceAndPastThePictureRetakesIt) {
    struct Case {
        const char* name;
        std::function<void()> change;
        bool retaken;
    };
    const Case cases[] = {
        {"18 pt left, within the picture", [this] { desktop->redrawItem(keys.at("com.example.boxwell"), 40); }, false},
        {"right, past the picture's end",
         [this] {
             for (const char* bundle : {"com.example.boxwell", "com.example.lockhaven", "com.example.tunewisp",
                                        "com.example.skyglass"})
                 desktop->removeItem(keys.at(bundle));
         },
         true},
    };
    liveWithPill();
    ASSERT_TRUE(live().isActive);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Rect before = *chevronFrame();
        clearLog();
        c.change();
        time.runFor(6s);
        const Rect after = *chevronFrame();
        ASSERT_NE(after.minX(), before.minX());
        EXPECT_TRUE(logged("livemirror: re-measure — chevron " + whole(before.minX()) + " → " + whole(after.minX())))
            << ::testing::PrintToString(liveLines());
        EXPECT_EQ(logged("livemirror: cover retake — the « moved past the picture"), c.retaken);
        EXPECT_EQ(loggedPrefix("livemirror: retake — bar bare at "), c.retaken);
        // Either way the cover ends just left of the « where it now stands, over no concealed icon.
        EXPECT_TRUE(live().isActive);
        ASSERT_TRUE(side().cover);
        EXPECT_NEAR(side().coverMaxX, after.minX() - 1, 0.5);
        EXPECT_EQ(concealedIconsShowing(), std::vector<std::string>{});
    }
}

// A hand-over that no reveal takes leaves the pictures it kept while live mode carries on. The
// icons right of the « shrink, pushing it past the cover's picture, and grow back while the retake
// that follows waits: the bar stands as it did when the pictures were kept, yet the retake
// photographs it anew, since a retake is there because the bar or what lies behind it changed.
TEST_F(LiveRemeasureTest, ARetakeTakesANewPictureEvenWhereAHandOverNoRevealTookKeptOne) {
    liveWithPill();
    ASSERT_TRUE(live().isActive);
    ASSERT_TRUE(side().picture);
    const auto entryPicture = side().pictureAt;
    // The hand-over alone: the normal reveal that would take the bar never comes.
    EXPECT_FALSE(live().revealAsked(RevealReason::hotkey, {Section::hidden}, LiveMirror::Replay::reveal));
    time.runFor(4s);
    ASSERT_TRUE(logged("livemirror: no reveal came for the hand-over in 3s — live mode carries on"));
    ASSERT_TRUE(live().isActive);
    ASSERT_EQ(live().keptPictures.count(1), 1u);

    clearLog();
    std::vector<std::pair<SimItemKey, double>> widths;
    for (const char* bundle : {"com.example.boxwell", "com.example.lockhaven", "com.example.tunewisp", "com.example.skyglass"}) {
        const SimItemKey key = keys.at(bundle);
        const auto frame = desktop->frameOnMain(key);
        ASSERT_TRUE(frame) << bundle;
        widths.emplace_back(key, frame->width());
        desktop->redrawItem(key, 1);
    }
    ASSERT_TRUE(runUntil([this] { return logged("livemirror: cover retake — the « moved past the picture"); }))
        << ::testing::PrintToString(liveLines());
    for (const auto& [key, width] : widths) desktop->redrawItem(key, width);
    time.runFor(6s);
    EXPECT_FALSE(loggedPrefix("livemirror: display 1 picture kept from")) << ::testing::PrintToString(liveLines());
    EXPECT_TRUE(loggedPrefix("livemirror: retake — bar bare at ")) << ::testing::PrintToString(liveLines());
    EXPECT_TRUE(live().isActive);
    ASSERT_TRUE(side().picture);
    EXPECT_GT(side().pictureAt, entryPicture) << "the cover shows a new picture";
    EXPECT_EQ(concealedIconsShowing(), std::vector<std::string>{});
}

// On a display that shows all its icons the cover ends at the Hidden icons, not at the «: when the
// « moves, that display is walked again and its cover follows the icons it hides no more.
TEST_F(LiveRemeasureTest, WhenTheChevronMovesADisplayThatShowsAllIsWalkedAndItsCoverEndsAtItsHiddenIcons) {
    liveWithASecondDisplayShowingAll();
    auto& showing = live().sides.at(1);
    ASSERT_TRUE(showing.showsAll && showing.runEdge);
    const double edge = *showing.runEdge;
    const int walks = showing.walks;
    clearLog();
    desktop->redrawItem(keys.at("com.example.boxwell"), 40);
    time.runFor(3s);
    ASSERT_TRUE(loggedPrefix("livemirror: re-measure — chevron "));
    EXPECT_FALSE(loggedPrefix("livemirror: cover retake"));
    ASSERT_EQ(live().sides.size(), 2u);
    const auto& walked = live().sides[1];
    EXPECT_GT(walked.walks, walks);
    ASSERT_TRUE(walked.runEdge);
    EXPECT_NEAR(*walked.runEdge, edge - 18, 0.5);
    EXPECT_NEAR(walked.coverMaxX, *walked.runEdge - 1, 0.5);
    EXPECT_EQ(concealedIconsShowing(), std::vector<std::string>{});
}

TEST_F(LiveRemeasureTest, CoverWindowsAreKeptAliveAnHourAheadAndLongerOnesLeftAlone) {
    liveWithPill();
    ASSERT_TRUE(live().isActive);
    ASSERT_TRUE(side().cover);
    auto& overlay = *side().cover->overlays.at(0);
    overlay.safetyEnd = MonotonicClock::now() + 10s;
    time.runFor(300ms);
    EXPECT_GE(overlay.safetyEnd, MonotonicClock::now() + 3599s);
    const auto later = MonotonicClock::now() + 2h;
    overlay.safetyEnd = later;
    time.runFor(300ms);
    EXPECT_EQ(overlay.safetyEnd, later);
}

TEST_F(LiveRemeasureTest, OneSummaryLinePerDisplayAtMostEveryTenSeconds) {
    liveWithPill();
    ASSERT_TRUE(live().isActive);
    clearLog();
    time.runFor(25s);
    int summaries = 0;
    for (const auto& line : lines())
        if (line.starts_with("livemirror: display 1 ") && line.find("s — snapshots ") != std::string::npos) {
            ++summaries;
            EXPECT_NE(line.find(", pills [\"com.example.parcelo ["), std::string::npos) << line;
        }
    EXPECT_EQ(summaries, 2);
}

// The re-measure that ends a cover retake reads each pill's tree afresh, also the tree of a mirror
// the cover had no room for, which the retake keeps as it is. The user switches Spaces, the covers
// are taken again, and meanwhile that pill gains a text inside its frame: the full read sees its new
// make-up (it is moving, to be drawn once it stands still) before live mode is live again; a quick
// look at the texts it knew would have found the pill unchanged.
TEST_F(LiveRemeasureTest, APillWithoutRoomThatChangesWhileARetakeSettlesIsReadWholeBeforeLiveModeIsLiveAgain) {
    desktop->setCameraHousing(1, Size{200, 24});  // the covers start right of it, at 858: room for one mirror
    // The pills come back quickly after the assertion goes, before a second look could miss them.
    desktop->framework.revealDelay = 0.02;
    addPill("com.example.parcelo");
    SimPill first;
    first.texts.push_back({"Soon", Rect::make(6, 4, 30, 16), 0, std::nullopt});
    const SimItemKey pill = addPill("com.example.scoreline", first);
    started();
    report(2);
    time.runFor(6s);
    ASSERT_TRUE(live().isActive);
    ASSERT_TRUE(loggedPrefix("livemirror: display 1 no room for every mirror (76pt) — dropped [com.example.scoreline]"))
        << ::testing::PrintToString(liveLines());
    clearLog();

    desktop->changeSpace();
    ASSERT_TRUE(runUntil([this] { return indexOf("livemirror: cover retake — the Space changed") >= 0; }));
    SimPill grown = first;
    grown.texts.push_back({"7", Rect::make(44, 4, 12, 16), 0, std::nullopt});
    desktop->pills.set(pill, grown);
    ASSERT_TRUE(runUntil([this] { return indexOf("livemirror: live at ") >= 0; }));
    const long moving = indexOf("livemirror: display 1 \"com.example.scoreline\" is moving — drawn once it stands still");
    EXPECT_GT(moving, indexOf("livemirror: settled at ")) << ::testing::PrintToString(liveLines());
    EXPECT_LT(moving, indexOf("livemirror: live at "));
    EXPECT_EQ(concealedIconsShowing(), std::vector<std::string>{});
}

// Where a cover may start, for its end: 360 pt left of the room the concealed icons may need (44 pt
// each) or of the strip the coordinator last held concealed, whichever lies further left; never
// over the front application's menus (or the left 30 % of the screen when none show), nor left of
// the bar's stretch right of a camera housing.
TEST_F(LiveRemeasureTest, TheCoverStartRuleReachesLeftOfTheConcealedIconsButNeverOverTheMenusOrTheHousing) {
    struct Case {
        const char* name;
        bool second;                 // on the second display, 1512 pt right of the first
        double end;                  // on the side's display
        double menusRight;           // 0: none shown
        std::optional<double> strip; // the coordinator's last concealed strip's minX, on the first display
        std::optional<double> widest;
        std::optional<double> housing;  // the minX of the stretch right of a camera housing
        double start;
    };
    const Case cases[] = {
        {"three concealed icons", false, 1400, 0, std::nullopt, std::nullopt, std::nullopt, 1400 - 132 - 360},
        {"no menus: not left of 30 % of the screen", false, 700, 0, std::nullopt, std::nullopt, std::nullopt, 0.3 * 1512},
        {"4 pt clear of the menus", false, 1400, 1000, std::nullopt, std::nullopt, std::nullopt, 1004},
        {"a strip held further left", false, 1400, 0, 900, std::nullopt, std::nullopt, 540},
        {"the widest strip further left still", false, 1400, 0, 900, 850, std::nullopt, 490},
        {"a strip right of the icons' room changes nothing", false, 1400, 0, 1300, std::nullopt, std::nullopt, 908},
        {"beside the camera housing", false, 1400, 0, 900, std::nullopt, 956, 958},
        {"the strip placed on the second display", true, 2900, 0, 900, std::nullopt, std::nullopt, 1512 + 540},
        {"30 % of the second screen", true, 2000, 0, std::nullopt, std::nullopt, std::nullopt, 1512 + 0.3 * 1512},
    };
    desktop->addDisplay({2, Rect::make(1512, 0, 1512, 982), 24, 2});
    started();
    ASSERT_TRUE(hub->snapshot.get());
    ASSERT_EQ(hub->snapshot.get()->concealed.size(), 3u);
    auto& coordinator = hub->transitions();
    ASSERT_FALSE(coordinator.anchor.anchored);
    const auto screens = hub->environment().desktop.displays->screens();
    ASSERT_EQ(screens.size(), 2u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Screen screen = screens.at(c.second ? 1 : 0);
        screen.auxiliaryTopRightArea =
            c.housing ? std::optional<Rect>(Rect::make(*c.housing, 982 - 24, screen.frame.maxX() - *c.housing, 24)) : std::nullopt;
        LiveMirror::Side side(c.second ? 2 : 1, screen, ShareableDisplay{c.second ? 2u : 1u, screen.frame});
        side.menusRight = c.menusRight;
        coordinator.revealCover.lastConcealedStripRect =
            c.strip ? std::optional<Rect>(Rect::make(*c.strip, 0, 200, 24)) : std::nullopt;
        coordinator.stripMeasure.widestStripMinX = c.widest;
        EXPECT_NEAR(live().coverStartX(side, c.end), c.start, 1e-9);
    }
}

} // namespace
} // namespace trelis::test
