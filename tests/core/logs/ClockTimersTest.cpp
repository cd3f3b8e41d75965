/*
 * Tests the tracker that rebuilds the state of clock timers from system log lines. A line is
 * recognised as an added list, an update or a dismissal; its records are parsed and applied to a
 * map from timer id to phase, which is running with an end time, paused with the seconds left, or
 * rang. Ring times and given-up ids are kept beside that map, and a separate expiry pass clears
 * what has gone stale. applyLine and expire return whether the timers changed, and the tests pass
 * the time in, so nothing depends on the real clock.
 */
#include "core/logs/ClockTimers.h"

#include <gtest/gtest.h>

#include <random>

namespace trelis {
namespace {

using Phase = ClockTimers::Phase;

Instant at(double seconds) { return Instant{std::chrono::duration<double>(seconds)}; }

// Both ids are 36 characters long, the length the record parser requires.
const std::string idA = "AAAAAAAA-1111-2222-3333-444444444444";
const std::string idB = "BBBBBBBB-1111-2222-3333-444444444444";

// The defaults give a 300 s timer that has neither fired nor been dismissed; "(null)" stands for a
// missing date. The title at the end supplies the comma that must follow the dismissed date.
std::string record(const std::string& id, const std::string& state, const std::string& duration = "300.000000",
                   const std::string& fired = "(null)", const std::string& dismissed = "(null)") {
    return "<MTTimer TimerID: " + id + ", state:" + state + ", duration:" + duration + ", firedDate: " + fired +
           ", dismissedDate: " + dismissed + ", title:(null)>";
}

std::string added(const std::vector<std::string>& records) {
    std::string line = "-[MTTimerManager didAddTimers (";
    for (const auto& each : records) line += each + " ";
    return line + ")";
}

// Carries the old and the new list in one line, so a test can make them disagree.
std::string updated(const std::vector<std::string>& before, const std::vector<std::string>& after) {
    std::string line = "didUpdateTimers fromTimers: (";
    for (const auto& each : before) line += each + " ";
    line += ") toTimers: (";
    for (const auto& each : after) line += each + " ";
    return line + ")";
}

std::string dismissal(const std::string& id) {
    return "Remove record from response action: <UNCNotificationRecord app:\"com.apple.clock\" req:\"" + id + "\">";
}

TEST(ClockTimersTest, PredicateIsExact) {
    // Pinning the length catches an accidental edit to the long filter text beyond its opening
    // words.
    EXPECT_EQ(ClockTimers::logPredicate.size(), 326u);
    EXPECT_TRUE(ClockTimers::logPredicate.starts_with("(process == \"mobiletimerd\" AND"));
}

TEST(ClockTimersTest, RecordsReadEveryField) {
    const auto records = ClockTimers::records(record(idA, "Running", "90.5") + " " +
                                              record(idB, "Stopped", "60", "2024-01-01 10:00", "(null)"));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], (ClockTimers::Logged{idA, "Running", 90.5, false, false}));
    // The dates are reduced to two flags, fired and dismissed; the fired date itself is not kept.
    EXPECT_EQ(records[1], (ClockTimers::Logged{idB, "Stopped", 60, true, false}));
}

TEST(ClockTimersTest, MalformedRecordsAreSkipped) {
    struct Case {
        const char* what;
        std::string text;
    };
    // Each text breaks one rule of the format. The duration must be a finite number filling its
    // whole field: a leading space, a trailing unit and "inf" all fail. An infinite duration would
    // otherwise give a timer without a usable end.
    const std::vector<Case> cases{
        {"record shorter than 36 characters", "TimerID: ABC, state:Running, dismissedDate: x,"},
        {"state without a following comma", "TimerID: " + idA + ", duration:1, firedDate: (null), dismissedDate: (null), state:Running"},
        {"space before the duration", record(idA, "Running", " 300")},
        {"duration that is no number", record(idA, "Running", "5min")},
        {"duration that is not finite", record(idA, "Running", "inf")},
        {"no comma after the dismissed date", "TimerID: " + idA + ", state:Running, duration:1, firedDate: (null), dismissedDate: (null)"},
        {"no fired date", "TimerID: " + idA + ", state:Running, duration:1, dismissedDate: (null),"},
    };
    for (const auto& each : cases) {
        EXPECT_TRUE(ClockTimers::records(each.text).empty()) << each.what;
        // A good record after the bad one still counts.
        EXPECT_EQ(ClockTimers::records(each.text + " " + record(idB, "Paused")).size(), 1u) << each.what;
    }
}

