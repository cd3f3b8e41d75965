#pragma once

// The simulated machine's audio and camera devices: a built-in output and microphone and one
// camera to begin with, each idle. Tests start and stop devices "somewhere", plug devices in and
// out, and make reads or listener registrations fail. Listeners hear of every change on the
// runtime's background executor, never on main, as the system's frameworks call them.

#include "platform/MediaDevices.h"

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace trelis {

class SimMediaDevices final : public MediaDevices {
public:
    SimMediaDevices();
    ~SimMediaDevices() override;

    static constexpr std::uint32_t builtInOutput = 40;
    static constexpr std::uint32_t builtInMicrophone = 41;
    static constexpr std::uint32_t builtInCamera = 60;

    // Plugs in an audio device with input and/or output streams, or a camera; its id.
    std::uint32_t plugInAudioDevice(bool input, bool output);
    std::uint32_t plugInCamera();
    void unplug(MediaFramework framework, std::uint32_t device);
    // Something somewhere starts or stops using the device.
    void setRunning(MediaFramework framework, std::uint32_t device, bool running);
    // Failures: the framework's device list cannot be read, a device's running state cannot be
    // read, listeners cannot be added on a device (or on the system object, id 1).
    void setListFails(MediaFramework framework, bool fails);
    void setRunningUnreadable(MediaFramework framework, std::uint32_t device, bool unreadable);
    void setListenerRefused(MediaFramework framework, std::uint32_t object, bool refused);
    // Listeners registered now, over both frameworks.
    int listenerCount() const;

    std::optional<std::vector<std::uint32_t>> deviceIDs(MediaFramework framework) const override;
    std::optional<std::uint32_t> runningSomewhere(MediaFramework framework, std::uint32_t device) const override;
    std::optional<std::uint32_t> streamsSize(std::uint32_t device, std::uint32_t scope) const override;
    int addListener(MediaFramework framework, std::uint32_t object, MediaPropertyAddress address,
                    MediaListener procedure, std::uintptr_t context) override;
    int removeListener(MediaFramework framework, std::uint32_t object, MediaPropertyAddress address,
                       MediaListener procedure, std::uintptr_t context) override;

private:
    struct Device {
        bool input = false;
        bool output = false;
        bool running = false;
        bool unreadable = false;
    };
    struct Listener {
        MediaFramework framework;
        std::uint32_t object;
        std::uint32_t selector;
        MediaListener procedure;
        std::uintptr_t context;
        bool operator==(const Listener&) const = default;
    };
    std::map<std::uint32_t, Device>& devicesOf(MediaFramework framework) {
        return framework == MediaFramework::audio ? audio : cameras;
    }
    const std::map<std::uint32_t, Device>& devicesOf(MediaFramework framework) const {
        return framework == MediaFramework::audio ? audio : cameras;
    }
    // Calls the listeners of (object, selector) later on the background executor.
    void notifyLocked(MediaFramework framework, std::uint32_t object, std::uint32_t selector);

    mutable std::mutex lock;
    std::map<std::uint32_t, Device> audio;
    std::map<std::uint32_t, Device> cameras;
    std::set<MediaFramework> listFails;
    std::set<std::pair<MediaFramework, std::uint32_t>> refused;
    std::vector<Listener> listeners;
    std::uint32_t nextID = 100;
};

} // namespace trelis
