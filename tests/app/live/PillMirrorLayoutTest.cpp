// The pill mirrors on the cover: the spacing and drop order as arithmetic, and on the simulated
// desktop through the program's own assembly the mirror drawn on the cover where its pill stands,
// mirrors dropped and placed again as the room changes, and each reveal animation's fades.

#include "app/live/LiveModeFixture.h"

#include "Trelis/live/MirrorLayout.h"

#include <algorithm>
#include <climits>

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

TEST(MirrorLayoutArithmetic, SpacingIsTheUpperMedianOfTheSystemsGapsBetweenItsPills) {
    struct Case {
        std::vector<double> gaps;  // between neighbours, left to right
        double spacing;
    };
    for (const Case& c : {Case{{8, 8}, 8}, Case{{6, 10}, 10}, Case{{0, -3, 60, 75}, 8}, Case{{4, 12, 7}, 7}, Case{{}, 8},
                          Case{{59.5, 0.5}, 59.5}}) {
        std::vector<Rect> visuals;
        double x = 100;
        visuals.push_back(Rect::make(x, 2, 40, 20));
        for (double gap : c.gaps) {
            x += 40 + gap;
            visuals.push_back(Rect::make(x, 2, 40, 20));
        }
        EXPECT_EQ(MirrorLayout::spacing(visuals), c.spacing) << ::testing::PrintToString(c.gaps);
    }
}

TEST(MirrorLayoutArithmetic, TheOldestMirrorsGoFirstAndOneAlwaysStays) {
    const auto t = WallClock::now();
    const auto later = t + 1s;
    struct Case {
        std::vector<double> widths;
        std::vector<WallClock::time_point> made;
        double room;
        std::vector<bool> kept;
    };
    for (const Case& c : {
             Case{{50, 50}, {t, later}, 108, {true, true}},    // 50 + 8 + 50 fits exactly
             Case{{50, 50}, {t, later}, 107, {false, true}},   // the one made first goes
             Case{{50, 50}, {later, t}, 107, {true, false}},
             Case{{50, 50}, {t, t}, 107, {false, true}},       // equally old: the left one goes
             Case{{200}, {t}, 40, {true}},                     // one too wide still stays
             Case{{30, 30, 30}, {later, t, later}, 70, {true, false, true}},
             Case{{30, 30, 30}, {later, t, later}, 60, {false, false, true}},
         }) {
        EXPECT_EQ(MirrorLayout::keep(c.widths, c.made, 8, c.room), c.kept) << c.room;
    }
}

class PillMirrorLayoutTest : public LiveModeFixture {
protected:
    SimPill textPill(const std::string& text) {
        SimPill pill;
        pill.texts.push_back({text, Rect::make(8, 4, 48, 16), 0, std::nullopt});
        return pill;
    }

    void enterWith(const std::vector<std::string>& bundles) {
        for (const auto& bundle : bundles) addPill(bundle, textPill("Ready"));
        started();
        report(static_cast<int>(bundles.size()));
        time.runFor(8s);
        ASSERT_TRUE(live().isActive);
        ASSERT_FALSE(live().sides.empty());
    }

    std::shared_ptr<Layer> coverLayer() { return side().cover->overlays.front()->contentLayer; }

    std::vector<std::string> placedKeys() {
        std::vector<std::string> out;
        for (const auto& m : side().mirrors)
            if (!m.dropped && m.global) out.push_back(m.key);
        return out;
    }
};

TEST_F(PillMirrorLayoutTest, APillsMirrorStandsOnTheCoverWithItsStillAndTextWhereThePillIs) {
    enterWith({"com.example.parcelo"});
    const LiveMirror::PillMirror* m = mirror("com.example.parcelo");
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(m->still && m->visual && m->global);
    // On the cover's first overlay, shown, the still as its base picture and one text layer over it.
    EXPECT_EQ(m->container->superlayer(), coverLayer());
    EXPECT_TRUE(m->shown);
    EXPECT_FALSE(m->container->isHidden());
    EXPECT_EQ(m->base->contents(), m->still);
    EXPECT_EQ(m->base->frame(), m->container->bounds());
    ASSERT_EQ(m->textLayers.size(), 1u);
    EXPECT_TRUE(m->textLayers[0]->contents());
    EXPECT_EQ(m->texts, std::vector<std::string>{"Ready"});
    // As wide and high as the pill, inside the cover, its layer where its screen frame says.
    EXPECT_EQ(m->global->width(), m->visual->width());
    EXPECT_GE(m->global->minX(), side().coverMinX + 4);
    EXPECT_LE(m->global->maxX(), side().coverMaxX);
    const Rect reference = side().cover->overlays.front()->frame();
    EXPECT_EQ(m->container->frame().minX(), m->global->minX() - reference.minX());
    EXPECT_TRUE(loggedPrefix("livemirror: display " + std::to_string(side().id) + " mirrors [com.example.parcelo "));

    // A new appearance retakes the cover: the mirror moves onto the new one.
    const auto before = coverLayer();
    desktop->changeAppearance();
    time.runFor(3s);
    ASSERT_TRUE(side().cover);
    ASSERT_NE(coverLayer(), before);
    m = mirror("com.example.parcelo");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->container->superlayer(), coverLayer());
    EXPECT_FALSE(m->container->isHidden());
}

