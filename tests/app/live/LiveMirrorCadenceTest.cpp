// What a display does in one re-measure pass, by the pass count: walks every 16th pass where strays
// are mended and every 40th where all icons show, discovery and "found" re-measures every 16th,
// "poll" re-measures every 8th, full reads every 40th, icons shown on their own and slid icons
// every 20th.

#include "Trelis/live/LiveMirrorCadence.h"

#include <gtest/gtest.h>

namespace trelis {
namespace {

using Facts = LiveMirrorCadence::Display;

// A display with a real mirror, nothing new, nothing moving, nothing mended.
constexpr Facts quiet{.realMirror = true};

Facts with(Facts display, void (*change)(Facts&)) {
    change(display);
    return display;
}

TEST(LiveMirrorCadence, ThePassCountSpreadsTheCostlyWork) {
    struct Case {
        const char* name;
        int t;
        Facts display;
        LiveMirrorCadence steps;
    };
    const Facts mended = with(quiet, [](Facts& d) { d.straysMended = true; });
    const Facts showsAll = with(quiet, [](Facts& d) { d.showsAll = true; });
    const Facts gap = with(quiet, [](Facts& d) { d.gapShown = true; });
    const Case cases[] = {
        {"a quiet display on an odd pass does nothing", 1, quiet, {}},
        {"every 8th pass polls", 8, quiet, {.remeasure = true}},
        {"every 16th looks for pills and re-measures what it found", 16, quiet,
         {.discover = true, .remeasure = true, .found = true}},
        {"every 20th draws the icons shown on their own", 20, quiet, {.drawAlone = true}},
        {"every 40th polls with the full read and draws alone icons", 40, quiet,
         {.remeasure = true, .full = true, .drawAlone = true}},
        {"the 80th does all of that and looks for pills", 80, quiet,
         {.discover = true, .remeasure = true, .found = true, .full = true, .drawAlone = true}},
        {"mended strays are walked every 16th pass", 16, mended,
         {.walk = true, .discover = true, .remeasure = true, .found = true}},
        {"and not on the 40th", 40, mended, {.remeasure = true, .full = true, .drawAlone = true}},
        {"a display showing all its icons is walked every 40th pass", 40, showsAll,
         {.walk = true, .remeasure = true, .full = true, .drawAlone = true}},
        {"and not on the 16th", 16, showsAll, {.discover = true, .remeasure = true, .found = true}},
        {"a concealing display without strays is never walked", 80, quiet,
         {.discover = true, .remeasure = true, .found = true, .full = true, .drawAlone = true}},
        {"a shown gap is filmed again every 20th pass", 20, gap, {.drawAlone = true, .refilmSlid = true}},
        {"and not on the 16th", 16, gap, {.discover = true, .remeasure = true, .found = true}},
        {"no real mirror: looked for on every pass", 3, {}, {.discover = true, .remeasure = true, .found = true}},
        {"a discovery asked for", 5, with(quiet, [](Facts& d) { d.needsDiscovery = true; }),
         {.discover = true, .remeasure = true, .found = true}},
        {"a new activity: looked for eagerly", 7, with(quiet, [](Facts& d) { d.lookingEagerly = true; }),
         {.discover = true, .remeasure = true, .found = true}},
        {"a moving pill is polled on every pass", 3, with(quiet, [](Facts& d) { d.busy = true; }),
         {.remeasure = true}},
        {"fresh alone icons are drawn on any pass", 3, with(quiet, [](Facts& d) { d.aloneFresh = true; }),
         {.drawAlone = true}},
    };
    for (const auto& c : cases) EXPECT_EQ(LiveMirrorCadence::forPass(c.t, c.display), c.steps) << c.name;
}

} // namespace
} // namespace trelis
