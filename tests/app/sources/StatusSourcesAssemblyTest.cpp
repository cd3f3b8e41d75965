// The status sources as the program's assembly holds them: a reader starts one through the hub,
// its changes reach the reader, a second start keeps the one running, and quitting the program
// stops every one, so no tool child outlives it.

#include "app/support/AppFixture.h"
#include "app/support/SourcesFixture.h"

#include "Trelis/AppState.h"
#include "Trelis/sources/StatusSources.h"
#include "platform/ExternalWork.h"

#include <csignal>

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

const std::string work = "Did receive state update: <DNDState active: 1; mode: <DNDMode name: Work; modeIdentifier: "
                         "com.apple.focus.work; symbolImageName: briefcase.fill>; previousState: <DNDState active: 0>";

class StatusSourcesAssembly : public AppFixture {
protected:
    void SetUp() override { buildRealisticBar(); }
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
};

TEST_F(StatusSourcesAssembly, AReaderStartsSourcesThroughTheHubAndQuittingStopsThem) {
    write("log", "focus/show-1h", SourcesFixture::ndjson(work));
    write("tmutil", "status", "Backup session status:\n{\n    Running = 1;\n    BackupPhase = Copying;\n}\n");
    startHub();
    ASSERT_TRUE(hub->statusSources);
    EXPECT_EQ(hub->statusSources->focus.get(), nullptr);  // nothing runs until a reader asks

    int focusChanges = 0, backupChanges = 0;
    auto& focus = hub->statusSources->focus.start([&] { ++focusChanges; });
    auto& again = hub->statusSources->focus.start([] {});
    EXPECT_EQ(&focus, &again);
    hub->statusSources->timeMachine.start([&] { ++backupChanges; });
    ASSERT_TRUE(settle([&] { return focusChanges == 1 && backupChanges == 1; }));
    EXPECT_TRUE(logged("focus: boot Work (briefcase.fill)"));
    EXPECT_TRUE(logged("timemachine: backup running (Copying)"));
    ASSERT_TRUE(settle([&] { return streamPIDs("focus").size() == 1; }));
    const auto stream = streamPIDs("focus").front();
    EXPECT_EQ(::kill(stream, 0), 0);

    // The program quits: the stream child goes with it and the sources are dropped.
    hub->stop();
    ASSERT_TRUE(settle([&] { return ::kill(stream, 0) != 0; }, 10s));
    EXPECT_EQ(hub->statusSources->focus.get(), nullptr);
    EXPECT_EQ(hub->statusSources->timeMachine.get(), nullptr);
}

} // namespace
} // namespace trelis::test