// The laptop's taller bar, where the pills stand in the bar's middle.
class PillMirrorTallBarTest : public PillMirrorLayoutTest {
protected:
    PillMirrorTallBarTest() {
        desktop->removeDisplay(1);
        desktop->addDisplay({1, Rect::make(0, 0, 1512, 982), barHeight, 2});
    }
    static constexpr double barHeight = 37;

    // The box, in points, of the white ink of a still of the bar between global x `from` and `to`;
    // none without ink.
    static std::optional<Rect> whiteInk(const Bitmap& still, double from, double to) {
        int left = INT_MAX, right = -1, top = INT_MAX, bottom = -1;
        for (int y = 0; y < still.height; ++y)
            for (int x = static_cast<int>(from * 2); x < static_cast<int>(to * 2); ++x) {
                const auto p = still.pixel(x, y);
                if (p[0] < 235 || p[1] < 235 || p[2] < 235) continue;
                left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
            }
        if (right < 0) return std::nullopt;
        return Rect::make(left / 2.0, top / 2.0, (right + 1 - left) / 2.0, (bottom + 1 - top) / 2.0);
    }
};

TEST_F(PillMirrorTallBarTest, OnATallBarThePillsMirrorIsADarkCapsuleWithItsWhiteTextWholeInItsMiddle) {
    const auto pill = addPill("com.example.parcelo");
    started();
    report(1);
    time.runFor(8s);
    ASSERT_TRUE(live().isActive);
    EXPECT_EQ(concealedIconsShowing(), std::vector<std::string>{});
    const auto* m = mirror("com.example.parcelo");
    ASSERT_TRUE(m && m->global && m->shown);
    std::set<WindowNumber> own;
    for (const auto& layer : desktop->windowServer().stack())
        if (layer.state.ownerPID == desktop->ownPID()) own.insert(layer.state.number);
    const Rect band = Rect::make(0, 0, 1512, barHeight);
    const auto covered = SimCompositor::compose(*desktop, {.displayID = 1, .area = band, .scale = 2, .width = 0, .height = 0, .excluded = {}});
    const auto bare = SimCompositor::compose(*desktop, {.displayID = 1, .area = band, .scale = 2, .width = 0, .height = 0, .excluded = own});
    ASSERT_TRUE(covered && bare);
    const auto pillFrame = desktop->frameOnMain(pill);
    ASSERT_TRUE(pillFrame);
    const auto pillInk = whiteInk(*bare, pillFrame->minX(), pillFrame->maxX());
    const auto mirrorInk = whiteInk(*covered, m->global->minX(), m->global->maxX());
    ASSERT_TRUE(pillInk && mirrorInk);
    // The mirror's text in the capsule's middle, as the pill's is, none of it above or below the
    // capsule or past its ends, and as wide as the pill's own: whole.
    EXPECT_NEAR(mirrorInk->midY(), barHeight / 2, 1.5);
    EXPECT_NEAR(mirrorInk->midY(), pillInk->midY(), 1.5);
    EXPECT_GE(mirrorInk->minY(), 4);
    EXPECT_LE(mirrorInk->maxY(), barHeight - 4);
    EXPECT_GE(mirrorInk->minX(), m->global->minX() + 2);
    EXPECT_LE(mirrorInk->maxX(), m->global->maxX() - 2);
    EXPECT_NEAR(mirrorInk->width(), pillInk->width(), 4);
    // Dark around the text, above and below it, as the capsule is.
    for (const double y : {mirrorInk->minY() - 2, mirrorInk->maxY() + 2}) {
        const auto p = covered->pixel(static_cast<int>(m->global->midX() * 2), static_cast<int>(y * 2));
        EXPECT_LT(p[1], 80) << "at y " << y;
    }
}

