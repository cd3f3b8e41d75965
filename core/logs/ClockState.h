#pragma once

// The clock a pill mirror learns from its pill (a timer counting down, a stopwatch or a call
// counting up) and then advances on its own, so that the mirror ticks with the real pill without
// reading it every second. Clock texts come as "m:ss" or "h:mm:ss".

#include "core/model/JSONTypes.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trelis {

struct ClockState {
    std::optional<int> index;     // which of the mirror's texts shows the clock
    int dir = 0;                  // +1 counting up, −1 counting down, 0 not known yet
    std::string text;             // the clock text as last read from the pill
    int seconds = 0;              // the value of `text`
    std::optional<Instant> tick;  // when the pill's clock took the value `seconds`
    bool locked = false;          // the pill's changes fall on whole seconds after `tick`
    std::optional<Instant> due;   // while locked, the pill's next change
    std::optional<Instant> next;  // when the mirror's clock is looked at next
    bool operator==(const ClockState&) const = default;

    // The value of a clock text in seconds; none when the text is no clock.
    static std::optional<int> secondsIn(std::string_view text);
    // `value` written in the form of the clock text `like`.
    static std::string format(int value, std::string_view like);
    // What the mirror shows at `moment`; none while the clock does not advance on its own.
    std::optional<std::string> textAt(Instant moment) const;
    // The clock learned from a fresh reading of the pill's texts at `now`, given the reading
    // before it (`previous`, taken at `lastRead`): which text is the clock, its direction, the
    // phase of its flips once two quick readings agree, and when to look at it next.
    static ClockState calibrated(ClockState clock, const std::vector<std::string>& previous,
                                 std::optional<Instant> lastRead, const std::vector<std::string>& values, Instant now);
};

} // namespace trelis
