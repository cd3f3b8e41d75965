// The re-measure pass of a running live mode on the simulated desktop: the chevron followed once it
// moved more than half a point, the cover windows kept alive an hour ahead, and one summary line
// per display at most every 10 s.

#include "app/live/LiveModeFixture.h"

#include "Trelis/live/LiveMirrorText.h"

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

} // namespace
} // namespace trelis::test
