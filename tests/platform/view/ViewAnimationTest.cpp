// Animations, transitions and view-bound tasks of a window on the simulated desktop, played on
// virtual time.

#include "platform/view/ViewAnimator.h"
#include "platform/view/ViewHost.h"
#include "platform/view/ViewLayout.h"
#include "support/ViewWindowTest.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace trelis {
namespace {

using namespace std::chrono_literals;

// The first placed view (depth first) that `match` accepts.
const PlacedView* findPlaced(const PlacedView& view, const std::function<bool(const PlacedView&)>& match) {
    if (match(view)) return &view;
    for (const auto& child : view.children)
        if (const PlacedView* found = findPlaced(child, match)) return found;
    return nullptr;
}

const PlacedView* textView(const PlacedView& root, const std::string& text) {
    return findPlaced(root, [&](const PlacedView& view) {
        const auto* node = std::get_if<ViewNode::Text>(&view.source.content().node);
        return node && node->text == text;
    });
}

// The opacity a view is drawn with: its own times its containers'.
double drawnOpacity(const PlacedView& root, const std::string& text) {
    const std::function<std::optional<double>(const PlacedView&, double)> walk =
        [&](const PlacedView& view, double above) -> std::optional<double> {
        const double here = above * view.opacity;
        if (const auto* node = std::get_if<ViewNode::Text>(&view.source.content().node); node && node->text == text) return here;
        for (const auto& child : view.children)
            if (auto found = walk(child, here)) return found;
        return std::nullopt;
    };
    return walk(root, 1).value_or(-1);
}

class ViewAnimationTest : public test::ViewWindowTest {
protected:
    // A window of 300 × 200 points.
    ViewAnimationTest() : ViewWindowTest(Rect::make(100, 300, 300, 200)) {}

    // A 40-point-wide text at the top left, moved `x` to the right.
    static View marker(double x) {
        return Views::text("Marker").frame(40, 20).offset(x, 0).frame(300, 200, Alignment::topLeading);
    }

    // How far the marker stands right of where it stands unmoved (its text is centred in its frame).
    double markerX(const ViewHost& host) { return textView(host.laidOut(), "Marker")->frame.minX() - unmoved; }

