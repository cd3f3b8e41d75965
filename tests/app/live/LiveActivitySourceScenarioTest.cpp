// Live mode hears of Live Activities as the running program does: the Live Activity source reads
// the menu-bar agent's lines in the unified log (the log tool's stand-in, scripted through its
// files) and its changes reach live mode through the program's own assembly, not by hand.

#include "app/live/LiveModeFixture.h"
#include "app/support/SourcesFixture.h"

#include "core/logs/LiveActivities.h"
#include "platform/ExternalWork.h"
#include "sim/SimSystemTools.h"

#include <filesystem>
#include <fstream>

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

const std::string parcelo = "C0FFEE01-1111-4000-8000-000000000001";

class LiveActivitySourceScenarioTest : public LiveModeFixture {
protected:
    LiveActivitySourceScenarioTest() { simTools(); }

    // The agent's log lines of an activity that starts, or of one that ends.
    std::string startedLines(const std::string& id, const std::string& bundle) const {
        std::string text;
        for (const auto& message : LiveActivities::descriptorLine(id, bundle))
            text += SourcesFixture::ndjson(message, 0, std::nullopt, desktop->agentPID());
        return text;
    }
    std::string endedLine(const std::string& id) const {
        return SourcesFixture::ndjson("Releasing kept-alive live activity: " + id.substr(0, 8), 0, std::nullopt,
                                      desktop->agentPID());
    }
    // Adds to a script file of the log tool's stand-in for the Live Activity source's channel.
    static void script(const std::string& name, const std::string& text) {
        const auto path = SimSystemTools::folder("log") / "liveactivity" / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary | std::ios::app) << text;
    }
    // Runs until a line starting with `prefix` is logged, letting the tool's children answer in
    // real time before virtual time moves on.
    bool untilLogged(const std::string& prefix) {
        ExternalWork answers;
        return time.runUntil([&] { return loggedPrefix(prefix); }, 60s);
    }
};

TEST_F(LiveActivitySourceScenarioTest, AnActivityTheAgentLogsBringsLiveModeInAndItsEndTakesItOut) {
    const auto pill = addPill("com.example.parcelo");
    script("show-8h", startedLines(parcelo, "com.example.parcelo"));
    started();
    ASSERT_TRUE(untilLogged("liveactivity: boot 1 running"));
    time.runFor(6s);
    EXPECT_TRUE(logged("livemirror: activities running — wanted true"));
    EXPECT_TRUE(loggedPrefix("livemirror: live at "));
    EXPECT_TRUE(live().isActive);
    EXPECT_EQ(live().activityCount, 1);

    // The activity ends: its pill leaves the bar and the agent says so in the log.
    clearLog();
    desktop->removeItem(pill);
    script("stream.feed.1", endedLine(parcelo));
    ASSERT_TRUE(untilLogged("liveactivity: none running"));
    time.runFor(3s);
    EXPECT_TRUE(logged("livemirror: activities none — wanted false"));
    EXPECT_TRUE(loggedPrefix("livemirror: exit — "));
    EXPECT_FALSE(live().isActive);
    EXPECT_FALSE(ConcealGhostOverlay::liveCoversUp);
}

// An activity the log says ran before this launch, which no pill shows any more: live mode leaves
// twice for want of a pill, and after the second awake strike the activity is dropped, so live
// mode is no longer wanted.
TEST_F(LiveActivitySourceScenarioTest, AnActivityFromBeforeTheLaunchWithNoPillIsDroppedAfterTheSecondAwakeStrike) {
    script("show-8h", startedLines(parcelo, "com.example.parcelo"));
    started();
    ASSERT_TRUE(untilLogged("liveactivity: boot 1 running"));
    time.runFor(20s);
    ASSERT_TRUE(logged("livemirror: no pill to mirror for 10s — leaving live mode, not trying again for 60s"))
        << ::testing::PrintToString(liveLines());
    EXPECT_FALSE(loggedPrefix("liveactivity: no pill for what came from before this launch"));
    EXPECT_TRUE(live().wanted);

    time.runFor(80s);
    ASSERT_TRUE(logged("livemirror: no pill to mirror for 10s — leaving live mode, not trying again for 120s"))
        << ::testing::PrintToString(liveLines());
    EXPECT_TRUE(loggedPrefix("liveactivity: no pill for what came from before this launch — "));
    EXPECT_LT(indexOf("livemirror: no pill to mirror for 10s — leaving live mode, not trying again for 120s"),
              indexOf("liveactivity: no pill for what came from before this launch"));
    time.runFor(1s);
    EXPECT_TRUE(logged("livemirror: activities none — wanted false"));
    EXPECT_FALSE(live().wanted);
    EXPECT_FALSE(live().isActive);
}

} // namespace
} // namespace trelis::test
