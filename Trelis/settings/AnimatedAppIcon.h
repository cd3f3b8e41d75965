#pragma once

// The program's icon as drawn inside its own windows (the About pane shows it at 96 points): a
// bracket open to the left with a solid dot in its mouth on the accent-purple tile, and two faint
// crescent trails left of the dot that slide into it and fade, then come back, once every 5.7
// seconds. With reduce motion on, the icon is still. The marks are placed in a 1024-unit design
// square and scaled to the icon's size, so it stays sharp at every size. The window that shows the
// icon gives it the seconds since it came on screen and draws it again while the trails move.

#include "platform/view/View.h"

#include <cstdint>
#include <vector>

namespace trelis {

class AnimatedAppIcon {
public:
    static constexpr double designSize = 1024;
    static constexpr double step = 96.574;  // from the dot's centre to the near trail's
    static constexpr double cycle = 5.7;
    static constexpr std::uint32_t tileColour = 0x6841ED;

    struct DotPhases {
        double d1 = 0;  // the near trail: 0 at rest, 1 merged into the dot
        double d2 = 0;  // the far trail
        bool operator==(const DotPhases&) const = default;
    };
    // A target value reached at the end of `duration` seconds.
    struct Keyframe {
        double value = 0;
        double duration = 0;
        bool operator==(const Keyframe&) const = default;
    };

    explicit AnimatedAppIcon(double size) : size(size) {}

    double size;
    bool reduceMotion = false;

    // The five keyframes of one trail: at rest for `rest` s, in over 0.45 s, held 0.4 s, out over
    // 0.45 s, at rest for `tail` s.
    static std::vector<Keyframe> phaseTrack(double rest, double tail);
    // A track's value `seconds` into its repeating cycle, smooth through every keyframe.
    static double phaseAt(const std::vector<Keyframe>& track, double seconds);
    static DotPhases phasesAt(double seconds);
    // The tile with the mark at these phases.
    View face(DotPhases phases) const;
    // The icon `seconds` after it came on screen (at rest when motion is reduced).
    View body(double seconds) const;
    // How long from `seconds` on the trails stay as they are (0 while they move): a window
    // showing the icon draws it again only while it moves.
    static double stillFor(double seconds);
    double cornerRadius() const { return 0.225 * size; }
};

} // namespace trelis