TEST(ClockTimersTest, StateIsTakenWithoutTrimming) {
    const auto records = ClockTimers::records(record(idA, " Running"));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].state, " Running");
    ClockTimers timers;
    // The leading space makes this a state other than "Running", so the added line starts no
    // timer.
    EXPECT_FALSE(timers.applyLine(added({record(idA, " Running")}), at(0)));
}

TEST(ClockTimersTest, AddedLineWithoutRunningRecordChangesNothing) {
    ClockTimers timers;
    // A rung timer that is already there shows that the line also leaves the other timers alone.
    timers.timers[idB] = Phase::rang();
    const auto before = timers;
    EXPECT_FALSE(timers.applyLine(added({record(idA, "Paused"), record(idA, "Stopped")}), at(10)));
    EXPECT_EQ(timers, before);
}

TEST(ClockTimersTest, AddedRunningTimerReplacesRungOnes) {
    ClockTimers timers;
    timers.timers[idB] = Phase::rang();
    timers.rangAt[idB] = at(5);
    EXPECT_TRUE(timers.applyLine(added({record(idA, "Running", "300")}), at(100)));
    // The end is the time of the line plus the duration, 100 + 300 = 400. A newly started timer
    // also clears the rung one from the map.
    EXPECT_EQ(timers.timers, (std::map<std::string, Phase>{{idA, Phase::running(at(400))}}));
    EXPECT_TRUE(timers.rangAt.contains(idB)); // until the next expiry pass
    timers.expire(at(101));
    EXPECT_TRUE(timers.rangAt.empty());
}

TEST(ClockTimersTest, SameIdTwiceTheLaterRecordWins) {
    ClockTimers timers;
    timers.applyLine(added({record(idA, "Running", "10"), record(idA, "Running", "20")}), at(0));
    // The end is 0 + 20; the first record's 10 s is overwritten.
    EXPECT_EQ(timers.timers.at(idA), Phase::running(at(20)));
}

TEST(ClockTimersTest, UpdateRulesTable) {
    struct Case {
        const char* what;
        std::optional<Phase> old;
        std::string record;
        std::optional<Phase> expected;
        bool rangAtSet;
    };
    const double now = 1000;
    // An update starts no timer it does not know. One already running keeps its end at 1200,
    // though the record's 300 s would give 1300. Resuming uses the remaining time, 1000 + 42 =
    // 1042, not the logged duration, while a rung timer restarts with the logged 60 s. Pausing
    // stores the time left, 1030 - 1000 = 30, and never less than 0. Stopping counts as a ring
    // only with a fired date and no dismissed date.
    const std::vector<Case> cases{
        {"running, unknown id", std::nullopt, record(idA, "Running"), std::nullopt, false},
        {"running, already running", Phase::running(at(1200)), record(idA, "Running"), Phase::running(at(1200)), false},
        {"running from paused", Phase::paused(42), record(idA, "Running"), Phase::running(at(1042)), false},
        {"running from rang", Phase::rang(), record(idA, "Running", "60"), Phase::running(at(1060)), false},
        {"paused from running", Phase::running(at(1030)), record(idA, "Paused"), Phase::paused(30), false},
        {"paused after the end", Phase::running(at(990)), record(idA, "Paused"), Phase::paused(0), false},
        {"paused, unknown id", std::nullopt, record(idA, "Paused"), std::nullopt, false},
        {"paused, already rang", Phase::rang(), record(idA, "Paused"), Phase::rang(), false},
        {"stopped with a ring", Phase::running(at(1000)), record(idA, "Stopped", "1", "x", "(null)"), Phase::rang(), true},
        {"stopped and dismissed", Phase::running(at(1000)), record(idA, "Stopped", "1", "x", "y"), std::nullopt, false},
        {"stopped without a ring", Phase::paused(5), record(idA, "Stopped"), std::nullopt, false},
        {"stopped, unknown id", std::nullopt, record(idA, "Stopped", "1", "x", "(null)"), std::nullopt, false},
        {"unknown state", Phase::running(at(1100)), record(idA, "Exploded"), Phase::running(at(1100)), false},
    };
    for (const auto& each : cases) {
        ClockTimers timers;
        if (each.old) timers.timers[idA] = *each.old;
        const bool changed = timers.applyLine(updated({}, {each.record}), at(now));
        const auto found = timers.timers.find(idA);
        const std::optional<Phase> phase = found == timers.timers.end() ? std::nullopt : std::optional(found->second);
        EXPECT_EQ(phase, each.expected) << each.what;
        // The return value must say exactly whether this timer's phase differs from before, as a
        // caller may refresh on it alone.
        EXPECT_EQ(changed, phase != each.old) << each.what;
        EXPECT_EQ(timers.rangAt.contains(idA), each.rangAtSet) << each.what;
    }
}

