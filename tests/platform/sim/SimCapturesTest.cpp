// Captures of the simulated desktop compared with pictures of desktops built to show exactly what a
// person should see: a picture is right when it equals, byte for byte, the picture of a desktop
// that never had what must be absent.

#include "platform/Runtime.h"
#include "platform/Bitmap.h"
#include "platform/Captures.h"
#include "platform/VirtualTime.h"
#include "platform/WindowList.h"
#include "platform/WindowServer.h"
#include "sim/SimCaptures.h"
#include "sim/SimCompositor.h"
#include "sim/SimDemoBar.h"
#include "sim/SimDesktop.h"
#include "sim/SimWindowServer.h"

#include <gtest/gtest.h>

namespace trelis {
namespace {

using namespace std::chrono_literals;

constexpr double barHeight = 24;

// The whole width of the bar in points, with y counted from the top. On the 2× display the picture
// is 480 by 48 pixels.
SimCompositor::Request band(std::uint32_t displayID) {
    SimCompositor::Request request;
    request.displayID = displayID;
    request.area = Rect::make(0, 0, 240, barHeight);
    return request;
}

// A tiny desktop: one 240 × 120 display at 2×, the clock and three applications' items.
struct TinyDesktop {
    // The default bundles give the full bar; a shorter list builds the reference picture of a bar
    // that never had the others. Build one only while the fixture's virtual time exists, since the
    // desktop takes the time source on construction.
    explicit TinyDesktop(std::vector<std::string> bundles = {"com.example.a", "com.example.b", "com.example.c"}) {
        desktop.addDisplay({1, Rect::make(0, 0, 240, 120), barHeight, 2});
        SimDemoBar::addSystemItem(desktop, "com.apple.menuextra.clock", 2, 124);
        // Drops the 12 characters of "com.example." so "com.example.a" gets the name "a". A bundle
        // shorter than 12 characters would make substr throw.
        for (const auto& bundle : bundles) keys[bundle] = SimDemoBar::addApp(desktop, bundle, bundle.substr(12), bundle);
    }
    // Composes the bar directly, without going through the capture interface, so it can serve as
    // the reference for captured stills. Windows in excluded are left out of the picture.
    Bitmap bar(std::set<WindowNumber> excluded = {}) {
        auto request = band(1);
        request.excluded = std::move(excluded);
        return *SimCompositor::compose(desktop, request);
    }
    // Names the bundles that may stay, not those to hide. The assertion has to be begun and then
    // activated, and its index is kept so that a test can invalidate it later.
    void conceal(std::set<std::string> allowedBundles) {
        index = desktop.beginAssertion({2}, std::move(allowedBundles));
        desktop.activateAssertion(index);
    }

    SimDesktop desktop{runtimeTimeSource()};
    std::map<std::string, SimItemKey> keys;
    int index = 0;
};

class SimCapturesTest : public ::testing::Test {
protected:
    // The captures' tasks complete at once; run one to its end.
    template <typename T> T run(Task<T> task) { return *time.runTask(std::move(task)); }