// A re-measure that reads the same text in the same place keeps the picture its text layer has; one
// that reads a new text draws it as another mirror showing that text draws it.
TEST_F(PillMirrorLayoutTest, AMirrorsTextIsDrawnAgainOnlyWhenItsPillsTextChangesAndThenAsAnyMirrorDrawsIt) {
    enterWith({"com.example.parcelo", "com.example.flightly"});
    const auto pillKey = [&](const std::string& bundle) { return keys.at(bundle + ".pill"); };
    const auto textPicture = [&](const std::string& key) -> std::shared_ptr<const Bitmap> {
        const auto* m = mirror(key);
        if (!m || m->textLayers.size() != 1) return nullptr;
        return m->textLayers[0]->contents();
    };
    const auto sameAs = [&](const std::string& key, const std::string& other) {
        const auto* m = mirror(key);
        const auto* o = mirror(other);
        ASSERT_TRUE(m && o);
        EXPECT_EQ(m->texts, o->texts);
        ASSERT_EQ(m->textLayers.size(), 1u);
        ASSERT_EQ(o->textLayers.size(), 1u);
        EXPECT_EQ(m->textLayers[0]->frame(), o->textLayers[0]->frame());
        const auto mine = textPicture(key);
        const auto theirs = textPicture(other);
        ASSERT_TRUE(mine && theirs);
        EXPECT_TRUE(*mine == *theirs) << key << " drawn unlike " << other;
    };

    // Flightly's pill says something else: its mirror draws it.
    desktop->pills.set(pillKey("com.example.flightly"), textPill("Gone"));
    time.runFor(5s);
    EXPECT_EQ(mirror("com.example.flightly")->texts, std::vector<std::string>{"Gone"});
    const auto drawn = textPicture("com.example.flightly");
    ASSERT_TRUE(drawn);
    // Re-measures that read nothing new draw nothing.
    time.runFor(5s);
    EXPECT_EQ(textPicture("com.example.flightly"), drawn);

    // Parcelo's pill comes to say the same: its mirror's text is drawn as Flightly's was.
    desktop->pills.set(pillKey("com.example.parcelo"), textPill("Gone"));
    time.runFor(5s);
    sameAs("com.example.parcelo", "com.example.flightly");

    // Both come to say something longer: both drawn again, alike.
    for (const auto* bundle : {"com.example.parcelo", "com.example.flightly"})
        desktop->pills.set(pillKey(bundle), textPill("Gone by noon"));
    time.runFor(5s);
    EXPECT_NE(textPicture("com.example.flightly"), drawn);
    sameAs("com.example.parcelo", "com.example.flightly");
}

TEST_F(PillMirrorLayoutTest, WhenTheRoomShrinksTheOlderMirrorGoesAndComesBackWhenItGrows) {
    enterWith({"com.example.parcelo", "com.example.flightly"});
    ASSERT_EQ(placedKeys().size(), 2u);
    auto& s = side();
    const double wideStart = s.coverMinX;
    // The mirror made first is the one dropped.
    auto* older = &s.mirrors[0];
    for (auto& m : s.mirrors)
        if (m.firstSeen < older->firstSeen) older = &m;
    const std::string olderKey = older->key;
    const std::string newerKey = olderKey == "com.example.parcelo" ? "com.example.flightly" : "com.example.parcelo";

    clearLog();
    double right = 0;
    for (const auto& m : s.mirrors) right = std::max(right, m.global->maxX());
    s.coverMinX = right - 4 - 64 - 30;  // room for one mirror only
    live().layOutMirrors(s);
    EXPECT_EQ(placedKeys(), std::vector<std::string>{newerKey});
    EXPECT_TRUE(loggedPrefix("livemirror: display " + std::to_string(s.id) + " no room for every mirror ("));
    EXPECT_TRUE(loggedPrefix("livemirror: display " + std::to_string(s.id) + " no room for every mirror (") &&
                std::ranges::any_of(lines(), [&](const std::string& line) {
                    return line.ends_with("— dropped [" + olderKey + "], kept [" + newerKey + "]");
                }));
    EXPECT_FALSE(mirror(olderKey)->shown);
    // Nothing changed: nothing is logged again.
    clearLog();
    live().layOutMirrors(s);
    EXPECT_TRUE(liveLines().empty());

    // The room grows back: both are placed, the dropped one fades back in, the placed note changes.
    s.coverMinX = wideStart;
    live().layOutMirrors(s);
    EXPECT_EQ(placedKeys().size(), 2u);
    EXPECT_TRUE(mirror(olderKey)->shown);
    EXPECT_TRUE(loggedPrefix("livemirror: display " + std::to_string(s.id) + " mirrors ["));
}

