#pragma once

// Whether a synthetic drag may borrow the pointer now.

namespace trelis::PointerBorrow {

// The verdict (`PointerBorrow` itself in the design's words).
enum class Verdict {
    now,       // go ahead
    wait,      // check again later
    shielded,  // go ahead behind the input shield although the pointer is not idle
    putOff,    // do not drag now
};

// `idle`: seconds since the last input event; `neededIdle`: seconds of quiet wanted.
Verdict decide(bool buttonHeld, bool timedOut, bool mayWaitForButton, bool putOffAtDeadline, double idle,
               double neededIdle);

} // namespace trelis::PointerBorrow
