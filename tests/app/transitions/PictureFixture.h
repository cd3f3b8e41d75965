#pragma once

// The coordinator's camera work on the simulated desktop: the hub's coordinator, bar pictures
// drawn by hand at one pixel a point (or two), and the bar photographed for real.

#include "app/ghosts/PictureDesktop.h"
#include "app/support/AppFixture.h"

#include "Trelis/transitions/TransitionCoordinator.h"
#include "TrelisEngine/AgentBarEngine.h"

#include <string>
#include <vector>

namespace trelis::test {

// The hand-drawn bar's grey and an icon's dark ink.
inline constexpr Pixel grey{128, 128, 128, 255};
inline constexpr Pixel dark{20, 20, 20, 255};

class PictureFixture : public AppFixture {
protected:
    using Coordinator = TransitionCoordinator;
    using StripItem = TransitionCoordinator::StripItem;

    TransitionCoordinator& coordinator() { return hub->transitions(); }

    // A stretch of bar of `width` points at x, `scale` pixels a point, 32 pt high; the frame is
    // bottom-left based like every bar picture's.
    static Snapshot barPicture(double x, double width, int scale, const std::function<void(Bitmap&)>& draw = {}) {
        Bitmap picture = solid(static_cast<int>(width) * scale, 32 * scale, grey);
        if (draw) draw(picture);
        return snapshotOf(std::move(picture), Rect::make(x, 950, width, 32));
    }
    // Fills points [x0, x1) × [y0, y1) of a picture of the stretch starting at `origin`.
    static void fill(Bitmap& picture, double origin, int scale, double x0, double x1, int y0, int y1, Pixel pixel) {
        for (int y = y0 * scale; y < y1 * scale; ++y)
            for (int x = static_cast<int>((x0 - origin) * scale); x < static_cast<int>((x1 - origin) * scale); ++x)
                paint(picture, x, y, pixel);
    }

    // The last line logged that starts with `prefix`; empty when none was.
    std::string lastLine(const std::string& prefix) const {
        std::string found;
        for (const auto& line : lines())
            if (line.starts_with(prefix)) found = line;
        return found;
    }
};

} // namespace trelis::test
