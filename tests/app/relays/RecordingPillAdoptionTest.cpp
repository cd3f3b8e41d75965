// The screen-recording pill through the program's assembly: the hub watches the screen-capture
// application from its start or its launch, adopts the pill when a recording starts and, while
// sections are kept grouped, places it; the bar is walked when the pill's items change or the
// application quits.

#include "app/support/AppFixture.h"
#include "app/support/SourcesFixture.h"

#include "Trelis/transitions/TransitionCoordinator.h"
#include "platform/ExternalWork.h"
#include "platform/UserDefaults.h"
#include "sim/SimEventSystem.h"

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

class RecordingPillAdoption : public AppFixture {
protected:
    void SetUp() override { buildRealisticBar(); }

    std::int32_t launchCapture() {
        SimProcess process;
        process.bundleIdentifier = "com.apple.screencaptureui";
        process.localizedName = "Screenshot";
        return capture = desktop->launch(process);
    }
    SimItemKey addPill() {
        SimItemSpec spec;
        spec.pid = capture;
        spec.title = "Stop";
        spec.extrasTitle = "Stop";
        return keys["com.apple.screencaptureui"] = desktop->addItem(spec);
    }
    // The n-th stream the hub's watcher opened prints a recording start.
    static void recordingStartsOnStream(int n) {
        const auto path = SimSystemTools::folder("log") / "recording" / ("stream.feed." + std::to_string(n));
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary | std::ios::app) << SourcesFixture::ndjson("Recording started");
    }
    // The stand-ins are real processes: virtual time waits for their answers.
    bool settle(const std::function<bool()>& predicate, Duration limit) {
        ExternalWork answers;
        return time.runUntil(predicate, limit);
    }
    bool settleLogged(const std::string& line, Duration limit = 1min) {
        return settle([&] { return logged(line); }, limit);
    }
    std::string dump() const {
        std::string out;
        for (const auto& line : lines())
            if (line.starts_with("recording:")) out += line + "\n";
        return out;
    }

    double pillX() const { return desktop->frameOnMain(keys.at("com.apple.screencaptureui")).value_or(Rect{}).minX(); }
    double chevronX() const {
        for (auto key : desktop->order())
            if (auto spec = desktop->item(key); spec && spec->pid == desktop->ownPID())
                return desktop->frameOnMain(key).value_or(Rect{}).minX();
        return 0;
    }

    std::int32_t capture = 0;
};

TEST_F(RecordingPillAdoption, ARecordingStartedAfterLaunchIsAdoptedAndItsItemsAndQuitWalkTheBar) {
    startHub();
    time.runFor(10s);
    launchCapture();
    time.runFor(1s);
    addPill();
    ASSERT_TRUE(settleLogged("recording: pill up, walking", 5s)) << dump();

    recordingStartsOnStream(1);
    ASSERT_TRUE(settleLogged("recording: started, adopting the pill")) << dump();
    // Grouping is off here: the pill is taken in but not placed.
    time.runFor(15s);
    EXPECT_EQ(countLogged("recording: pill left where it is"), 0) << dump();
    EXPECT_EQ(countLogged("recording: pill moved to Visible"), 0) << dump();
    EXPECT_FALSE(hub->transitions().heldBars.placingSectionless);

    desktop->quit(capture);
    ASSERT_TRUE(settleLogged("recording: screencaptureui quit, walking", 5s)) << dump();
}

TEST_F(RecordingPillAdoption, WithSectionsGroupedThePillIsPlacedInVisible) {
    launchCapture();
    addPill();
    // A screen-capture application running at start is watched from the start.
    startHub();
    ASSERT_TRUE(settleLogged("recording: pill up, walking", 10s)) << dump();
    // A stray pill left of the chevron stays there until a recording starts with sections grouped.
    placeLeftOfChevron({"com.apple.screencaptureui"});
    time.runFor(10s);
    ASSERT_LT(pillX(), chevronX());
    UserDefaults::standard()->set("trelis.keepSectionsGrouped", true);

    recordingStartsOnStream(1);
    ASSERT_TRUE(settleLogged("recording: started, adopting the pill")) << dump();
    // From here on only virtual time matters.
    ASSERT_TRUE(time.runUntil(
        [&] {
            return logged("recording: pill moved to Visible") || logged("recording: pill already in Visible") ||
                   loggedPrefix("recording: pill left where it is");
        },
        1min))
        << dump();
    EXPECT_TRUE(logged("recording: pill moved to Visible")) << dump();
    time.runFor(2s);
    EXPECT_FALSE(hub->transitions().heldBars.placingSectionless);
    EXPECT_FALSE(hub->transitions().heldBars.heldPassClicks);
}

TEST_F(RecordingPillAdoption, AMouseButtonHeldThroughoutLeavesThePillWhereItIs) {
    launchCapture();
    addPill();
    startHub();
    placeLeftOfChevron({"com.apple.screencaptureui"});
    time.runFor(10s);
    ASSERT_LT(pillX(), chevronX());
    UserDefaults::standard()->set("trelis.keepSectionsGrouped", true);

    InputEvent press;
    press.type = EventType::leftMouseDown;
    press.location = {700, 500};
    press.clickCount = 1;
    desktop->events().userEvent(press);
    recordingStartsOnStream(1);
    ASSERT_TRUE(settleLogged("recording: started, adopting the pill")) << dump();
    ASSERT_TRUE(time.runUntil([&] { return loggedPrefix("recording: pill left where it is"); }, 1min)) << dump();
    EXPECT_TRUE(logged("recording: pill left where it is — 10s with a mouse button held")) << dump();
    EXPECT_EQ(countLogged("recording: pill moved to Visible"), 0);
}

TEST_F(RecordingPillAdoption, AGoneCountWalksTwiceAndTheWalkTasksNeedNoHub) {
    startHub();
    launchCapture();
    const auto pill = addPill();
    ASSERT_TRUE(settleLogged("recording: pill up, walking", 5s)) << dump();
    desktop->removeItem(pill);
    ASSERT_TRUE(settleLogged("recording: pill gone, walking", 5s)) << dump();
}

} // namespace
} // namespace trelis::test
