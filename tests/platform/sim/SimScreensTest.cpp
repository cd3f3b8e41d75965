// Screens of the simulated desktop beyond their frames: camera housings, an auto-hidden bar, the bar
// window's own height, and the backdrop facts.

#include "platform/Runtime.h"
#include "platform/Backdrop.h"
#include "platform/VirtualTime.h"
#include "platform/WindowServer.h"
#include "sim/SimCompositor.h"
#include "sim/SimDesktop.h"
#include "sim/SimWindowServer.h"

#include <gtest/gtest.h>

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
