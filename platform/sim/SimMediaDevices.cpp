/*
 * Keeps the simulated devices in two maps, one for audio and one for cameras, and answers reads
 * and listener calls from them. One mutex guards the maps, the failure switches, the listener list
 * and the id counter. A change edits the map first and then, still under the lock, posts a task
 * for each matching listener, so a listener that reads back finds the new state or a later one.
 * The failure switches only alter later answers and notify nobody.
 */
#include "sim/SimMediaDevices.h"

#include "platform/Executor.h"

#include <algorithm>

namespace trelis {

SimMediaDevices::SimMediaDevices() {
    // The braces give input, then output; running and unreadable stay false.
    audio[builtInOutput] = Device{false, true};
    audio[builtInMicrophone] = Device{true, false};
    cameras[builtInCamera] = Device{};
}

SimMediaDevices::~SimMediaDevices() = default;

std::uint32_t SimMediaDevices::plugInAudioDevice(bool input, bool output) {
    std::lock_guard guard(lock);
    // Both frameworks draw from one counter that starts at 100, above the built-in ids, and an
    // unplugged device's id is not handed out again.
    const auto id = nextID++;
    audio[id] = Device{input, output};
    notifyLocked(MediaFramework::audio, MediaProperty::systemObject, MediaProperty::devices);
    return id;
}

std::uint32_t SimMediaDevices::plugInCamera() {
    std::lock_guard guard(lock);
    const auto id = nextID++;
    cameras[id] = Device{};
    notifyLocked(MediaFramework::camera, MediaProperty::systemObject, MediaProperty::devices);
    return id;
}

void SimMediaDevices::unplug(MediaFramework framework, std::uint32_t device) {
    std::lock_guard guard(lock);
    // Unplugging an unknown id erases nothing and so notifies nobody. Listeners on the device
    // itself stay in the list until they are removed.
    if (devicesOf(framework).erase(device)) notifyLocked(framework, MediaProperty::systemObject, MediaProperty::devices);
}

void SimMediaDevices::setRunning(MediaFramework framework, std::uint32_t device, bool running) {
    std::lock_guard guard(lock);
    auto found = devicesOf(framework).find(device);
    // Setting the state a device already has is no change, so listeners hear only of real starts
    // and stops.
    if (found == devicesOf(framework).end() || found->second.running == running) return;
    found->second.running = running;
    notifyLocked(framework, device, MediaProperty::runningSomewhere);
}

void SimMediaDevices::setListFails(MediaFramework framework, bool fails) {
    std::lock_guard guard(lock);
    if (fails) listFails.insert(framework);
    else listFails.erase(framework);
}

void SimMediaDevices::setRunningUnreadable(MediaFramework framework, std::uint32_t device, bool unreadable) {
    std::lock_guard guard(lock);
    if (auto found = devicesOf(framework).find(device); found != devicesOf(framework).end())
        found->second.unreadable = unreadable;
}

void SimMediaDevices::setListenerRefused(MediaFramework framework, std::uint32_t object, bool isRefused) {
    std::lock_guard guard(lock);
    if (isRefused) refused.insert({framework, object});
    else refused.erase({framework, object});
}

int SimMediaDevices::listenerCount() const {
    std::lock_guard guard(lock);
    return static_cast<int>(listeners.size());
}

std::optional<std::vector<std::uint32_t>> SimMediaDevices::deviceIDs(MediaFramework framework) const {
    std::lock_guard guard(lock);
    // No value means the list could not be read, which differs from an empty list of no devices.
    if (listFails.contains(framework)) return std::nullopt;
    std::vector<std::uint32_t> ids;
    // The map is ordered, so ids come out ascending: 40, 41, then 100 for the first audio device
    // plugged in.
    for (const auto& [id, device] : devicesOf(framework)) ids.push_back(id);
    return ids;
}

std::optional<std::uint32_t> SimMediaDevices::runningSomewhere(MediaFramework framework, std::uint32_t device) const {
    std::lock_guard guard(lock);
    auto found = devicesOf(framework).find(device);
    if (found == devicesOf(framework).end() || found->second.unreadable) return std::nullopt;
    return found->second.running ? 1u : 0u;
}

std::optional<std::uint32_t> SimMediaDevices::streamsSize(std::uint32_t device, std::uint32_t scope) const {
    std::lock_guard guard(lock);
    auto found = audio.find(device);
    // Only audio devices are looked up, so a camera's id gives no value, as an unknown one does.
    if (found == audio.end()) return std::nullopt;
    // One stream id (four bytes) per scope the device has streams in.
    if (scope == MediaProperty::scopeInput) return found->second.input ? 4u : 0u;
    if (scope == MediaProperty::scopeOutput) return found->second.output ? 4u : 0u;
    return std::nullopt;
}

int SimMediaDevices::addListener(MediaFramework framework, std::uint32_t object, MediaPropertyAddress address,
                                 MediaListener procedure, std::uintptr_t context) {
    std::lock_guard guard(lock);
    const bool known = object == MediaProperty::systemObject || devicesOf(framework).contains(object);
    if (!known || refused.contains({framework, object})) return fourCharCode("who?");
    // Of the address only the selector is kept, so two registrations that differ elsewhere in the
    // address count as the same.
    const Listener added{framework, object, address.selector, procedure, context};
    // Adding the same listener twice succeeds but keeps one entry, so one removal is enough to end
    // it.
    if (std::ranges::find(listeners, added) == listeners.end()) listeners.push_back(added);
    return 0;
}

int SimMediaDevices::removeListener(MediaFramework framework, std::uint32_t object, MediaPropertyAddress address,
                                    MediaListener procedure, std::uintptr_t context) {
    std::lock_guard guard(lock);
    // The device is not looked up, so a listener can still be removed after its device was
    // unplugged.
    return std::erase(listeners, Listener{framework, object, address.selector, procedure, context}) ? 0 : fourCharCode("who?");
}

void SimMediaDevices::notifyLocked(MediaFramework framework, std::uint32_t object, std::uint32_t selector) {
    for (const auto& each : listeners) {
        if (each.framework != framework || each.object != object || each.selector != selector) continue;
        // The task carries copies of what it needs, so it never touches the listener list, and the
        // procedure is free to call back into this object.
        backgroundExecutor().post([procedure = each.procedure, context = each.context, object, selector] {
            procedure(object, {MediaPropertyAddress{selector}}, context);
        });
    }
}

} // namespace trelis
