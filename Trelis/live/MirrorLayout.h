#pragma once

// The arithmetic of laying a display's pill mirrors out on its cover, apart from the layers: the
// spacing the system drew between its pills, and which mirrors keep their place when the room is
// too small. Frames are Accessibility frames (top-left based); only x and widths matter here.

#include "base/Geometry.h"
#include "platform/Clock.h"
#include "platform/Layers.h"

#include <cstddef>
#include <vector>

namespace trelis::MirrorLayout {

// The shared motion curves of live mode: mirrors slide in and shift, leave, and fade.
inline constexpr TimingCurve slideCurve{0.16, 1.0, 0.3, 1.0};
inline constexpr TimingCurve leaveCurve{0.55, 0.0, 0.8, 0.4};
inline constexpr TimingCurve fadeCurve{0.42, 0.0, 0.58, 1.0};

// The upper median of the gaps between neighbours that are wider than 0 and narrower than 60 pt;
// 8 pt when there is none.
double spacing(const std::vector<Rect>& visuals);

// Which of the mirrors (left to right, with their widths and when each was made) keep a place in a
// room `room` wide: while two or more do not fit with `gap` between them, the oldest goes (the left
// one of equally old ones). At least one always stays, even when it does not fit.
std::vector<bool> keep(const std::vector<double>& widths, const std::vector<WallClock::time_point>& firstSeen,
                       double gap, double room);

} // namespace trelis::MirrorLayout
