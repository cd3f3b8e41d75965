// Pill stills on the simulated desktop through the program's own assembly, on virtual time: the
// first still of a pill once it stands still, kept for the next entry; text changes limited to one
// snapshot per display per 30 s with one trailing look at the window's end; a still held back while
// the pill's card is open and taken once it closes; a failed capture said as such. Beside them, the
// checks that drop a still taken while a pill moved.

#include "app/live/LiveModeFixture.h"

#include "Trelis/live/PillStill.h"
#include "sim/SimCaptures.h"

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

class PillSnapshotTest : public LiveModeFixture {
protected:
    static constexpr const char* bundle = "com.example.parcelo";


    void enterWith(SimPill pill) {
        addPill(bundle, std::move(pill));
        started();
        report(1);
        time.runFor(6s);
        ASSERT_TRUE(live().isActive);
    }

    const LiveMirror::PillMirror* mirror() { return LiveModeFixture::mirror(bundle); }
};

TEST_F(PillSnapshotTest, APillsFirstStillIsTakenOnceItStandsStillAndKeptUnderItsDisplayAndKey) {
    SimPill pill;
    pill.texts.push_back({"Out for delivery", Rect::make(24, 4, 90, 16), 0, std::nullopt});
    pill.images.push_back({"van", Rect::make(6, 5, 14, 14)});
    enterWith(pill);
    time.runFor(3s);
    const auto* m = mirror();
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(m->still);
    EXPECT_FALSE(m->still->isEmpty());
    EXPECT_EQ(m->snapTexts, (std::vector<std::string>{"Out for delivery"}));
    const std::string id = std::to_string(live().sides.at(0).id);
    EXPECT_TRUE(live().kept.contains(id + "|" + bundle));
    EXPECT_TRUE(loggedPrefix("livemirror: snapshot #1 — first (")) << [&] {
        std::string all;
        for (const auto& line : liveLines()) all += line + "\n";
        return all;
    }();
    EXPECT_TRUE(std::ranges::any_of(lines(), [&](const auto& line) {
        return line.starts_with("livemirror: snapshot #1 — ") && line.find("[display " + id + ", ") != std::string::npos &&
               line.ends_with(" window(s) left out, 1 pill(s)]");
    }));
    // A pill that holds still needs no second still for minutes.
    time.runFor(20s);
    EXPECT_EQ(countPrefix("livemirror: snapshot #"), 1);
}

// On a display with a camera housing the bar keeps its items right of the housing: a pill that the
// Hidden icons, out under live mode, would push under it is not on the bar, the housing stays black
// and no mirror's still holds any of that black.
TEST_F(PillSnapshotTest, APillPushedTowardsTheCameraHousingLeavesTheBarAndNoStillHoldsTheHousing) {
    desktop->setCameraHousing(1, Size{288, 24});  // from x=612 to x=900
    started();
    // Started now, the pills stand left of every icon once live mode lets the concealed ones out:
    // Parcelo from 940, Scoreline left of it from 876, reaching under the housing.
    addPill(bundle);
    addPill("com.example.scoreline");
    report(2);
    time.runFor(8s);
    ASSERT_TRUE(live().isActive);
    ASSERT_TRUE(desktop->frameOnMain(keys.at(std::string(bundle) + ".pill")));
    EXPECT_FALSE(desktop->frameOnMain(keys.at("com.example.scoreline.pill")));

    SimCompositor::Request band{.displayID = 1, .area = Rect::make(0, 0, 1512, 24), .scale = 2, .width = 0, .height = 0, .excluded = {}};
    const auto bar = SimCompositor::compose(*desktop, band);
    ASSERT_TRUE(bar);
    const std::array<std::uint8_t, 4> black{0, 0, 0, 255};
    int lit = 0;
    for (int y = 0; y < 30; ++y)  // above the housing's rounded lower corners
        for (int x = 612 * 2; x < 900 * 2; ++x) lit += bar->pixel(x, y) != black;
    EXPECT_EQ(lit, 0);

    int stills = 0;
    for (const auto& m : side().mirrors) {
        if (!m.still) continue;
        ++stills;
        int dark = 0;
        for (int y = 0; y < m.still->height; ++y)
            for (int x = 0; x < m.still->width; ++x) dark += m.still->pixel(x, y) == black;
        EXPECT_EQ(dark, 0) << m.key;
    }
    EXPECT_GE(stills, 1);
    EXPECT_EQ(concealedIconsShowing(), std::vector<std::string>{});
}

