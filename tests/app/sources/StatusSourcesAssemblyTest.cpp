// The status sources as the program's assembly holds them: the extras that need a source start it
// in the hub's one set, and quitting the program stops every one, so no tool child outlives it.
// Live Activities carried over from an earlier launch that no pill shows are dropped.

#include "app/support/AppFixture.h"
#include "app/support/SourcesFixture.h"

#include "Trelis/AppState.h"
#include "Trelis/extras/MediaControls.h"
#include "Trelis/sources/StatusSources.h"
#include "Trelis/statusitem/TrelisStatusItem.h"
#include "core/logs/LiveActivities.h"
#include "platform/Clock.h"
#include "platform/ExternalWork.h"
#include "platform/UserDefaults.h"
#include "sim/SimUser.h"

#include <csignal>

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

const std::string work = "Did receive state update: <DNDState active: 1; mode: <DNDMode name: Work; modeIdentifier: "
                         "com.apple.focus.work; symbolImageName: briefcase.fill>; previousState: <DNDState active: 0>";

ExtraItemSpec extra(ExtraKind kind, int n) {
    ExtraItemSpec spec;
    spec.id = "5E7C0A11-0000-4000-8000-00000000000" + std::to_string(n);
    spec.kind = kind;
    return spec;
}

class StatusSourcesAssembly : public AppFixture {
protected:
    void SetUp() override { buildRealisticBar(); }
    void TearDown() override {
        if (application->openMenu()) application->dismissMenu();
        time.runFor(100ms);
        application->setDelegate(nullptr);
    }
    static void write(const std::string& tool, const std::string& name, const std::string& text) {
        const auto path = SimSystemTools::folder(tool) / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }
    bool settle(const std::function<bool()>& predicate, Duration limit = 1min) {
        ExternalWork answers;
        return time.runUntil(predicate, limit);
    }
    // The process numbers of a channel's "log stream" children so far.
    static std::vector<pid_t> streamPIDs(const std::string& channel) {
        std::vector<pid_t> pids;
        std::ifstream in(SimSystemTools::folder("log") / channel / "stream.pids");
        for (std::string line; std::getline(in, line);) pids.push_back(static_cast<pid_t>(std::stol(line)));
        return pids;
    }
    std::shared_ptr<MediaControls> manager() const { return std::dynamic_pointer_cast<MediaControls>(hub->extras); }
};

TEST_F(StatusSourcesAssembly, TheExtrasSourcesRunInTheHubsOneSetAndQuittingStopsThem) {
    write("log", "focus/show-1h", SourcesFixture::ndjson(work));
    write("tmutil", "status", "Backup session status:\n{\n    Running = 1;\n    BackupPhase = Copying;\n}\n");
    storeExtras({extra(ExtraKind::focus, 1), extra(ExtraKind::timeMachine, 2)});
    startHub();
    ASSERT_TRUE(settle([&] { return logged("focus: boot Work (briefcase.fill)"); }));
    ASSERT_TRUE(settle([&] { return logged("timemachine: backup running (Copying)"); }));
    // The extras read the hub's sources: one of each kind runs.
    ASSERT_TRUE(hub->statusSources->focus.get());
    ASSERT_TRUE(hub->statusSources->timeMachine.get());
    EXPECT_EQ(hub->statusSources->sharePlay.get(), nullptr) << "no extra asks for it";
    EXPECT_TRUE(manager()->hasSource("focus"));
    ASSERT_TRUE(settle([&] { return streamPIDs("focus").size() == 1; }));
    EXPECT_EQ(countLogged("focus: boot "), 1) << "one Focus source, not two";
    const auto stream = streamPIDs("focus").front();
    EXPECT_EQ(::kill(stream, 0), 0);

    // The user quits the program (the system's quit request, which the program's delegate
    // hears as in the running program): the stream child goes with it.
    application->setDelegate(programDelegate.get());
    application->terminate();
    ASSERT_TRUE(settle([&] { return ::kill(stream, 0) != 0; }, 10s)) << ::testing::PrintToString(lines());
    EXPECT_TRUE(loggedPrefix("stop: asked to quit"));
    EXPECT_EQ(hub->statusSources->focus.get(), nullptr);
    EXPECT_EQ(hub->statusSources->timeMachine.get(), nullptr);
    EXPECT_FALSE(manager()->hasSource("focus"));
}

TEST_F(StatusSourcesAssembly, ALiveActivityCarriedOverFromTheLastLaunchIsDroppedWhenTheLiftFindsNoPill) {
    // What the last launch kept: an activity no line of this launch confirms.
    LiveActivities::Saved saved;
    LiveActivity parcel;
    parcel.id = "ABCDEF01";
    parcel.bundleID = "com.example.parcels";
    parcel.startedAt = Instant(Seconds(WallClock::secondsSince2001() - 90));
    parcel.agent = desktop->agentPID();
    saved.active.push_back(parcel);
    const auto text = saved.toText();
    UserDefaults::standard()->set("trelis.liveActivities.v1", DefaultsValue::Data(text.begin(), text.end()));
    const auto live = extra(ExtraKind::liveActivity, 3);
    storeExtras({live});

    // The second start: the activity comes back from before, so the extra shows.
    startHub();
    ASSERT_TRUE(settle([&] { return loggedPrefix("liveactivity: boot 1 running"); }));
    ASSERT_TRUE(hub->statusSources->liveActivities.get());
    auto button = manager()->item(live.id);
    ASSERT_TRUE(time.runUntil([&] { return button->isVisible(); }, 10s));

    // The user presses the extra (from the panel or the search, as the program presses it for
    // them) and asks for the pills; none comes, so what came from before is let go.
    ASSERT_TRUE(manager()->press(ItemID::status("app.vesk9.Trelis", live.autosaveName()), false));
    time.runFor(200ms);
    ASSERT_TRUE(SimUser::chooseFromMenu(*desktop, {"Show the pills on the bar"}))
        << ::testing::PrintToString(application->openMenu() ? application->openMenu()->titles() : std::vector<std::string>{});
    ASSERT_TRUE(time.runUntil([&] { return logged("liveactivity: the lift brought no pill back"); }, 30s));
    EXPECT_TRUE(loggedPrefix("liveactivity: no pill for what came from before this launch — "));
    EXPECT_TRUE(hub->statusSources->liveActivities.get()->activities().active.empty());
}

} // namespace
} // namespace trelis::test