TEST_F(PillMirrorLayoutTest, EachRevealAnimationFadesTheMirrorsItsOwnWayAndAFadeInPicksUpAFadeOut) {
    enterWith({"com.example.parcelo"});
    // A mirror the layout leaves alone (its pill not back yet, nowhere to place it), faded by hand.
    LiveMirror::PillMirror spare;
    spare.key = spare.name = "com.example.elsewhere";
    spare.provisional = true;
    side().mirrors.push_back(spare);
    auto held = [&]() -> LiveMirror::PillMirror& { return *mirror("com.example.elsewhere"); };
    const auto container = spare.container;
    live().fadeMirror(held(), true);
    time.runFor(500ms);
    struct Case {
        RevealAnimation animation;
        std::vector<std::string> outKeys;  // the animations a fade-out adds
        double outSeconds;
        std::vector<std::string> inKeys;
    };
    for (const Case& c : {Case{RevealAnimation::instant, {}, 0, {}},
                          Case{RevealAnimation::fade, {"trelisOutFade"}, 0.34, {"trelisInFade"}},
                          Case{RevealAnimation::smooth, {"trelisOut", "trelisOutFade"}, 0.24, {"trelisIn", "trelisInFade"}}}) {
        hub->settings.modify([&](SettingsStore& s) { s.revealAnimation = c.animation; });
        ASSERT_TRUE(held().shown);
        live().fadeMirror(held(), false);
        auto keys = container->animationKeys();
        std::ranges::sort(keys);
        EXPECT_EQ(keys, c.outKeys) << static_cast<int>(c.animation);
        EXPECT_EQ(container->isHidden(), c.outKeys.empty());
        time.runFor(std::chrono::milliseconds(static_cast<int>(c.outSeconds * 1000) + 50));
        // Over: hidden at full opacity and in place, ready for the next fade-in.
        EXPECT_TRUE(container->isHidden());
        EXPECT_EQ(container->opacity(), 1);
        EXPECT_EQ(container->translationX(), 0);
        live().fadeMirror(held(), true);
        keys = container->animationKeys();
        std::ranges::sort(keys);
        EXPECT_EQ(keys, c.inKeys) << static_cast<int>(c.animation);
        EXPECT_FALSE(container->isHidden());
        // Fading in what is shown changes nothing.
        live().fadeMirror(held(), true);
        time.runFor(500ms);
        EXPECT_TRUE(container->animationKeys().empty());
    }

    // Halfway through a fade-out, a fade-in starts from the opacity on screen, not from nothing.
    hub->settings.modify([](SettingsStore& s) { s.revealAnimation = RevealAnimation::fade; });
    live().fadeMirror(held(), false);
    time.runFor(170ms);
    const double halfway = container->presentation().opacity;
    ASSERT_GT(halfway, 0.05);
    ASSERT_LT(halfway, 0.95);
    live().fadeMirror(held(), true);
    const auto in = container->animation("trelisInFade");
    ASSERT_TRUE(in);
    EXPECT_NEAR(in->values.front(), halfway, 1e-9);
    EXPECT_FALSE(container->hasAnimation("trelisOutFade"));
    // Its fade-out's end finds it shown again and leaves it be.
    time.runFor(500ms);
    EXPECT_FALSE(container->isHidden());
}

// A Live Activity starts while the program runs, its pill put on the bar beside the «: the agent
// keeps it out of the concealed bar, so the cover's picture holds no capsule of its own and
// nothing of it shows beside its mirror.
TEST_F(PillMirrorTallBarTest, APillThatStartsWhileTheBarIsConcealedShowsOnlyAsItsMirror) {
    started();
    const auto pill = addPill("com.example.parcelo");
    time.runFor(2s);
    EXPECT_FALSE(desktop->isOnBar(pill));  // the concealing assertion holds
    report(1);
    time.runFor(8s);
    ASSERT_TRUE(live().isActive);
    EXPECT_TRUE(desktop->isOnBar(pill));
    EXPECT_EQ(concealedIconsShowing(), std::vector<std::string>{});
    const auto* m = mirror("com.example.parcelo");
    ASSERT_TRUE(m && m->global && m->shown);
    const Rect band = Rect::make(0, 0, 1512, barHeight);
    const auto covered = SimCompositor::compose(*desktop, {.displayID = 1, .area = band, .scale = 2, .width = 0, .height = 0, .excluded = {}});
    ASSERT_TRUE(covered);
    // Between the mirror's capsule and the cover's end: the bar, no dark ink of a capsule.
    int dark = 0;
    for (int x = static_cast<int>(m->global->maxX() * 2) + 1; x < static_cast<int>(side().coverMaxX * 2); ++x)
        for (int y = 0; y < covered->height; ++y)
            if (covered->pixel(x, y)[1] < 80) ++dark;
    EXPECT_EQ(dark, 0);
}

} // namespace
} // namespace trelis::test
