/*
 * Runs PointerBorrow::decide over a table of button, deadline and idle-time combinations; a held
 * button is settled by the waiting flags, a free one by idle time and the deadline.
 */
#include "core/bar/PointerBorrow.h"

#include <gtest/gtest.h>

namespace trelis {
namespace {

using PointerBorrow::Verdict;

TEST(PointerBorrow, Decide) {
    struct Case {
        const char* name;
        bool button, timedOut, mayWait, putOffAtDeadline;
        double idle;
        Verdict expected;
    };
    const std::vector<Case> cases{
        {"button, may not wait", true, false, false, false, 5, Verdict::putOff},
        {"button, waiting", true, false, true, false, 5, Verdict::wait},
        {"button, deadline, shielded", true, true, true, false, 5, Verdict::shielded},
        {"button, deadline, put off", true, true, true, true, 5, Verdict::putOff},
        {"button, put off only at the deadline", true, false, true, true, 5, Verdict::wait},
        {"idle exactly long enough", false, false, true, false, 1.5, Verdict::now},
        {"not idle yet", false, false, true, false, 1.4, Verdict::wait},
        {"never idle", false, true, true, true, 1.4, Verdict::shielded},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The idle time needed is 1.5, met inclusively: 1.5 gives now, 1.4 waits. putOffAtDeadline
        // matters with the button down; with it up, the deadline gives shielded.
        EXPECT_EQ(PointerBorrow::decide(c.button, c.timedOut, c.mayWait, c.putOffAtDeadline, c.idle, 1.5), c.expected);
    }
}

} // namespace
} // namespace trelis
