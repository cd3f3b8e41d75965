#pragma once

// The platform's "distant past" (the first day of year 1): the date of what has not happened yet.

#include "platform/Clock.h"

namespace trelis {

inline constexpr double distantPastSince2001 = -63'114'076'800.0;

inline WallClock::time_point distantPast() { return WallClock::fromSecondsSince2001(distantPastSince2001); }

} // namespace trelis