TEST_F(PillSnapshotTest, ATickingClockTakesAtMostOneTextSnapshotPerThirtySecondsWithOneTrailingLook) {
    enterWith(timerPill(900));
    time.runFor(5s);
    clearLog();
    time.runFor(61s);
    const int textSnaps = static_cast<int>(std::ranges::count_if(lines(), [](const auto& line) {
        return line.starts_with("livemirror: snapshot #") && line.find(" — text changed (") != std::string::npos;
    }));
    // One per 30 s window, and each window's first skipped change logged once.
    EXPECT_EQ(textSnaps, 2);
    EXPECT_EQ(countPrefix("livemirror: snapshot skipped — rate limit (text "), 2);
    for (const auto& line : lines())
        if (line.starts_with("livemirror: snapshot skipped — rate limit (text ")) {
            EXPECT_TRUE(line.ends_with("s)")) << line;
        }
}

// A new still of a mirror on screen cross-fades from the one it showed in 0.18 s.
TEST_F(PillSnapshotTest, ANewStillCrossFadesFromTheOldOne) {
    enterWith(timerPill(900));
    time.runFor(5s);
    ASSERT_NE(mirror(), nullptr);
    const auto before = mirror()->still;
    ASSERT_TRUE(before);
    ASSERT_TRUE(mirror()->shown);
    for (int step = 0; step < 4000 && mirror()->still == before; ++step) time.runFor(20ms);
    ASSERT_NE(mirror()->still, before);
    const auto& base = *mirror()->base;
    EXPECT_EQ(base.contents(), mirror()->still);
    ASSERT_TRUE(base.hasAnimation("trelisStill"));
    EXPECT_EQ(base.presentation().fadingFrom, before);
    EXPECT_LT(base.presentation().contentsShare, 1);
    time.runFor(200ms);
    EXPECT_FALSE(base.hasAnimation("trelisStill"));
}

TEST_F(PillSnapshotTest, AStillDueWhileTheCardIsOpenIsHeldAndTakenOnceTheCardCloses) {
    enterWith(timerPill(900, std::string(bundle)));
    time.runFor(40s);
    const int before = countPrefix("livemirror: snapshot #");
    ASSERT_GE(before, 1);
    clearLog();
    desktop->accessibilityPress(keys.at(std::string(bundle) + ".pill"));
    ASSERT_EQ(desktop->pills.openCards().size(), 1u);
    time.runFor(40s);
    EXPECT_EQ(countPrefix("livemirror: snapshot #"), 0);
    EXPECT_EQ(countPrefix("livemirror: display " + std::to_string(live().sides.at(0).id) +
                          " snapshot held — a card is open, the pill is not at rest ("),
              1);
    desktop->pills.closeCards();
    time.runFor(3s);
    EXPECT_TRUE(std::ranges::any_of(lines(), [](const auto& line) {
        return line.starts_with("livemirror: snapshot #") && line.find(" — the card closed (") != std::string::npos;
    }));
}

TEST_F(PillSnapshotTest, AFailedCaptureIsSaidAndLeavesTheMirrorWithoutAStill) {
    addPill(bundle);
    started();
    desktop->captures().scriptCaptures(std::deque<SimCaptures::Outcome>(200, SimCaptures::Outcome::error));
    report(1);
    time.runFor(8s);
    ASSERT_TRUE(live().isActive);
    EXPECT_TRUE(loggedPrefix("livemirror: snapshot on display " + std::to_string(live().sides.at(0).id) +
                             " failed — The capture stopped with an error."));
    ASSERT_NE(mirror(), nullptr);
    EXPECT_FALSE(mirror()->still);
}

// A pill whose drawing keeps sliding while Accessibility reads it in place: the pixels of the two
// captures 0.12 s apart differ, so the still waits for the pill to stand still on screen, or is
// taken as it is once the pill has moved for 2.5 s.
struct MovingCase {
    const char* name;
    double restless;  // seconds the pill's drawing slides after the activity is reported
    const char* end;  // the line that ends the wait
};

class PillMovingOnScreenTest : public PillSnapshotTest, public ::testing::WithParamInterface<MovingCase> {};

