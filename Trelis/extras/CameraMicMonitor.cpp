/*
 * Tracks whether cameras, microphones and audio outputs are running, and for how long output has
 * run. Listener calls, a repeating timer and a one-shot timer all lead to `update()`, which reads
 * every device afresh, compares the result with the published fields and calls `onChange` if
 * something differs. Listener calls carry a number instead of a pointer; the registry turns it
 * back into a monitor under a lock, and the work is then posted to the main run loop. Objects must
 * come from `make`, since `update()` relies on shared ownership for its weak reference.
 */
#include "Trelis/extras/CameraMicMonitor.h"

#include "Trelis/DistantPast.h"

#include <chrono>
#include <map>
#include <mutex>

namespace trelis {

namespace {

using namespace std::chrono_literals;

// The threshold is inclusive: output that has run for exactly five seconds counts as sustained.
constexpr auto sustainedAfter = 5s;
constexpr auto relevantFor = 300s;

// The monitors the listener procedures may reach, by token. A token is never reused, so a call
// that arrives after its monitor went finds nothing.
struct Registry {
    // Guards both the map and the counter.
    std::mutex lock;
    // Weak, so an entry never keeps its monitor alive.
    std::map<std::uintptr_t, std::weak_ptr<CameraMicMonitor>> monitors;
    // Starts at 1, so a monitor's initial token of 0 matches no entry.
    std::uintptr_t next = 1;
};

Registry& registry() {
    static Registry shared;
    return shared;
}

const MediaPropertyAddress devicesAddress{MediaProperty::devices};
const MediaPropertyAddress runningAddress{MediaProperty::runningSomewhere};

} // namespace

std::shared_ptr<CameraMicMonitor> CameraMicMonitor::make(MediaDevices* devices, std::function<void()> onChange) {
    // `make_shared` cannot reach the private constructor, hence the plain `new`.
    auto monitor = std::shared_ptr<CameraMicMonitor>(new CameraMicMonitor(devices, std::move(onChange)));
    {
        auto& shared = registry();
        std::lock_guard guard(shared.lock);
        // The token must be set before `addListeners`, which hands it to the device frameworks as
        // the context.
        monitor->token = shared.next++;
        shared.monitors[monitor->token] = monitor;
    }
    // The monitor owns the timer, so a strong capture would form a cycle and it would never be
    // destroyed.
    std::weak_ptr<CameraMicMonitor> weak = monitor;
    monitor->timer = RunLoop::main().addRepeatingTimer(
        30s,
        [weak] {
            if (auto self = weak.lock()) self->update();
        },
        {.tolerance = 5s, .mode = RunLoop::Mode::defaultMode});
    // Listeners go in before the first reading, so a change that happens between the two steps is
    // still reported.
    monitor->addListeners();
    monitor->update();
    return monitor;
}

// The distant past stands for "no sustained output yet" and keeps `mediaRelevant()` false at the
// start.
CameraMicMonitor::CameraMicMonitor(MediaDevices* devices, std::function<void()> onChange)
    : lastAudioActiveAt(distantPast()), onChange(std::move(onChange)), devices(devices) {
    RunLoop::assertMainThread();
}

CameraMicMonitor::~CameraMicMonitor() {
    removeListeners(audioListenerDevices, cmioListenerDevices);
    auto& shared = registry();
    std::lock_guard guard(shared.lock);
    shared.monitors.erase(token);
}

bool CameraMicMonitor::audioSustained() const {
    return audioRunningSince && WallClock::now() - *audioRunningSince >= sustainedAfter;
}

// Nothing is scheduled for the moment the 300 seconds run out; the next `update()`, at the latest
// the repeating timer's, notices it.
bool CameraMicMonitor::mediaRelevant() const {
    return audioSustained() || WallClock::now() - lastAudioActiveAt < relevantFor;
}

// No device service and a failed query both give an empty list, so the loops over this result may
// use `devices` without a null check of their own.
std::vector<std::uint32_t> CameraMicMonitor::deviceIDs(MediaFramework framework) const {
    if (!devices) return {};
    return devices->deviceIDs(framework).value_or(std::vector<std::uint32_t>{});
}

bool CameraMicMonitor::anyCameraRunning() const {
    for (auto device : deviceIDs(MediaFramework::camera)) {
        auto running = devices->runningSomewhere(MediaFramework::camera, device);
        if (running && *running != 0) return true;
    }
    return false;
}

bool CameraMicMonitor::anyAudioDeviceRunning(std::uint32_t scope) const {
    for (auto device : deviceIDs(MediaFramework::audio)) {
        // A size of zero means the device has no streams in this direction; an unreadable size is
        // treated the same way.
        auto size = devices->streamsSize(device, scope);
        if (!size || *size == 0) continue;
        auto running = devices->runningSomewhere(MediaFramework::audio, device);
        if (running && *running != 0) return true;
    }
    return false;
}

void CameraMicMonitor::update() {
    RunLoop::assertMainThread();
    const bool camera = anyCameraRunning();
    const bool microphone = anyAudioDeviceRunning(MediaProperty::scopeInput);
    // Must be read before the run is reset below, or the end of a sustained run would go
    // unnoticed.
    const bool wasSustained = audioSustained();
    const bool output = anyAudioDeviceRunning(MediaProperty::scopeOutput);
    // The start time is set once per run; later updates during the same run leave it and the
    // one-shot timer alone.
    if (output && !audioRunningSince) {
        audioRunningSince = WallClock::now();
        // A little past the five seconds, so the update finds the run sustained.
        sustainedTimer = RunLoop::main().addTimer(5100ms, [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->update();
        });
    } else if (!output) {
        audioRunningSince.reset();
        sustainedTimer = {};
    }
    // The moment sustained output stops counts as its last activity.
    if (wasSustained || audioSustained()) lastAudioActiveAt = WallClock::now();
    // With output from 0 s to 60 s, the update at the stop sets the last activity to 60 s, and
    // media stays relevant until 360 s. A run that ends after 3 s never moves it.
    const bool relevant = mediaRelevant();
    if (camera == cameraActive && microphone == micActive && output == audioOutputActive && relevant == lastMediaRelevant)
        return;
    // Stored before the callback, so `onChange` reads the new state from the fields.
    cameraActive = camera;
    micActive = microphone;
    audioOutputActive = output;
    lastMediaRelevant = relevant;
    if (onChange) onChange();
}

void CameraMicMonitor::stop() {
    timer = {};
    sustainedTimer = {};
    resetListeners();
}

// The system object reports changes to the device list, each device its own running state. Only
// devices whose registration returned 0 are recorded, so the lists name just those that need
// removing.
void CameraMicMonitor::addListeners() {
    if (!devices) return;
    const auto context = token;
    devices->addListener(MediaFramework::audio, MediaProperty::systemObject, devicesAddress, &listenerProc, context);
    for (auto device : deviceIDs(MediaFramework::audio))
        if (devices->addListener(MediaFramework::audio, device, runningAddress, &listenerProc, context) == 0)
            audioListenerDevices.push_back(device);
    devices->addListener(MediaFramework::camera, MediaProperty::systemObject, devicesAddress, &listenerProc, context);
    for (auto device : deviceIDs(MediaFramework::camera))
        if (devices->addListener(MediaFramework::camera, device, runningAddress, &listenerProc, context) == 0)
            cmioListenerDevices.push_back(device);
}

// Passes the same addresses, procedure and token as `addListeners`, so each removal names the
// registration it undoes.
void CameraMicMonitor::removeListeners(const std::vector<std::uint32_t>& audio, const std::vector<std::uint32_t>& cmio) {
    if (!devices) return;
    devices->removeListener(MediaFramework::audio, MediaProperty::systemObject, devicesAddress, &listenerProc, token);
    devices->removeListener(MediaFramework::camera, MediaProperty::systemObject, devicesAddress, &listenerProc, token);
    for (auto device : audio)
        devices->removeListener(MediaFramework::audio, device, runningAddress, &listenerProc, token);
    for (auto device : cmio)
        devices->removeListener(MediaFramework::camera, device, runningAddress, &listenerProc, token);
}

// Has to precede a repeated `addListeners`, which appends to the lists and would otherwise enter
// devices twice.
void CameraMicMonitor::resetListeners() {
    removeListeners(audioListenerDevices, cmioListenerDevices);
    audioListenerDevices.clear();
    cmioListenerDevices.clear();
}

void CameraMicMonitor::listenerProc(std::uint32_t, const std::vector<MediaPropertyAddress>& changed,
                                    std::uintptr_t context) {
    // Declared outside the locked block so that it is released after the lock. If this were the
    // last reference, the destructor would run here and take the same mutex, which a thread must
    // not lock twice.
    std::shared_ptr<CameraMicMonitor> monitor;
    {
        auto& shared = registry();
        std::lock_guard guard(shared.lock);
        auto found = shared.monitors.find(context);
        if (found == shared.monitors.end()) return;
        monitor = found->second.lock();
    }
    if (!monitor) return;
    bool listChanged = false;
    for (const auto& address : changed)
        if (address.selector == MediaProperty::devices) listChanged = true;
    // The strong reference moves into the closure, so the monitor lives until the posted work has
    // run. A changed device list rebuilds the listeners first, so that new devices are covered.
    RunLoop::main().post([monitor = std::move(monitor), listChanged] {
        if (listChanged) {
            monitor->resetListeners();
            monitor->addListeners();
        }
        monitor->update();
    });
}

} // namespace trelis