TEST(ClockTimersTest, OldListOfAnUpdateIsNeverRead) {
    ClockTimers timers;
    timers.timers[idA] = Phase::running(at(500));
    // Reading the old list would apply Stopped without a ring and drop the timer.
    EXPECT_FALSE(timers.applyLine(updated({record(idA, "Stopped")}, {record(idA, "Running")}), at(100)));
    EXPECT_TRUE(timers.timers.contains(idA));
}

TEST(ClockTimersTest, GivenUpTimerComesBackOnlyRungOrForgotten) {
    // Ends at 12:00:00 (43200 s).
    ClockTimers timers;
    timers.applyLine(added({record(idA, "Running", "43100")}), at(100));
    // The end is 100 + 43100 = 43200, and a running timer gets 60 s of grace for its ring to be
    // logged. Expiry includes the limit itself: 43259.9 is too early, 43260 is not.
    EXPECT_EQ(timers.nextExpiry(), at(43260));
    EXPECT_FALSE(timers.expire(at(43259.9)));
    EXPECT_TRUE(timers.timers.contains(idA));
    EXPECT_TRUE(timers.expire(at(43260)));
    EXPECT_TRUE(timers.timers.empty());
    // The id is remembered so that a late Stopped record can still turn the timer into a rung one,
    // although it has left the map.
    EXPECT_EQ(timers.gaveUp, std::set<std::string>{idA});

    auto rung = timers;
    EXPECT_TRUE(rung.applyLine(updated({}, {record(idA, "Stopped", "1", "fired", "(null)")}), at(43300)));
    EXPECT_EQ(rung.timers.at(idA), Phase::rang());
    EXPECT_EQ(rung.rangAt.at(idA), at(43300));
    EXPECT_TRUE(rung.gaveUp.empty());

    auto forgotten = timers;
    // Forgetting the id alters no timer, so no change is reported even though gaveUp is emptied.
    EXPECT_FALSE(forgotten.applyLine(updated({}, {record(idA, "Stopped")}), at(43300)));
    EXPECT_TRUE(forgotten.timers.empty());
    EXPECT_TRUE(forgotten.gaveUp.empty());
}

TEST(ClockTimersTest, RenewedRingOfARungTimerReportsNoChange) {
    ClockTimers timers;
    timers.timers[idA] = Phase::rang();
    timers.rangAt[idA] = at(10);
    EXPECT_FALSE(timers.applyLine(updated({}, {record(idA, "Stopped", "1", "f", "(null)")}), at(20)));
    // The phase stays rang, hence no change, but the later ring time restarts the hour after which
    // a rung timer expires.
    EXPECT_EQ(timers.rangAt.at(idA), at(20));
}

TEST(ClockTimersTest, DismissalRemovesOnlyRungTimers) {
    ClockTimers timers;
    timers.timers[idA] = Phase::running(at(100));
    timers.timers[idB] = Phase::rang();
    // A dismissal that names a running timer is ignored; only a ring can be dismissed.
    EXPECT_FALSE(timers.applyLine(dismissal(idA), at(0)));
    EXPECT_TRUE(timers.applyLine(dismissal(idB), at(0)));
    EXPECT_FALSE(timers.timers.contains(idB));
    EXPECT_TRUE(timers.timers.contains(idA));
}

