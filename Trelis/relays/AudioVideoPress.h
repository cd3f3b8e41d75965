#pragma once

// The system's camera and microphone indicator, worked through Accessibility on behalf of the own
// camera and microphone extra: found in the menu-bar agent's tree by identifier patterns, pressed
// (at most twice) until a panel window shows, and that panel watched until it closes. It also
// answers whether the indicator is on the bar and whether a click of the extra is not to be
// relayed because the pressed panel is open or closed a moment ago. The tree walks run off the
// main thread; everything else is main thread only.

#include "TrelisEngine/EngineLog.h"
#include "base/Geometry.h"
#include "platform/Accessibility.h"
#include "platform/Clock.h"
#include "platform/DesktopServices.h"
#include "platform/Task.h"

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace trelis {

class AudioVideoPress : public std::enable_shared_from_this<AudioVideoPress> {
public:
    struct Services {
        DesktopServices desktop;
        LogSink log;
    };

    // The standard patterns, in the order they are tried.
    static const std::vector<std::string>& audioVideoPatterns();
    // A pattern ending in "-" matches every identifier it begins; any other only itself.
    static bool matches(std::string_view pattern, std::string_view identifier);
    // "AV Controls", "audiovideo", "faceTime": a pattern's name in the log.
    static std::string displayName(std::string_view pattern);

    explicit AudioVideoPress(Services services);

    // Finds and presses the indicator nearest the point's display; true when a new panel showed.
    Task<bool> pressAudioVideoPill(std::vector<std::string> patterns, Point point);
    // True (and the panel forgotten) when the pressed panel is open or closed under 0.5 s ago.
    bool audioVideoPressDebounce();
    // Whether the indicator is on the bar; the answer is reused for 0.5 s.
    bool controlCenterShowsAudioVideo();
    // The next visibility check walks the bar again.
    void forgetVisibilityAnswer() { lastWalkAt.reset(); }

    std::optional<std::uint32_t> openPanel() const { return audioVideoOpenPanel; }

private:
    struct Candidate {
        AXElement element;
        Rect frame;
        std::string pattern;
    };
    struct Found {
        AXElement element;
        std::string pattern;
    };

    std::optional<AXElement> agentElement() const;
    std::optional<Found> findAudioVideoPill(AXElement app, std::optional<std::uint32_t> display,
                                            const std::vector<std::string>& patterns) const;
    void collect(AXElement element, int depth, const std::vector<std::string>& patterns,
                 std::vector<Candidate>& into) const;
    std::optional<Rect> frameOf(AXElement element) const;
    std::optional<std::uint32_t> displayContaining(Point point) const;
    std::set<std::uint32_t> panelWindows() const;
    Task<std::optional<std::uint32_t>> runAudioVideoPress(std::optional<std::uint32_t> display,
                                                          std::vector<std::string> patterns);
    void startPanelWatch(std::uint32_t window);

    Services services;
    std::optional<std::uint32_t> audioVideoOpenPanel;
    WallClock::time_point audioVideoPanelClosedAt;
    TaskHandle<void> audioVideoPanelWatch;
    std::optional<MonotonicInstant> lastWalkAt;
    bool checkAnswer = false;
};

} // namespace trelis