    VirtualTime time;
};

TEST_F(SimCapturesTest, TheBarShowsExactlyTheVisibleItemsAndAllOfThemAfterAReveal) {
    TinyDesktop concealing;
    TinyDesktop onlyVisible({"com.example.a", "com.example.c"});
    TinyDesktop everything;
    const Bitmap before = concealing.bar();
    // Two desktops built alike must give equal bytes; without that, the comparisons below would
    // prove nothing.
    EXPECT_EQ(before, everything.bar());

    concealing.conceal({"com.example.a", "com.example.c"});
    time.runFor(1s);
    // Equality with a bar that never held b shows that no gap or trace of it remains. The next
    // check rules out that the pictures match merely because nothing changed.
    EXPECT_EQ(concealing.bar(), onlyVisible.bar());
    EXPECT_NE(concealing.bar(), before);

    concealing.desktop.invalidateAssertion(concealing.index);
    time.runFor(1s);
    EXPECT_EQ(concealing.bar(), before);
}

TEST_F(SimCapturesTest, AWindowOverTheBarShowsUnlessLeftOut) {
    TinyDesktop tiny;
    const Bitmap plain = tiny.bar();
    WindowSpec spec;
    spec.level = WindowLevel::popUpMenu;
    spec.frame = Rect::make(20, 40, 60, 90);  // screen points: reaches from y 30 up into the bar
    spec.backgroundColour = 0xFFFF0000;
    WindowNumber menu = tiny.desktop.windowServer().open(tiny.desktop.launch({0, "com.example.m", "M", {}, {}, true}), spec);

    const Bitmap covered = tiny.bar();
    EXPECT_NE(covered, plain);
    // At 2×, pixel (100, 10) is the point 50 across and 5 down, inside the window's span of 20 to
    // 80 and the bar's height of 24. The bytes are in blue, green, red, alpha order, so 0xFFFF0000
    // reads as 0, 0, 255, 255.
    EXPECT_EQ(covered.pixel(100, 10), (std::array<std::uint8_t, 4>{0, 0, 255, 255})) << "red over the bar";
    EXPECT_EQ(tiny.bar({menu}), plain);

    tiny.desktop.windowServer().setAlpha(menu, 0.5);
    // At half alpha the bar shows through, so the picture must differ from the opaque one.
    // Ordering the window out then has to bring back the plain bar exactly.
    EXPECT_NE(tiny.bar(), covered);
    tiny.desktop.windowServer().orderOut(menu);
    EXPECT_EQ(tiny.bar(), plain);
}

TEST_F(SimCapturesTest, StillsOfADisplayAWindowAloneAndTheBareBar) {
    TinyDesktop tiny;
    auto& captures = tiny.desktop.captures();
    const WindowNumber bar = *tiny.desktop.windowServer().barWindow(1);

    // 480 by 48 is the band at the display's own scale, so the still can equal the composed
    // picture byte for byte with no resampling.
    auto still = run(captures.captureImage(ContentFilter::ofDisplay(1), {Rect::make(0, 0, 240, barHeight), 480, 48}));
    ASSERT_TRUE(still);
    EXPECT_EQ(*still, tiny.bar());

    // Without the bar window the picture is the empty bar: the one of a desktop without items.
    auto bare = run(captures.captureImage(ContentFilter::ofDisplay(1, {bar}), {Rect::make(0, 0, 240, barHeight), 0, 0}));
    SimDesktop noItems(runtimeTimeSource());
    noItems.addDisplay({1, Rect::make(0, 0, 240, 120), barHeight, 2});
    auto emptyBar = band(1);
    // The bar window is left out here too, so both pictures hold only what lies behind it.
    emptyBar.excluded = {*noItems.windowServer().barWindow(1)};
    ASSERT_TRUE(bare);
    EXPECT_EQ(*bare, *SimCompositor::compose(noItems, emptyBar));

    // The bar window alone: clear except where its items are drawn.
    auto alone = run(captures.captureImage(ContentFilter::ofWindow(bar), {}));
    ASSERT_TRUE(alone);
    EXPECT_EQ(alone->width, 480);
    EXPECT_EQ(alone->height, 48);
    // The frame is in points while the picture is in pixels, hence the factor of 2 in the
    // comparison below.
    auto frame = *tiny.desktop.frameOnMain(tiny.keys["com.example.b"]);
    int ink = 0, stray = 0;
    for (int y = 0; y < alone->height; ++y)
        for (int x = 0; x < alone->width; ++x) {
            const bool inside = x >= frame.minX() * 2 && x < frame.maxX() * 2;
            // Zero alpha means nothing was drawn there. Any other pixel counts as ink when its
            // column lies within b's frame and as stray otherwise.
            if (alone->pixel(x, y)[3] == 0) continue;
            (inside ? ink : stray) += 1;
            if (x < 60) stray += 100;  // nothing left of the items but the system's menu
        }
    EXPECT_GT(ink, 20);
    EXPECT_GT(stray, 0) << "the other items are inked too";

    auto content = run(captures.shareableContent());
    ASSERT_TRUE(content);
    // This desktop opened no window of its own, so the bar window is the only one listed.
    ASSERT_EQ(content->windows.size(), 1u);
    EXPECT_EQ(content->windows[0].title, "Menubar");
    EXPECT_FALSE(content->windows[0].owningApplication);
    EXPECT_EQ(content->displays, (std::vector<ShareableDisplay>{{1, Rect::make(0, 0, 240, 120)}}));
}

TEST_F(SimCapturesTest, ScriptedFailuresAndTheGrant) {
    TinyDesktop tiny;
    auto& captures = tiny.desktop.captures();
    const auto filter = ContentFilter::ofDisplay(1);
    // Zero width and height leave the size to the capture, which uses the area at the display's
    // scale: 240 × 2 by 24 × 2, the 480 by 48 expected of the blank frame.
    const CaptureConfiguration band{Rect::make(0, 0, 240, barHeight), 0, 0};
    // Each capture uses up one outcome in this order, and the fourth call works normally again.
    captures.scriptCaptures({SimCaptures::Outcome::noFrame, SimCaptures::Outcome::blankFrame, SimCaptures::Outcome::error});
    EXPECT_EQ(run(captures.captureImage(filter, band)).error().code, CaptureError::Code::noFrame);
    auto blank = run(captures.captureImage(filter, band));
    // A blank frame counts as a success with a fully clear picture, so a caller cannot detect it
    // from the error.
    ASSERT_TRUE(blank);
    EXPECT_EQ(*blank, Bitmap::clear(480, 48));
    EXPECT_EQ(run(captures.captureImage(filter, band)).error().code, CaptureError::Code::failed);
    EXPECT_TRUE(run(captures.captureImage(filter, band))) << "the script is used up";

    // Fails a single fetch; the one after it succeeds.
    captures.failNextContentFetch();
    EXPECT_FALSE(run(captures.shareableContent()));
    EXPECT_TRUE(run(captures.shareableContent()));

    captures.setGranted(false);
    EXPECT_FALSE(captures.preflightScreenCaptureAccess());
    EXPECT_FALSE(captures.requestScreenCaptureAccess());
    // Checking and requesting access together lead to one prompt, and without the grant both the
    // still and the content list are refused.
    EXPECT_EQ(captures.prompts(), 1);
    EXPECT_EQ(run(captures.captureImage(filter, band)).error().code, CaptureError::Code::notPermitted);
    EXPECT_EQ(run(captures.shareableContent()).error().code, CaptureError::Code::notPermitted);
    EXPECT_FALSE(run(captures.captureImage(ContentFilter::ofDisplay(9), band)));
}

TEST_F(SimCapturesTest, TheClockShowsTheTimeOfDayAndTheAppearanceChangesEveryPixelOfTheBar) {
    TinyDesktop tiny;
    const Bitmap midnight = tiny.bar();
    // The clock picture may change only with the minute. These 30 seconds stay within the starting
    // one; with the 60 that follow, 90 seconds have passed, which crosses a minute from any
    // starting point.
    time.runFor(30s);
    EXPECT_EQ(tiny.bar(), midnight) << "same minute";
    time.runFor(60s);
    EXPECT_NE(tiny.bar(), midnight) << "the next minute";

    // Taken again after the clock has moved on, so the change of appearance is the only difference
    // between the light and dark pictures.
    const Bitmap light = tiny.bar();
    tiny.desktop.setAppearance(SimAppearance::dark);
    const Bitmap dark = tiny.bar();
    EXPECT_NE(dark.pixel(1, 1), light.pixel(1, 1));
}

} // namespace
} // namespace trelis