    double unmoved = 0;
};

TEST_F(ViewAnimationTest, AnAnimationOfAThirdOfASecondIsOnItsCurveAtATenthAndDoneAtItsEndWithOneCompletion) {
    struct Case {
        const char* name;
        Animation animation;
        double progressAtATenth;  // of the change, 0.1 s in
    };
    const double t = 0.1 / 0.35;
    const Case cases[] = {
        {"linear", Animation::linear(0.35), t},
        {"ease in", Animation::easeIn(0.35), TimingCurve{0.42, 0, 1, 1}.valueAt(t)},
        {"ease out", Animation::easeOut(0.35), TimingCurve{0, 0, 0.58, 1}.valueAt(t)},
        {"ease in and out", Animation::easeInOut(0.35), TimingCurve{0.42, 0, 0.58, 1}.valueAt(t)},
        // Overshoots to 1.2 halfway, settles back to 1: 0.1 s in it has gone 1.2 × t / 0.5.
        {"key frames", Animation::keyframes({{0.5, 1.2}, {1, 1}}, 0.35), 1.2 * t / 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto host = open(marker(0));
        unmoved = textView(host->laidOut(), "Marker")->frame.minX();
        int completions = 0;
        host->setRoot(marker(100), c.animation, [&] { ++completions; });
        EXPECT_DOUBLE_EQ(markerX(*host), 0) << "starts where it stood";

        time.runFor(100ms);
        host->displayNow();
        EXPECT_NEAR(markerX(*host), 100 * c.progressAtATenth, 1e-6);
        EXPECT_EQ(completions, 0);

        time.runFor(250ms);
        EXPECT_DOUBLE_EQ(markerX(*host), 100);
        EXPECT_EQ(completions, 1);
        time.runFor(2s);
        EXPECT_EQ(completions, 1) << "a completion runs once";
    }
}

TEST_F(ViewAnimationTest, SpringsSettleAtTheirTargetAndOnlyUnderdampedOnesOvershoot) {
    struct Case {
        const char* name;
        double damping;
        bool overshoots;
    };
    const Case cases[] = {{"bouncy", 0.4, true}, {"critical", 1.0, false}, {"overdamped", 1.5, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Animation spring = Animation::spring(0.5, c.damping);
        double peak = 0;
        for (double at = 0; at <= spring.totalDuration(); at += 0.005) peak = std::max(peak, spring.progressAt(at));
        EXPECT_EQ(peak > 1.0001, c.overshoots) << peak;
        EXPECT_NEAR(spring.progressAt(spring.totalDuration() - 1e-9), 1, 0.002) << "settled by its end";
        EXPECT_EQ(spring.progressAt(spring.totalDuration() + 1), 1);
        EXPECT_EQ(spring.delay(0.2).progressAt(0.1), 0) << "nothing moves during a delay";
    }
}

// A frame is drawn once what moves has moved by half a pixel: a delayed spring draws nothing
// while it waits, every frame interval while it moves fast, ever fewer frames in its slow tail,
// and its last frame where it ends.
TEST_F(ViewAnimationTest, ASpringDrawsItsFramesAsItMovesAndNoneWhileItWaitsOrBarelyMoves) {
    auto host = open(marker(0));
    unmoved = markerX(*host);
    const auto content = [&] { return desktop.windowServer().window(host->window())->spec.content; };
    const Animation spring = Animation::spring(0.45, 0.82).delay(0.2);
    host->setRoot(marker(100), spring);
    std::vector<std::pair<double, double>> frames;  // seconds in, where the marker was drawn
    auto shown = content();
    for (int ms = 1; ms <= static_cast<int>(spring.totalDuration() * 1000) + 100; ++ms) {
        time.runFor(1ms);
        if (content() == shown) continue;
        shown = content();
        frames.emplace_back(ms / 1000.0, markerX(*host));
    }
    ASSERT_FALSE(frames.empty());
    EXPECT_GE(frames.front().first, 0.2) << "nothing drawn during the delay";
    EXPECT_EQ(frames.back().second, 100) << "the last frame shows where it ends";
    EXPECT_NEAR(frames.back().first, spring.totalDuration(), 0.002);
    // While it moves fast, every frame interval; no frame moved it by less than half a pixel but the last.
    int fast = 0;
    for (std::size_t i = 1; i < frames.size(); ++i) {
        const double gap = frames[i].first - frames[i - 1].first, moved = std::abs(frames[i].second - frames[i - 1].second);
        if (frames[i].first < 0.4) fast += gap < 0.02;
        if (i + 1 < frames.size()) {
            EXPECT_GE(moved, 0.5) << "at " << frames[i].first;
        }
    }
    EXPECT_GE(fast, 8);
    const double moving = spring.totalDuration() - 0.2;
    EXPECT_LT(static_cast<double>(frames.size()), moving * 60 * 2 / 3) << "a slow tail takes few frames";
}

// Where two presentations differ (the first view that does), or nothing.
std::string differenceOf(const PlacedView& a, const PlacedView& b) {
    if (a.identity != b.identity || a.frame != b.frame || a.control != b.control || a.opacity != b.opacity ||
        a.scale != b.scale || a.leaving != b.leaving || a.hitTestable != b.hitTestable || a.children.size() != b.children.size())
        return a.identity + " / " + b.identity;
    for (std::size_t i = 0; i < a.children.size(); ++i)
        if (auto inner = differenceOf(a.children[i], b.children[i]); !inner.empty()) return inner;
    return {};
}

// A frame after an update's first writes only the views that animate into the presentation kept
// from the one before; each comes out as the presentation built whole, as an animator handed
// another one every frame builds it: icons folding away one after another (the nearest first)
// until they rest, coming back and turned again when some have ended and others not (each from
// where it shows), and a step that leaves with its transition while the next comes in, going
// out as it was last shown.
TEST_F(ViewAnimationTest, EveryFrameShowsWhatThePresentationBuiltWholeShows) {
    const Animation spring = Animation::spring(0.45, 0.82);
    const auto scene = [&](int step, bool hidden) {
        std::vector<View> icons;
        for (int i = 0; i < 4; ++i)
            icons.push_back(Views::rectangle(ViewColour::fixed(0xFF3366AA))
                                .frame(28, 28)
                                .opacity(hidden ? 0 : 1)
                                .scaleEffect(hidden ? 0.5 : 1, UnitPoint::trailing)
                                .frame({.width = hidden ? 0.0 : 28.0, .alignment = Alignment::trailing})
                                .clipped()
                                .animation(spring.delay((3 - i) * 0.05), hidden ? "hidden" : "out"));
        const View row = Views::hStack({Views::spacer(0), Views::hStack(std::move(icons), VerticalAlignment::center, hidden ? 0 : 10),
                                        Views::text("14:50")},
                                       VerticalAlignment::center, 10);
        const View content = Views::vStack({row.frame({.height = 44}), Views::text(step == 0 ? "Welcome" : "Settled")})
                                 .id("step " + std::to_string(step))
                                 .transition(Transition::shifted({60, 0}, {-60, 0}).animation(spring));
        return Views::zStack({Views::rectangle(ViewColour::fixed(0xFF202020)), content}).frame(400, 300);
    };
    TextMeasurer texts(desktop.viewGraphics());
    ViewLayout layout(texts, desktop.viewGraphics());
    ViewAnimator kept, whole;
    PlacedView model, presentation;
    std::array<PlacedView, 2> others;  // the animator built whole gets the one it did not build last
    int completions = 0, written = 0, frame = 0;
    PlacedView lastShown;
    const auto update = [&](const View& root, double now, std::optional<Animation> animation = std::nullopt) {
        kept.replacing(animation.has_value());
        whole.replacing(animation.has_value());
        PlacedView previous = std::move(model);
        model = layout.place(root, Rect::make(0, 0, 400, 300), {}, nullptr, previous);
        for (ViewAnimator* animator : {&kept, &whole})
            for (auto& call : animator->update(model, now, animation, [&] { ++completions; })) call();
    };
    const auto frames = [&](double from, double to) {
        std::vector<std::function<void()>> due;
        for (double now = from; now < to; now += 1.0 / 60) {
            const PlacedView& shown = kept.present(now, presentation, due);
            const PlacedView& built = whole.present(now, others[++frame % 2], due);
            EXPECT_EQ(differenceOf(shown, built), "") << now << " s in";
            lastShown = shown;
            written += &shown == &presentation;
            if (&shown != &presentation) presentation = PlacedView{};  // as a window drops it
        }
        for (auto& call : due) call();
    };
    const double settled = spring.totalDuration() + 0.15;
    update(scene(0, false), 0);
    frames(0, 0.1);
    update(scene(0, true), 0.1);
    frames(0.1, 0.2 + settled);
    EXPECT_FALSE(kept.isAnimating());
    EXPECT_EQ(completions, 2 * 2);
    const double back = 0.2 + settled, turned = back + 0.3, again = turned + spring.totalDuration() + 0.07, leaves = again + 0.1;
    update(scene(0, false), back);
    frames(back, turned);
    update(scene(0, true), turned);  // turned half-way
    frames(turned, again);
    update(scene(0, false), again);  // the nearest icons at rest, the farthest still moving
    frames(again, leaves);
    const auto stepIn = [](const PlacedView& root, bool leaving) {
        return findPlaced(root, [&](const PlacedView& view) {
            return view.identity.ends_with("#step 0") && view.leaving == leaving;
        });
    };
    ASSERT_NE(stepIn(lastShown, false), nullptr);
    PlacedView wasShown = *stepIn(lastShown, false);
    update(scene(1, false), leaves, spring);
    frames(leaves, leaves + 1.0 / 120);
    const PlacedView* goingOut = stepIn(lastShown, true);
    ASSERT_NE(goingOut, nullptr);
    wasShown.leaving = true;
    wasShown.hitTestable = false;
    EXPECT_EQ(differenceOf(*goingOut, wasShown), "") << "it goes out as it was last shown";
    frames(leaves + 1.0 / 120, leaves + 3);
    EXPECT_GT(written, 60);
    EXPECT_EQ(completions, 2 * 6);
    EXPECT_FALSE(kept.isAnimating());
}

TEST_F(ViewAnimationTest, AValueKeyedAnimationPlaysOnlyWhenItsValueChanges) {
    const auto faded = [](double opacity, const std::string& key) {
        return Views::text("Badge").opacity(opacity).animation(Animation::linear(0.4), key);
    };
    auto host = open(faded(1, "a"));

    host->setRoot(faded(0.2, "a"));  // the value is the same: the change shows at once
    EXPECT_DOUBLE_EQ(drawnOpacity(host->laidOut(), "Badge"), 0.2);

    host->setRoot(faded(1, "b"));  // a new value: 0.2 → 1 over 0.4 s
    time.runFor(200ms);
    host->displayNow();
    EXPECT_NEAR(drawnOpacity(host->laidOut(), "Badge"), 0.6, 1e-9);
    time.runFor(200ms);
    EXPECT_DOUBLE_EQ(drawnOpacity(host->laidOut(), "Badge"), 1);
}

// A view that leaves and comes back an update later is a new view: when its container's keyed
// animation plays, it shows where it now stands at once instead of moving from where it stood
// before it left (the window keeps a leaving view's values for one update, to take them again).
TEST_F(ViewAnimationTest, AViewThatLeftAndCameBackShowsAtItsPlaceWhileItsContainersAnimationPlays) {
    const auto shown = [](std::optional<double> x, const std::string& key) {
        View inside = x ? Views::text("Marker").frame(40, 20).offset(*x, 0).id("marker")
                        : Views::text("Other").frame(40, 20).id("other");
        return Views::zStack({inside}, Alignment::topLeading)
            .frame(300, 200, Alignment::topLeading)
            .animation(Animation::linear(0.4), key);
    };
    auto host = open(shown(0, "a"));
    const double left = textView(host->laidOut(), "Marker")->frame.minX();
    host->setRoot(shown(std::nullopt, "a"));
    EXPECT_EQ(textView(host->laidOut(), "Marker"), nullptr);
    host->setRoot(shown(100, "b"));  // a new value: what stayed would move
    ASSERT_NE(textView(host->laidOut(), "Marker"), nullptr);
    EXPECT_DOUBLE_EQ(textView(host->laidOut(), "Marker")->frame.minX(), left + 100);
    time.runFor(100ms);
    host->displayNow();
    EXPECT_DOUBLE_EQ(textView(host->laidOut(), "Marker")->frame.minX(), left + 100) << "no move from where it stood before";

    // One that stays moves.
    host->setRoot(shown(0, "c"));
    time.runFor(200ms);
    host->displayNow();
    EXPECT_NEAR(textView(host->laidOut(), "Marker")->frame.minX(), left + 50, 1e-6);
}

TEST_F(ViewAnimationTest, AnInterruptedAnimationGoesOnFromWhereItStoodAndBothCompletionsRunOnce) {
    auto host = open(marker(0));
    unmoved = textView(host->laidOut(), "Marker")->frame.minX();
    int first = 0, second = 0;
    host->setRoot(marker(100), Animation::linear(0.4), [&] { ++first; });
    time.runFor(200ms);
    host->setRoot(marker(0), Animation::linear(0.4), [&] { ++second; });
    EXPECT_NEAR(markerX(*host), 50, 1e-6) << "no jump";
    EXPECT_EQ(first, 0);
    time.runUntilIdle();
    EXPECT_EQ(first, 1) << "the superseded animation has ended";
    time.runFor(200ms);
    host->displayNow();
    EXPECT_NEAR(markerX(*host), 25, 1e-6);
    time.runFor(1s);
    EXPECT_EQ(markerX(*host), 0);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
}

TEST_F(ViewAnimationTest, AViewSlidesInFromItsEdgeAndFadesOutWhereItStoodWhenItLeaves) {
    const auto panel = [](bool shown) {
        std::vector<View> rows{Views::text("Title").frame(300, 20)};
        if (shown) rows.push_back(Views::text("Notice").frame(100, 20).transition(Transition::slide(ViewEdge::leading)));
        return Views::vStack(std::move(rows), HorizontalAlignment::leading, 0).frame(300, 200, Alignment::topLeading);
    };
    const Rect target = textView(open(panel(true))->laidOut(), "Notice")->frame;
    auto host = open(panel(false));
    host->setRoot(panel(true), Animation::linear(0.4));
    EXPECT_DOUBLE_EQ(textView(host->laidOut(), "Notice")->frame.minX(), target.minX() - 100) << "a width to the left";
    EXPECT_DOUBLE_EQ(drawnOpacity(host->laidOut(), "Notice"), 0);
    time.runFor(100ms);
    host->displayNow();
    EXPECT_NEAR(textView(host->laidOut(), "Notice")->frame.minX(), target.minX() - 75, 1e-6);
    EXPECT_NEAR(drawnOpacity(host->laidOut(), "Notice"), 0.25, 1e-9);
    time.runFor(300ms);
    EXPECT_EQ(textView(host->laidOut(), "Notice")->frame, target);

    int gone = 0;
    host->setRoot(panel(false), Animation::linear(0.4), [&] { ++gone; });
    time.runFor(200ms);
    host->displayNow();
    ASSERT_NE(textView(host->laidOut(), "Notice"), nullptr) << "still drawn while it leaves";
    EXPECT_NEAR(textView(host->laidOut(), "Notice")->frame.minX(), target.minX() - 50, 1e-6);
    EXPECT_NEAR(drawnOpacity(host->laidOut(), "Notice"), 0.5, 1e-9);
    time.runFor(200ms);
    EXPECT_EQ(textView(host->laidOut(), "Notice"), nullptr);
    EXPECT_EQ(gone, 1);

    host->setRoot(panel(true));  // no animation: in at once
    EXPECT_EQ(textView(host->laidOut(), "Notice")->frame, target);
    EXPECT_DOUBLE_EQ(drawnOpacity(host->laidOut(), "Notice"), 1);
}

// A block that drops in from above the line over it, fully drawn as it moves, and fades where it
// stands when it goes.
TEST_F(ViewAnimationTest, AnAsymmetricTransitionMovesAViewInAndFadesItOut) {
    const auto panel = [](bool shown) {
        std::vector<View> rows{Views::text("Title").frame(300, 20)};
        if (shown)
            rows.push_back(Views::text("Grid").frame(100, 40).transition(
                Transition::asymmetric(Transition::move(ViewEdge::top), Transition::opacity())));
        return Views::vStack(std::move(rows), HorizontalAlignment::leading, 0).frame(300, 200, Alignment::topLeading);
    };
    const Rect target = textView(open(panel(true))->laidOut(), "Grid")->frame;
    auto host = open(panel(false));
    host->setRoot(panel(true), Animation::linear(0.4));
    EXPECT_DOUBLE_EQ(textView(host->laidOut(), "Grid")->frame.minY(), target.minY() - 40) << "its height above";
    EXPECT_DOUBLE_EQ(drawnOpacity(host->laidOut(), "Grid"), 1) << "moved in, not faded";
    time.runFor(200ms);
    host->displayNow();
    EXPECT_NEAR(textView(host->laidOut(), "Grid")->frame.minY(), target.minY() - 20, 1e-6);
    time.runFor(200ms);
    EXPECT_EQ(textView(host->laidOut(), "Grid")->frame, target);

    host->setRoot(panel(false), Animation::linear(0.4));
    time.runFor(100ms);
    host->displayNow();
    ASSERT_NE(textView(host->laidOut(), "Grid"), nullptr) << "still drawn while it leaves";
    EXPECT_EQ(textView(host->laidOut(), "Grid")->frame, target) << "where it stands";
    EXPECT_NEAR(drawnOpacity(host->laidOut(), "Grid"), 0.75, 1e-9);
    time.runFor(300ms);
    host->displayNow();
    EXPECT_EQ(textView(host->laidOut(), "Grid"), nullptr);
}

// A page turn: each page is a view of its own by its id; the new one comes in from 60 points
// right while the old one goes out 60 points left, both fading.
TEST_F(ViewAnimationTest, AShiftedViewComesInFromOneSideAndGoesOutToTheOther) {
    const auto page = [](const std::string& name) {
        return Views::zStack({Views::text(name).frame(100, 20).id(name).transition(Transition::shifted({60, 0}, {-60, 0}))},
                             Alignment::topLeading)
            .frame(300, 200, Alignment::topLeading);
    };
    const Rect one = textView(open(page("One"))->laidOut(), "One")->frame;
    const Rect target = textView(open(page("Two"))->laidOut(), "Two")->frame;
    auto host = open(page("One"));
    int done = 0;
    host->setRoot(page("Two"), Animation::linear(0.4), [&] { ++done; });
    EXPECT_DOUBLE_EQ(textView(host->laidOut(), "Two")->frame.minX(), target.minX() + 60) << "in from the right";
    EXPECT_DOUBLE_EQ(drawnOpacity(host->laidOut(), "Two"), 0);
    time.runFor(200ms);
    host->displayNow();
    EXPECT_NEAR(textView(host->laidOut(), "Two")->frame.minX(), target.minX() + 30, 1e-6);
    EXPECT_NEAR(drawnOpacity(host->laidOut(), "Two"), 0.5, 1e-9);
    ASSERT_NE(textView(host->laidOut(), "One"), nullptr) << "still drawn while it leaves";
    EXPECT_NEAR(textView(host->laidOut(), "One")->frame.minX(), one.minX() - 30, 1e-6) << "out to the left";
    EXPECT_NEAR(drawnOpacity(host->laidOut(), "One"), 0.5, 1e-9);
    time.runFor(300ms);
    host->displayNow();
    EXPECT_EQ(textView(host->laidOut(), "One"), nullptr);
    EXPECT_EQ(textView(host->laidOut(), "Two")->frame, target);
    EXPECT_EQ(done, 1);
}

// A badge grows in from 0.6 of its size about its centre while it fades in, everything inside
// growing with it, and a person presses it where it shows; when it leaves it shrinks back out.
TEST_F(ViewAnimationTest, AScaleTransitionGrowsAViewInAboutItsAnchorAndShrinksItOut) {
    int presses = 0;
    driver.checkDrawings({});  // the badge stands over the backdrop's text on purpose
    const auto screen = [&](bool shown) {
        std::vector<View> layers{Views::text("Backdrop").frame(300, 200)};
        if (shown)
            layers.push_back(Views::button(Views::text("Badge").frame(100, 40), [&] { ++presses; }, ButtonStyle::plain)
                                 .transition(Transition::scale(0.6).combined(Transition::opacity())));
        return Views::zStack(std::move(layers)).frame(300, 200);
    };
    const Rect target = textView(open(screen(true))->laidOut(), "Badge")->frame;
    const auto expectScaled = [&](const ViewHost& host, double scale, double opacity) {
        const PlacedView* badge = textView(host.laidOut(), "Badge");
        ASSERT_NE(badge, nullptr);
        EXPECT_NEAR(badge->frame.width(), target.width() * scale, 1e-6);
        EXPECT_NEAR(badge->frame.height(), target.height() * scale, 1e-6);
        EXPECT_NEAR(badge->frame.midX(), target.midX(), 1e-6) << "about its centre";
        EXPECT_NEAR(badge->frame.midY(), target.midY(), 1e-6);
        EXPECT_NEAR(badge->scale.x, scale, 1e-9) << "its text draws at that size";
        EXPECT_NEAR(drawnOpacity(host.laidOut(), "Badge"), opacity, 1e-9);
    };
    auto host = open(screen(false));
    int shownDone = 0;
    host->setRoot(screen(true), Animation::linear(0.4), [&] { ++shownDone; });
    expectScaled(*host, 0.6, 0);
    time.runFor(200ms);
    host->displayNow();
    expectScaled(*host, 0.8, 0.5);
    // An assistive reader meets it where it shows.
    EXPECT_NEAR(element("AXButton", "Badge").frame.width(), 100 * 0.8, 1e-6);
    time.runFor(200ms);
    expectScaled(*host, 1, 1);
    EXPECT_EQ(shownDone, 1);
    driver.press(element("AXButton", "Badge"));
    EXPECT_EQ(presses, 1);

    int goneDone = 0;
    host->setRoot(screen(false), Animation::linear(0.4), [&] { ++goneDone; });
    time.runFor(100ms);
    host->displayNow();
    expectScaled(*host, 0.9, 0.75);
    time.runFor(300ms);
    EXPECT_EQ(textView(host->laidOut(), "Badge"), nullptr);
    EXPECT_EQ(goneDone, 1);
}

// A scale effect whose value changes inside an animation keyed by that value plays the scale on
// the media clock: frames and the size texts draw at, around the effect's anchor.
TEST_F(ViewAnimationTest, AnAnimatedScaleEffectPlaysItsScaleAroundItsAnchor) {
    const auto tile = [](bool hidden) {
        return Views::text("Tile")
            .frame(80, 40)
            .scaleEffect(hidden ? 0.5 : 1, UnitPoint::trailing)
            .animation(Animation::linear(0.4), hidden ? "hidden" : "shown")
            .frame(300, 200, Alignment::topLeading);
    };
    const Rect whole = textView(open(tile(false))->laidOut(), "Tile")->frame;
    auto host = open(tile(false));
    host->setRoot(tile(true));
    time.runFor(200ms);
    host->displayNow();
    const PlacedView* halfway = textView(host->laidOut(), "Tile");
    EXPECT_NEAR(halfway->frame.width(), whole.width() * 0.75, 1e-6);
    // About the trailing edge of its 80-point frame: the text, centred in it, moves towards it.
    EXPECT_NEAR(halfway->frame.maxX(), 80 + (whole.maxX() - 80) * 0.75, 1e-6);
    EXPECT_NEAR(halfway->frame.midY(), whole.midY(), 1e-6);
    EXPECT_NEAR(halfway->scale.x, 0.75, 1e-9);
    time.runFor(200ms);
    EXPECT_NEAR(textView(host->laidOut(), "Tile")->scale.x, 0.5, 1e-9);
    EXPECT_NEAR(textView(host->laidOut(), "Tile")->frame.width(), whole.width() * 0.5, 1e-6);
}

// What a view-bound task did: starts, cancellations, and the key each start saw.
struct TaskLog {
    int starts = 0, cancellations = 0;
    std::vector<std::string> keys;
};

std::function<Task<void>()> recorder(std::shared_ptr<TaskLog> log, std::string key) {
    return [log, key]() -> Task<void> {
        ++log->starts;
        log->keys.push_back(key);
        while (co_await sleepFor(1s)) {}
        ++log->cancellations;
    };
}

TEST_F(ViewAnimationTest, ATaskRunsForItsViewsTimeOnScreenAndIsCancelledWhenTheViewLeaves) {
    auto log = std::make_shared<TaskLog>();
    const auto screen = [&](bool withClock) {
        std::vector<View> rows{Views::text("Header")};
        if (withClock) rows.push_back(Views::text("Clock").task(recorder(log, "")));
        return Views::vStack(std::move(rows));
    };
    auto host = open(screen(true));
    time.runFor(5s);
    EXPECT_EQ(log->starts, 1);
    host->setRoot(screen(true));  // an update that keeps the view keeps its task
    time.runFor(5s);
    EXPECT_EQ(log->starts, 1);
    EXPECT_EQ(log->cancellations, 0);

    host->setRoot(screen(false));
    time.runUntilIdle();
    EXPECT_EQ(log->cancellations, 1);

    host->setRoot(screen(true));
    time.runUntilIdle();
    EXPECT_EQ(log->starts, 2) << "a view that comes back starts afresh";
    host.reset();
    time.runUntilIdle();
    EXPECT_EQ(log->cancellations, 2) << "closing the window cancels it";
}

// A task runs wherever its view stands, however deep in containers and beside however many
// views without one, and is cancelled when it leaves; one beside a view of the same id keeps
// running while that view comes and goes only if it did before (its place among the id's views).
TEST_F(ViewAnimationTest, ATaskInsideAnyContainerRunsAndLeavesWithItsView) {
    struct Case {
        const char* name;
        std::function<View(View)> around;  // puts the view with the task somewhere in a tree
    };
    const auto many = [](View inner) {
        std::vector<View> tiles;
        for (int i = 0; i < 40; ++i) tiles.push_back(Views::text("Tile " + std::to_string(i)).padding(2).id("tile" + std::to_string(i)));
        tiles.push_back(std::move(inner));
        return Views::zStack(std::move(tiles));
    };
    const Case cases[] = {
        {"a button's label", [](View inner) { return Views::button(inner, [] {}); }},
        {"a background", [](View inner) { return Views::text("Front").background(inner); }},
        {"an overlay", [](View inner) { return Views::text("Back").overlay(inner); }},
        {"a scroll view", [](View inner) { return Views::scrollView(Views::vStack({Views::text("Top"), inner})).frame(200, 100); }},
        {"the arrangement that fits", [](View inner) { return Views::firstThatFits({inner.frame(5000, 20), inner}); }},
        {"a grid", [](View inner) { return Views::grid({GridColumn::flexible()}, {Views::text("Cell"), inner}); }},
        {"an id under a frame", [](View inner) { return inner.id("clock").frame(200, 40).padding(3); }},
        {"a view that comes in", [](View inner) { return Views::vStack({Views::text("Head"), inner.id("clock").transition(Transition::opacity())}); }},
        {"the last of many tiles", many},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto log = std::make_shared<TaskLog>();
        const auto screen = [&](bool withClock) {
            View clock = withClock ? Views::text("Clock").task(recorder(log, "")) : Views::text("Clock");
            return Views::vStack({Views::text("Header"), test.around(clock)}).frame(300, 400, Alignment::topLeading);
        };
        auto host = open(screen(true));
        time.runFor(3s);
        host->setRoot(screen(true));
        time.runFor(3s);
        EXPECT_EQ(log->starts, 1);
        EXPECT_EQ(log->cancellations, 0);
        host->setRoot(screen(false));
        time.runUntilIdle();
        EXPECT_EQ(log->cancellations, 1);
    }
    // Two views of one id side by side: the task's place among them counts.
    auto log = std::make_shared<TaskLog>();
    const auto pair = [&](bool first) {
        std::vector<View> views;
        if (first) views.push_back(Views::text("Other").id("clock"));
        views.push_back(Views::text("Clock").task(recorder(log, "")).id("clock"));
        return Views::hStack(std::move(views)).padding(4);
    };
    auto host = open(pair(false));
    time.runUntilIdle();
    host->setRoot(pair(true));
    time.runUntilIdle();
    EXPECT_EQ(log->starts, 2) << "a view of its id before it moves its place among them";
    EXPECT_EQ(log->cancellations, 1);
}

TEST_F(ViewAnimationTest, AKeyedTaskRestartsWhenItsKeyChanges) {
    auto log = std::make_shared<TaskLog>();
    const auto screen = [&](const std::string& key) { return Views::text("Results").task(key, recorder(log, key)); };
    auto host = open(screen("cats"));
    host->setRoot(screen("cats"));
    time.runFor(3s);
    EXPECT_EQ(log->starts, 1);
    host->setRoot(screen("dogs"));
    time.runUntilIdle();
    EXPECT_EQ(log->cancellations, 1);
    EXPECT_EQ(log->keys, (std::vector<std::string>{"cats", "dogs"}));
}

} // namespace
} // namespace trelis