TEST(ClockTimersTest, DismissalOfAnotherAppIsTriedAsUpdate) {
    ClockTimers timers;
    timers.timers[idB] = Phase::rang();
    // The id matches a rung timer but the app does not, so the timer must stay.
    EXPECT_FALSE(timers.applyLine("Remove record from response action: app:\"com.apple.other\" req:\"" + idB + "\"", at(0)));
    // Lacking req:" it falls through to the update form.
    const std::string line = "Remove record from response action: app:\"com.apple.clock\" " +
                             updated({}, {record(idB, "Running", "30")});
    EXPECT_TRUE(timers.applyLine(line, at(0)));
    EXPECT_EQ(timers.timers.at(idB), Phase::running(at(30)));
}

TEST(ClockTimersTest, RangTimerWithoutRingTimeNeverExpires) {
    ClockTimers timers;
    timers.timers[idA] = Phase::rang();
    timers.timers[idB] = Phase::paused(10);
    // A rung timer expires by its ring time and a paused one has no end, so neither gives an
    // expiry here.
    EXPECT_EQ(timers.nextExpiry(), std::nullopt);
    EXPECT_FALSE(timers.expire(at(1e9)));
    EXPECT_EQ(timers.timers.size(), 2u);
}

TEST(ClockTimersTest, NextExpiryTakesTheEarliest) {
    // Running ending 10:00 expires 10:01; rung at 09:30 expires 10:30.
    ClockTimers timers;
    timers.timers[idA] = Phase::running(at(36000));
    timers.timers[idB] = Phase::rang();
    timers.rangAt[idB] = at(34200);
    EXPECT_EQ(timers.nextExpiry(), at(36060));
    // 37800 is the later limit, 34200 + 3600, and lies past the earlier one at 36060, so a single
    // pass removes both timers.
    EXPECT_TRUE(timers.expire(at(37800)));
    EXPECT_TRUE(timers.timers.empty());
    EXPECT_EQ(timers.gaveUp, std::set<std::string>{idA}); // rung timers never count as given up
}

TEST(ClockTimersTest, BarPhasePrefersRangThenEarliestThenLeast) {
    ClockTimers timers;
    EXPECT_EQ(timers.barPhase(), std::nullopt);
    timers.timers["p1"] = Phase::paused(30);
    timers.timers["p2"] = Phase::paused(20);
    // Among paused timers the one with the least time left is shown. Any running timer outranks
    // them, the earliest end first (36120 before 36300), and a rung timer outranks both.
    EXPECT_EQ(timers.barPhase(), Phase::paused(20));
    timers.timers["r1"] = Phase::running(at(36300));
    timers.timers["r2"] = Phase::running(at(36120));
    EXPECT_EQ(timers.barPhase(), Phase::running(at(36120)));
    timers.timers["z"] = Phase::rang();
    EXPECT_EQ(timers.barPhase(), Phase::rang());
}

TEST(ClockTimersTest, AnyBytesAreHarmless) {
    // The fixed seed gives the same lines on each run, so a failure can be repeated.
    std::mt19937 random(7);
    // Built from the parser's own keywords plus two bytes that are not valid UTF-8, so random
    // lines can hold pieces of its syntax.
    const std::string alphabet = "TimerID: ,state:Running duration:1.5 firedDate (null) dismissedDate "
                                 "didAddTimers ( didUpdateTimers fromTimers: ) toTimers: ( req:\"\xff\xc3";
    for (int round = 0; round < 2000; ++round) {
        std::string line;
        const auto length = random() % 300;
        for (std::size_t i = 0; i < length; ++i) line += alphabet[random() % alphabet.size()];
        ClockTimers timers;
        timers.applyLine(line, at(0));
        // Random text rarely forms a whole marker, so these two calls supply one and take the
        // noise on to the record parser. There is nothing to compare: the test passes if no call
        // crashes or throws.
        timers.applyLine("didAddTimers (" + line, at(0));
        timers.applyLine(updated({}, {line}), at(0));
        timers.expire(at(1e6));
    }
}

} // namespace
} // namespace trelis
