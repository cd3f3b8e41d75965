#pragma once

// Whether a camera, a microphone or an audio output is in use anywhere on the machine, and
// whether media playback matters now: audio output has run for a while, or did so within the last
// five minutes. Learns of changes from the device frameworks' listeners and, as a safety net, a
// 30 s poll; publishes through one change callback on the main thread.
//
// The extras manager makes one while an extra needs it and calls `stop()` before dropping it.
// Listeners carry a registry token, so a call that arrives after the monitor went finds nothing.

#include "platform/Clock.h"
#include "platform/MediaDevices.h"
#include "platform/RunLoop.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace trelis {

class CameraMicMonitor : public std::enable_shared_from_this<CameraMicMonitor> {
public:
    // Makes the monitor, adds its listeners and runs the first update, which always calls
    // `onChange` (the published relevance starts true and the first answer is false).
    static std::shared_ptr<CameraMicMonitor> make(MediaDevices* devices, std::function<void()> onChange);
    ~CameraMicMonitor();
    CameraMicMonitor(const CameraMicMonitor&) = delete;
    CameraMicMonitor& operator=(const CameraMicMonitor&) = delete;

    bool cameraActive = false;
    bool micActive = false;
    bool audioOutputActive = false;
    WallClock::time_point lastAudioActiveAt;
    std::optional<WallClock::time_point> audioRunningSince;
    bool lastMediaRelevant = true;
    std::function<void()> onChange;

    // Audio output ran for 5 s or more, or did so within the last 300 s.
    bool mediaRelevant() const;
    bool audioSustained() const;
    void update();
    void stop();

    // The devices carrying our listeners now.
    const std::vector<std::uint32_t>& audioListeners() const { return audioListenerDevices; }
    const std::vector<std::uint32_t>& cameraListeners() const { return cmioListenerDevices; }

private:
    CameraMicMonitor(MediaDevices* devices, std::function<void()> onChange);
    std::vector<std::uint32_t> deviceIDs(MediaFramework framework) const;
    bool anyCameraRunning() const;
    bool anyAudioDeviceRunning(std::uint32_t scope) const;
    void addListeners();
    void removeListeners(const std::vector<std::uint32_t>& audio, const std::vector<std::uint32_t>& cmio);
    void resetListeners();
    static void listenerProc(std::uint32_t object, const std::vector<MediaPropertyAddress>& changed,
                             std::uintptr_t context);

    MediaDevices* devices;
    std::uintptr_t token = 0;
    RunLoop::Timer timer;
    RunLoop::Timer sustainedTimer;
    std::vector<std::uint32_t> audioListenerDevices;
    std::vector<std::uint32_t> cmioListenerDevices;
};

} // namespace trelis
