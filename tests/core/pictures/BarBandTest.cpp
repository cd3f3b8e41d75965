/*
 * Checks which window counts as the menu bar and how thick the bar is taken to be. Both tests run
 * a table of cases, with each case's name put into the failure trace.
 */
#include "core/pictures/BarBand.h"

#include <gtest/gtest.h>

namespace trelis {
namespace {

TEST(BarBand, IsMenuBarWindow) {
    struct Case {
        const char* name;
        std::optional<std::string_view> owner;
        int layer;
        double y;
        double height;
        bool expected;
    };
    // The owner, the layer, the position and the height must all fit. The height limit is
    // inclusive at 20 and the offset limit exclusive at 1, so 0.9 passes and 1 does not.
    const std::vector<Case> cases{
        {"the bar", "Window Server", 24, 0, 24, true},
        {"another owner", "Dock", 24, 0, 24, false},
        {"no owner", std::nullopt, 24, 0, 24, false},
        {"another layer", "Window Server", 25, 0, 24, false},
        {"20 pt tall", "Window Server", 24, 0, 20, true},
        {"too thin", "Window Server", 24, 0, 19.9, false},
        {"100 pt tall", "Window Server", 24, 0, 100, false},
        {"just under a point down", "Window Server", 24, 0.9, 24, true},
        {"a point down", "Window Server", 24, 1, 24, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BarBand::isMenuBarWindow(c.owner, c.layer, 24, c.y, 0, c.height), c.expected);
    }
}

TEST(BarBand, Thickness) {
    struct Case {
        const char* name;
        std::optional<double> windowServer;
        double safeTop;
        double frameGap;
        double expected;
    };
    // With a frame gap, a non-zero window-list value is used as it is. Without one it can only
    // lower the safe area: 37 against 24 gives 24, 22 against 24 gives 22. With no window-list
    // value, a gap of 34 is accepted over a safe area of 32, but 40 is not.
    const std::vector<Case> cases{
        {"window list wins", 33, 32, 37, 33},
        {"nothing known", std::nullopt, 0, 0, 0},
        {"frame gap alone", std::nullopt, 0, 24, 24},
        {"frame gap far above the safe area", std::nullopt, 32, 40, 32},
        {"frame gap within 2 pt of the safe area", std::nullopt, 32, 34, 34},
        {"no gap: a taller window-list bar is not taken", 37, 24, 0, 24},
        {"no gap: a thinner window-list bar is", 22, 24, 0, 22},
        {"window list of 0 is no measure", 0, 24, 24, 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BarBand::thickness(c.windowServer, c.safeTop, c.frameGap), c.expected);
    }
}

} // namespace
} // namespace trelis
