// The gap's film of the icons slid beside a stray, filmed again when one of them says something new
// or the film grew old; and the system's own pill found on the bare bar inside a cover's stretch.

#include "app/live/LiveModeFixture.h"

#include "Trelis/live/LiveMirrorText.h"
#include "Trelis/press/DisplayUUID.h"

namespace trelis::test {
namespace {

using namespace std::chrono_literals;
using livetext::whole;

class LiveCoverRefilmTest : public LiveModeFixture {
protected:
    // Beacon's item names itself, so the agent's items answer for it by its identifier.
    void SetUp() override {
        LiveModeFixture::SetUp();
        addBeacon(false);
        storeAssignments({{"com.example.meetvia", Section::hidden},
                          {"com.example.crateship", Section::hidden},
                          {"com.example.beacon", Section::visible},
                          {"com.example.tunnelo", Section::alwaysHidden}});
    }
    LiveMirror::Side& shown() { return live().sides.at(1); }

    // Beacon slid 26 pt right past a stray on the second display: the plan the walk wants, seen
    // steady a moment ago, and shown as a gap filmed `age` seconds ago.
    GapPlan plan() const {
        GapPlan plan;
        plan.run = {2400, 2448};
        plan.width = 26;
        plan.icons = {{ItemID::status("com.example.beacon", "Beacon"), 2400, 2426, 22}};
        return plan;
    }
    void filmedAgo(double age) {
        auto& side = shown();
        side.walkedAt = WallClock::now();
        side.walkChevron.reset();
        side.gapWanted = plan();
        side.gapSeen = LiveMirror::SeenPlan{plan(), WallClock::now() - 2s};
        side.gapFailed.reset();
        side.runEdge = plan().run.lower;
        side.gap = LiveMirror::ShownGap{plan(), Layer::make(),
                                        WallClock::now() - std::chrono::duration_cast<WallClock::duration>(
                                                               std::chrono::duration<double>(age))};
    }
};

// The names asked for are the names the bar's items go by: Boxwell's button by its title, Beacon's
// by its identifier, the agent's own clock by the identifier of the menu-bar item in its group.
TEST_F(LiveCoverRefilmTest, TheAgentsItemsAnswerByTheNamesTheBarsItemsGoBy) {
    started();
    const auto read =
        time.runTask(live().readAgentItems({"BoxwellItem", "Beacon", "com.apple.menuextra.clock", "Lantern"}), 5s).value();
    struct Case {
        std::string name;
        std::string key;
        std::string text;
    };
    const Case cases[] = {
        {"BoxwellItem", "com.example.boxwell", "BoxwellItem | w22"},
        {"Beacon", "com.example.beacon", "Beacon | w22"},
        {"com.apple.menuextra.clock", "com.apple.menuextra.clock", "w124"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = read.find(c.name);
        ASSERT_NE(found, read.end());
        EXPECT_EQ(found->second.text, c.text);
        EXPECT_EQ(found->second.frame, desktop->frameOnMain(keys.at(c.key)));
    }
    EXPECT_EQ(read.size(), 3u) << "no item goes by Lantern";
}

TEST_F(LiveCoverRefilmTest, SlidIconsAreFilmedAgainWhenOneChangedOrTheFilmGrewOld) {
    liveWithASecondDisplayShowingAll();
    const auto said = time.runTask(live().readAgentItems({"Beacon"}), 5s).value();
    ASSERT_EQ(said.count("Beacon"), 1u);
    struct Case {
        const char* what;
        double age;
        bool textChanged;
        std::optional<std::string> line;
    };
    const Case cases[] = {
        {"filmed exactly 20 s ago", 20, true, std::nullopt},
        {"filmed 20.1 s ago, a text changed", 20.1, true, "changed: Beacon"},
        {"nothing changed, 299 s old", 299, false, std::nullopt},
        {"nothing changed, 300.5 s old", 300.5, false, "300s old"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        time.runFor(1s);  // the film that a case started has ended
        ASSERT_FALSE(shown().gapFilming);
        filmedAgo(c.age);
        shown().gapSaid = {{"Beacon", c.textChanged ? std::string("Beacon | w20") : said.at("Beacon").text}};
        clearLog();
        time.runTask(live().refilmSlidIcons(2), 5s);
        if (c.line) {
            EXPECT_TRUE(logged("livemirror: display 2 the slid icons filmed again — " + *c.line))
                << ::testing::PrintToString(liveLines());
            EXPECT_TRUE(shown().gapFilming);
        } else {
            EXPECT_FALSE(loggedPrefix("livemirror: display 2 the slid icons filmed again"));
            EXPECT_FALSE(shown().gapFilming);
        }
    }
    // A walk that finds the Hidden run a point or more off the plan's stops it without a word.
    time.runFor(1s);
    filmedAgo(400);
    shown().runEdge = plan().run.lower + 1;
    clearLog();
    time.runTask(live().refilmSlidIcons(2), 5s);
    EXPECT_FALSE(loggedPrefix("livemirror: display 2 the slid icons filmed again"));
    EXPECT_FALSE(shown().gapFilming);
}

TEST_F(LiveCoverRefilmTest, TheSystemsOwnPillInsideTheCoversStretchIsRecordedByItsLeftEdge) {
    liveWithPill();
    ASSERT_TRUE(live().isActive);
    SimItemSpec spec;
    spec.pid = desktop->agentPID();
    spec.shape = SimItemSpec::Shape::agentItem;
    spec.identifier = "av-module-pill-camera";
    spec.description = "Camera";
    spec.width = 30;
    const auto key = desktop->addItem(spec);
    desktop->pills.set(key, SimPill{});
    time.runFor(200ms);
    const auto pill = desktop->frameOnMain(key);
    ASSERT_TRUE(pill);
    const double x = pill->minX();
    struct Case {
        const char* what;
        double from;
        std::optional<double> edge;
        std::string said;
    };
    const Case cases[] = {
        {"its edge exactly 8 pt right of the cover's start", x - 8, std::nullopt,
         "reads at [" + whole(x) + "] — outside the cover " + whole(x - 8) + ".." + whole(x + 100) + ", the picture keeps it"},
        {"8.5 pt right of it", x - 8.5, x,
         "is on the bare bar at " + whole(x) + " — smeared out of the picture, the mirror draws it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clearLog();
        time.runTask(live().readSystemPill(1, c.from, x + 100), 5s);
        EXPECT_EQ(side().systemPillEdge, c.edge);
        EXPECT_TRUE(logged("livemirror: display 1 macOS's own pill " + c.said)) << ::testing::PrintToString(liveLines());
    }
    // A second pill of the system further left inside the stretch: its edge is the one kept.
    spec.identifier = "av-module-pill-microphone";
    const auto second = desktop->addItem(spec);
    desktop->pills.set(second, SimPill{});
    time.runFor(200ms);
    const double left = std::min(desktop->frameOnMain(second)->minX(), x);
    time.runTask(live().readSystemPill(1, left - 100, x + 100), 5s);
    EXPECT_EQ(side().systemPillEdge, left);
}

} // namespace
} // namespace trelis::test
