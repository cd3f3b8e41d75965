#include "core/bar/PointerBorrow.h"

namespace trelis::PointerBorrow {

Verdict decide(bool buttonHeld, bool timedOut, bool mayWaitForButton, bool putOffAtDeadline, double idle,
               double neededIdle) {
    if (buttonHeld) {
        // Dragging against a held button would tear the user's own drag apart.
        if (!mayWaitForButton || (putOffAtDeadline && timedOut)) return Verdict::putOff;
        return timedOut ? Verdict::shielded : Verdict::wait;
    }
    if (idle >= neededIdle) return Verdict::now;
    return timedOut ? Verdict::shielded : Verdict::wait;
}

} // namespace trelis::PointerBorrow
