// Screens of the simulated desktop beyond their frames: camera housings, an auto-hidden bar, the bar
// window's own height, and the backdrop facts.

#include "platform/Runtime.h"
#include "platform/Backdrop.h"
#include "platform/VirtualTime.h"
#include "platform/WindowServer.h"
#include "sim/SimCompositor.h"
#include "sim/SimDemoBar.h"
#include "sim/SimDesktop.h"
#include "sim/SimWindowServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

namespace trelis {
namespace {

class SimScreensTest : public ::testing::Test {
protected:
    SimScreensTest() : desktop(runtimeTimeSource()) {
        desktop.addDisplay({1, Rect::make(0, 0, 1512, 982), 37, 2});
        desktop.addDisplay({2, Rect::make(1512, 0, 1920, 1080), 24, 1});
    }

    VirtualTime time;
    SimDesktop desktop;
};

TEST_F(SimScreensTest, ACameraHousingGivesTheSafeAreaAndTheAreasBesideIt) {
    desktop.setCameraHousing(1, Size{200, 32});
    auto screens = desktop.screens();
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_DOUBLE_EQ(screens[0].safeAreaTop, 32);
    EXPECT_EQ(screens[0].auxiliaryTopLeftArea, Rect::make(0, 950, 656, 32));
    EXPECT_EQ(screens[0].auxiliaryTopRightArea, Rect::make(856, 950, 656, 32));
    EXPECT_DOUBLE_EQ(screens[1].safeAreaTop, 0);
    EXPECT_FALSE(screens[1].auxiliaryTopRightArea.has_value());

    desktop.setCameraHousing(1, std::nullopt);
    EXPECT_DOUBLE_EQ(desktop.screens()[0].safeAreaTop, 0);
}

// The demo's laptop display reports its camera housing as a laptop's screen does: the top safe
// area as tall as the bar, and the bar's stretches on both sides of the housing.
TEST(SimDemoLaptopTest, ReportsTheSafeAreaAroundItsCameraHousing) {
    VirtualTime time;
    SimDesktop desktop(runtimeTimeSource());
    SimDemoBar::addLaptopDisplay(desktop);
    const auto screens = desktop.screens();
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_DOUBLE_EQ(screens[0].safeAreaTop, 37);
    EXPECT_EQ(screens[0].auxiliaryTopLeftArea, Rect::make(0, 945, 656, 37));
    EXPECT_EQ(screens[0].auxiliaryTopRightArea, Rect::make(856, 945, 656, 37));
}

// The items live in the bar's stretch right of a camera housing: the one that would reach under it
// is off the bar, and so is every item left of it, even one narrow enough for the room that is left.
TEST_F(SimScreensTest, ItemsStandRightOfACameraHousingAndNoneIsDrawnUnderIt) {
    desktop.setCameraHousing(1, Size{200, 37});  // from x=656 to x=856
    const auto pid = desktop.launch({0, "com.example.crateship", "Crateship", "/Applications/Crateship.app",
                                     "/Applications/Crateship.app/Contents/MacOS/Crateship", true});
    const auto item = [&](double width) {
        SimItemSpec spec;
        spec.pid = pid;
        spec.width = width;
        spec.highlighted = true;  // white on a coloured capsule: plain to see wherever it is drawn
        return desktop.addItem(spec);
    };
    // Each new item stands at the left end of the others: 1104..1504, 904..1104, then 840..904 and
    // 818..840, both reaching under the housing or standing left of it.
    const SimItemKey wide = item(400), middle = item(200), reaching = item(64), narrow = item(22);

    std::vector<SimItemKey> onFirst;
    for (const auto& placed : desktop.bar(1)) onFirst.push_back(placed.key);
    EXPECT_EQ(onFirst, (std::vector<SimItemKey>{middle, wide}));
    EXPECT_EQ(desktop.frameOn(1, middle), Rect::make(904, 0, 200, 37));
    EXPECT_FALSE(desktop.frameOn(1, reaching));
    EXPECT_FALSE(desktop.frameOn(1, narrow));
    // The display without a housing shows them all.
    EXPECT_EQ(desktop.bar(2).size(), 4u);
    EXPECT_TRUE(desktop.frameOn(2, narrow));

    // The housing stays black from edge to edge, below its rounded lower corners.
    SimCompositor::Request band;
    band.displayID = 1;
    band.area = Rect::make(0, 0, 1512, 37);
    band.scale = 2;
    const auto still = SimCompositor::compose(desktop, band);
    ASSERT_TRUE(still);
    int lit = 0;
    for (int y = 0; y < 56; ++y)
        for (int x = 656 * 2; x < 856 * 2; ++x)
            if (still->pixel(x, y) != std::array<std::uint8_t, 4>{0, 0, 0, 255}) ++lit;
    EXPECT_EQ(lit, 0);

    // Without the housing they stand where the bar's room puts them.
    desktop.setCameraHousing(1, std::nullopt);
    EXPECT_EQ(desktop.frameOn(1, narrow), Rect::make(818, 0, 22, 37));
}

// A part of the display comes out as that part of the whole display's picture: the bar band, a
// part lower down at half a point from the left, the band again and the bottom right corner.
TEST_F(SimScreensTest, APartOfTheDisplayComesOutAsThatPartOfTheWholePicture) {
    desktop.setCameraHousing(1, Size{200, 32});
    const auto part = [&](Rect area) {
        SimCompositor::Request request;
        request.displayID = 1;
        request.area = area;
        return SimCompositor::compose(desktop, request);
    };
    // Parts of as many rows at other places (the backdrop's rows kept for one are not another's),
    // and one too large to keep.
    const std::vector<Rect> areas{Rect::make(0, 0, 1512, 37),     Rect::make(300.5, 400, 500, 300), Rect::make(0, 0, 1512, 37),
                                  Rect::make(700, 900, 812, 82),  Rect::make(200, 500, 600, 37),    Rect::make(10, 1, 700, 37),
                                  Rect::make(0, 100, 1512, 800)};
    std::vector<Bitmap> parts;
    for (const Rect& area : areas) {
        auto picture = part(area);
        ASSERT_TRUE(picture);
        parts.push_back(std::move(*picture));
    }
    const auto whole = part({});
    ASSERT_TRUE(whole);
    ASSERT_EQ(whole->width, 3024);
    for (std::size_t n = 0; n < areas.size(); ++n) {
        const Bitmap& picture = parts[n];
        const int x0 = static_cast<int>(std::round(areas[n].minX() * 2)), y0 = static_cast<int>(std::round(areas[n].minY() * 2));
        int differing = 0;
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x)
                if (picture.pixel(x, y) != whole->pixel(x0 + x, y0 + y)) ++differing;
        EXPECT_EQ(differing, 0) << "part " << n;
    }
}

// Composed a band of rows at a time, the display comes out as the whole picture, row for row: the
// bar, titled windows with their shadows, and windows whose blurred backdrops straddle the bands'
// edges (a band then holds every row the blur reads) or reach past the display's top and bottom.
TEST_F(SimScreensTest, ThePictureComposedInBandsIsTheWholePicture) {
    desktop.setCameraHousing(1, Size{200, 32});
    const auto open = [&](Rect frame, bool titled, std::optional<WindowBackdrop> backdrop, double alpha) {
        WindowSpec spec;
        spec.frame = frame;
        spec.title = "Sample";
        spec.styleMask = titled ? WindowStyle::titled : 0;
        spec.hasShadow = true;
        spec.alpha = alpha;
        spec.opaque = !backdrop;
        if (backdrop) spec.backdrops = {*backdrop};
        else spec.backgroundColour = 0xFFF4F0E8;
        desktop.windowServer().orderFront(desktop.windowServer().create(spec));
    };
    open(Rect::make(100, 120, 500, 400), true, std::nullopt, 1);
    open(Rect::make(350, 300, 420, 260), false, WindowBackdrop{Rect::make(10, 0, 410, 260), 12, 20}, 0.9);
    open(Rect::make(900, 0, 300, 140), false, WindowBackdrop{Rect::make(0, 0, 300, 140), 8, 10}, 1);
    open(Rect::make(1000, 860, 400, 122), false, WindowBackdrop{Rect::make(0, 0, 400, 122), 8, 16}, 1);
    open(Rect::make(60, 640, 700, 200), true, std::nullopt, 0.8);

    SimCompositor::Request request;
    request.displayID = 1;
    const auto whole = SimCompositor::compose(desktop, request);
    ASSERT_TRUE(whole);
    for (int rows : {1, 37, 64, 256, 5000}) {
        Bitmap joined;
        int bands = 0, largest = 0;
        const bool composed = SimCompositor::composeInBands(desktop, request, rows, [&](const Bitmap& band, int first, int height) {
            EXPECT_EQ(first, joined.height);
            EXPECT_EQ(height, whole->height);
            joined.width = band.width;
            joined.height += band.height;
            joined.bytes.insert(joined.bytes.end(), band.bytes.begin(), band.bytes.end());
            ++bands;
            largest = std::max(largest, band.height);
            return true;
        });
        ASSERT_TRUE(composed) << rows << " rows a band";
        EXPECT_TRUE(joined == *whole) << rows << " rows a band";
        if (rows == 64) {
            EXPECT_GT(bands, 10) << "bands hold their rows, more only around a backdrop";
            EXPECT_LT(largest, whole->height / 2);
        }
    }
    EXPECT_FALSE(SimCompositor::composeInBands(desktop, request, 64, [](const Bitmap&, int, int) { return false; }));
}

TEST_F(SimScreensTest, AnAutoHiddenBarLeavesNoGapWhileItsWindowStays) {
    desktop.setBarAutoHidden(1, true);
    desktop.setBarWindowHeight(1, 24);
    auto screen = desktop.screens()[0];
    EXPECT_DOUBLE_EQ(screen.frame.maxY() - screen.visibleFrame.maxY(), 0);
    EXPECT_DOUBLE_EQ(desktop.screens()[1].frame.maxY() - desktop.screens()[1].visibleFrame.maxY(), 24);
    auto bar = desktop.windowServer().windowInfo(*desktop.windowServer().barWindow(1));
    ASSERT_TRUE(bar && bar->bounds);
    EXPECT_DOUBLE_EQ(bar->bounds->height(), 24);
}

TEST_F(SimScreensTest, TheBackdropFactsFollowTheDesktop) {
    EXPECT_EQ(desktop.appearanceName(), "NSAppearanceNameAqua");
    desktop.setAppearance(SimAppearance::dark);
    EXPECT_EQ(desktop.services().backdrop->appearanceName(), "NSAppearanceNameDarkAqua");

    desktop.setDesktopPicture(2, "/Library/Desktop Pictures/Dune.heic");
    auto pictures = desktop.desktopPictures();
    ASSERT_EQ(pictures.size(), 2u);
    EXPECT_EQ(pictures[0], std::nullopt);
    EXPECT_EQ(pictures[1], "/Library/Desktop Pictures/Dune.heic");

    // The bar is translucent: another desktop picture shows through it.
    SimCompositor::Request band;
    band.displayID = 2;
    band.area = Rect::make(0, 0, 200, 24);
    auto before = SimCompositor::compose(desktop, band);
    desktop.setDesktopPicture(2, "/Library/Desktop Pictures/Sequoia.heic");
    EXPECT_NE(SimCompositor::compose(desktop, band), before);

    desktop.setWallpaperStoreModified(std::nullopt);
    EXPECT_EQ(desktop.wallpaperStoreModified(), std::nullopt);
    desktop.setWallpaperStoreModified(820'000'000.5);
    EXPECT_EQ(desktop.wallpaperStoreModified(), 820'000'000.5);
}

} // namespace
} // namespace trelis