TEST_P(PillMovingOnScreenTest, ItsStillIsDroppedUntilItStandsStillOrHasMovedForTwoAndAHalfSeconds) {
    const auto& c = GetParam();
    const auto pill = addPill(bundle);
    started();
    desktop->setRestless(pill, desktop->now() + c.restless);
    report(1);
    time.runFor(8s);
    ASSERT_TRUE(live().isActive) << ::testing::PrintToString(liveLines());
    EXPECT_EQ(countPrefix("livemirror: snapshot dropped — the pills are still moving on screen ("), 1)
        << ::testing::PrintToString(liveLines());
    EXPECT_EQ(countPrefix(c.end), 1);
    const long dropped = indexOf("livemirror: snapshot dropped — the pills are still moving on screen (");
    const long ended = indexOf(c.end);
    const long taken = indexOf("livemirror: snapshot #1 — ");
    ASSERT_GE(dropped, 0);
    EXPECT_LT(dropped, ended);
    EXPECT_LT(ended, taken);
    ASSERT_NE(mirror(), nullptr);
    EXPECT_TRUE(mirror()->still);
}

INSTANTIATE_TEST_SUITE_P(Motion, PillMovingOnScreenTest,
                         ::testing::Values(MovingCase{"StandsStill", 3, "livemirror: the pills stood still on screen after "},
                                           MovingCase{"KeepsMoving", 20, "livemirror: the pills kept moving on screen for 2.5 s ("}),
                         [](const auto& info) { return std::string(info.param.name); });

// A pill tree of one text and one logo, its pill at x.
PillTree pillAt(double x, double y = 2, double textX = 30, double logoX = 8) {
    PillTree tree;
    tree.frame = Rect::make(x, y, 80, 20);
    tree.nodes.push_back({{}, "AXStaticText", "", "9:41", Rect::make(x + textX, y + 3, 30, 14), true});
    tree.nodes.push_back({{}, "AXImage", "logo", "", Rect::make(x + logoX, y + 3, 14, 14), true});
    return tree;
}

TEST(PillStillCheck, APillThatMovedDuringTheCaptureDropsItWithItsReason) {
    const PillTree before = pillAt(100);
    struct Case {
        const char* what;
        PillTree after;
        std::optional<std::string> reason;
    };
    const Case cases[] = {
        {"held still", pillAt(100), std::nullopt},
        {"slid 1.2 pt", pillAt(101.2), "its texts or logos slid"},
        {"slid 2 pt", pillAt(102), "moved 100 → 102"},
        {"slid 1.2 pt down", pillAt(100, 3.2), std::nullopt},
        {"its text slid inside", pillAt(100, 2, 31.5), "its texts or logos slid"},
    };
    for (const auto& c : cases) EXPECT_EQ(PillStill::movedDuringCapture(before, c.after), c.reason) << c.what;
    // Its logo moved inside the pill: its looks changed.
    EXPECT_TRUE(PillStill::movedDuringCapture(before, pillAt(100, 2, 30, 12)).has_value());
}

TEST(PillStillCheck, TheStillIsThePillsCapsuleWithItsTextPaintedOver) {
    // A capture of a grey bar at 2x with a blue pill whose text is white.
    const double scale = 2;
    const PillTree tree = pillAt(100);
    const Rect capture = PillStill::captureRect({tree.visualFrame(tree.frame)});
    Bitmap picture = Bitmap::clear(static_cast<int>(capture.width() * scale), static_cast<int>(capture.height() * scale));
    auto paint = [&](const Rect& frame, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
        const Rect px = PillStill::toPixels(frame, capture.origin, scale);
        for (int y = static_cast<int>(px.minY()); y < static_cast<int>(px.maxY()); ++y)
            for (int x = static_cast<int>(px.minX()); x < static_cast<int>(px.maxX()); ++x) {
                auto* p = &picture.bytes[static_cast<std::size_t>(y) * picture.bytesPerRow() + static_cast<std::size_t>(x) * 4];
                p[0] = b, p[1] = g, p[2] = r, p[3] = 255;
            }
    };
    paint(capture, 90, 90, 90);
    paint(tree.frame, 200, 60, 20);
    paint(tree.nodes[0].frame, 255, 255, 255);
    auto still = PillStill::cut(picture, capture, scale, tree);
    ASSERT_TRUE(still);
    EXPECT_EQ(still->width, 160);
    EXPECT_EQ(still->height, 40);
    // The text's middle now shows the pill's blue; the capsule's corner is clear.
    EXPECT_EQ(still->pixel(90, 20), (std::array<std::uint8_t, 4>{200, 60, 20, 255}));
    EXPECT_EQ(still->pixel(0, 0)[3], 0);
    EXPECT_EQ(still->pixel(80, 20), (std::array<std::uint8_t, 4>{200, 60, 20, 255}));
}

} // namespace
} // namespace trelis::test
