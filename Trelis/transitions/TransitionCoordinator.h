#pragma once

// The sequencer of every reveal and conceal on the bar, as far as the bar bookkeeping reaches it:
// whether it holds the bar, the anchor state, the held covers of the displays and the blink cover
// an adoption lies under. Made by the hub on first use and kept for its life. Main thread only.

#include "TrelisEngine/EngineSnapshot.h"
#include "platform/Clock.h"
#include "platform/Task.h"

#include <memory>
#include <optional>
#include <string>

namespace trelis {

class TransitionCoordinator {
public:
    // A picture of the bar laid over it while items register behind it.
    struct BlinkCover {
        std::string reason;
    };

    // What holds the bar now: a picture pass, or a quiet Apply under a cover.
    enum class BarHold { picturePass, quietApply };
    std::optional<BarHold> barHold;

    bool anchored = false;
    std::optional<bool> pendingAnchor;
    std::optional<WallClock::time_point> anchorFailedAt;

    // A short text while the coordinator holds the bar; none when it is free.
    std::optional<std::string> busyReason() const;

    // A cover over the bar for `reason`; none when no picture of the bar can be taken.
    Task<std::optional<std::shared_ptr<BlinkCover>>> raiseBlinkCover(std::string reason, double timeout);
    void liftBlinkCover(std::shared_ptr<BlinkCover> cover, const std::string& reason);

    void dropHeld(const std::string& reason);
    // Whether the revealed strip's primary display changed since it was last asked.
    bool stripPrimaryCheck();
    bool seedStrip(const EngineSnapshot& snapshot);
    void schedulePrecapture(bool followsConceal);
    void checkHeldBar(const std::string& reason);
};

} // namespace trelis
