/*
 * Holds back a changed row of positions until it has stayed still for `quiet` seconds or
 * `patience` has run out. The first row, and one that matches the drawn row, is accepted at once.
 */
#include "core/logs/PillSettle.h"

#include <cmath>

namespace trelis {

namespace {

// Sub-point jitter is not movement.
bool samePositions(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(std::abs(a[i] - b[i]) < 1)) return false;
    return true;
}

double secondsBetween(Instant from, Instant to) {
    return std::chrono::duration<double>(to - from).count();
}

} // namespace

bool PillSettle::settle(const std::vector<double>& positions, Instant now,
                        double quiet, double patience) {
    // Accepting ends the wait, so the next change starts both clocks afresh.
    auto accept = [&] {
        drawn = positions;
        waiting.reset();
        since.reset();
        first.reset();
        return true;
    };
    if (!drawn || samePositions(positions, *drawn)) return accept();
    const auto start = first.value_or(now);
    // A pill that keeps moving for too long is taken as it stands.
    if (secondsBetween(start, now) >= patience) return accept();
    if (waiting && since && samePositions(positions, *waiting)) {
        if (secondsBetween(*since, now) >= quiet) return accept();
        return false;
    }
    // Another move restarts the quiet clock, but `first` keeps the start of the whole wait.
    waiting = positions;
    since = now;
    first = start;
    return false;
}

} // namespace trelis
