// The camera, microphone and audio monitor on the simulated machine's devices, on virtual time:
// what counts as in use, the five seconds that make output sustained and the five minutes media
// stays relevant after it, devices plugged in and out, and the frameworks' failures.

#include "Trelis/extras/CameraMicMonitor.h"
#include "platform/VirtualTime.h"
#include "sim/SimMediaDevices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace trelis::test {
namespace {

using namespace std::chrono_literals;
using Sim = SimMediaDevices;

class CameraMicMonitorTest : public ::testing::Test {
public:
    std::shared_ptr<CameraMicMonitor> make() {
        return CameraMicMonitor::make(devices.get(), [this] { ++changes; });
    }
    void audio(std::uint32_t device, bool running) { devices->setRunning(MediaFramework::audio, device, running); }
    void camera(std::uint32_t device, bool running) { devices->setRunning(MediaFramework::camera, device, running); }

    VirtualTime time;
    std::unique_ptr<SimMediaDevices> devices = std::make_unique<SimMediaDevices>();
    int changes = 0;
};

TEST_F(CameraMicMonitorTest, TheFirstUpdateTellsTheOwnerEvenWithNothingInUse) {
    auto monitor = make();
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(monitor->cameraActive || monitor->micActive || monitor->audioOutputActive);
    EXPECT_FALSE(monitor->mediaRelevant());
    time.runFor(2min);
    EXPECT_EQ(changes, 1);  // polls that find the same answers stay quiet
    monitor->stop();
}

TEST_F(CameraMicMonitorTest, EachDeviceCountsForTheScopesItHasStreamsIn) {
    struct Case {
        const char* what;
        std::function<void(CameraMicMonitorTest&)> use;
        bool camera, microphone, output;
    };
    const std::vector<Case> cases = {
        {"the built-in microphone", [](auto& t) { t.audio(Sim::builtInMicrophone, true); }, false, true, false},
        {"the built-in output", [](auto& t) { t.audio(Sim::builtInOutput, true); }, false, false, true},
        {"a headset with both", [](auto& t) { t.audio(t.devices->plugInAudioDevice(true, true), true); }, false, true, true},
        {"a device without streams", [](auto& t) { t.audio(t.devices->plugInAudioDevice(false, false), true); }, false, false, false},
        {"the camera", [](auto& t) { t.camera(Sim::builtInCamera, true); }, true, false, false},
        {"a second camera", [](auto& t) { t.camera(t.devices->plugInCamera(), true); }, true, false, false},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        devices = std::make_unique<SimMediaDevices>();
        auto monitor = make();
        each.use(*this);
        time.runFor(100ms);  // the listener's call, not the poll
        EXPECT_EQ(monitor->cameraActive, each.camera);
        EXPECT_EQ(monitor->micActive, each.microphone);
        EXPECT_EQ(monitor->audioOutputActive, each.output);
        monitor->stop();
    }
}

TEST_F(CameraMicMonitorTest, OutputMattersOnceItRanFiveSecondsAndForFiveMinutesAfterItStops) {
    auto monitor = make();
    // A short run never makes media relevant.
    audio(Sim::builtInOutput, true);
    time.runFor(4s);
    audio(Sim::builtInOutput, false);
    time.runFor(10s);
    EXPECT_FALSE(monitor->mediaRelevant());
    EXPECT_FALSE(monitor->audioRunningSince);

    // A long one does, from the one-shot update 5.1 s in, and for 300 s after it stops.
    const int before = changes;
    audio(Sim::builtInOutput, true);
    time.runFor(5s);
    EXPECT_FALSE(monitor->lastMediaRelevant);
    time.runFor(200ms);
    EXPECT_TRUE(monitor->lastMediaRelevant);
    EXPECT_EQ(changes, before + 2);  // output on, then relevant
    time.runFor(20s);
    audio(Sim::builtInOutput, false);
    time.runFor(100ms);
    EXPECT_FALSE(monitor->audioOutputActive);
    EXPECT_TRUE(monitor->mediaRelevant());
    time.runFor(295s);
    EXPECT_TRUE(monitor->lastMediaRelevant);
    // The end of the window is noticed by the next poll.
    time.runFor(40s);
    EXPECT_FALSE(monitor->lastMediaRelevant);
    monitor->stop();
}

TEST_F(CameraMicMonitorTest, APluggedInDeviceGetsItsListenerAndAnUnpluggedOneLosesIt) {
    auto monitor = make();
    const auto listening = devices->listenerCount();
    const auto added = devices->plugInCamera();
    time.runFor(100ms);
    EXPECT_EQ(devices->listenerCount(), listening + 1);
    EXPECT_NE(std::ranges::find(monitor->cameraListeners(), added), monitor->cameraListeners().end());
    camera(added, true);
    time.runFor(100ms);
    EXPECT_TRUE(monitor->cameraActive);
    devices->unplug(MediaFramework::camera, added);
    time.runFor(100ms);
    EXPECT_FALSE(monitor->cameraActive);
    EXPECT_EQ(devices->listenerCount(), listening);
    monitor->stop();
    EXPECT_EQ(devices->listenerCount(), 0);
}

TEST_F(CameraMicMonitorTest, FailuresCountAsNotInUseAndThePollCatchesWhatNoListenerHeard) {
    devices->setListenerRefused(MediaFramework::camera, Sim::builtInCamera, true);
    devices->setRunningUnreadable(MediaFramework::audio, Sim::builtInMicrophone, true);
    auto monitor = make();
    EXPECT_TRUE(monitor->cameraListeners().empty());
    camera(Sim::builtInCamera, true);
    time.runFor(1s);
    EXPECT_FALSE(monitor->cameraActive);
    time.runFor(35s);
    EXPECT_TRUE(monitor->cameraActive);
    // The microphone's listener is heard, but its state cannot be read.
    audio(Sim::builtInMicrophone, true);
    time.runFor(1s);
    EXPECT_FALSE(monitor->micActive);

    devices->setListFails(MediaFramework::camera, true);
    time.runFor(35s);
    EXPECT_FALSE(monitor->cameraActive);
    monitor->stop();
}

TEST_F(CameraMicMonitorTest, AStoppedOrDroppedMonitorHearsNothingMore) {
    auto monitor = make();
    monitor->stop();
    EXPECT_EQ(devices->listenerCount(), 0);
    camera(Sim::builtInCamera, true);
    time.runFor(2min);
    EXPECT_FALSE(monitor->cameraActive);
    EXPECT_EQ(changes, 1);

    // A dropped monitor takes its listeners with it.
    auto second = make();
    EXPECT_GT(devices->listenerCount(), 0);
    second.reset();
    EXPECT_EQ(devices->listenerCount(), 0);
    audio(Sim::builtInMicrophone, true);
    time.runFor(1s);
    EXPECT_EQ(changes, 2);
}

} // namespace
} // namespace trelis::test
