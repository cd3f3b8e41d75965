/*
 * Checks how PerfTrace builds its single log line from a noted trigger, marks and a finish. The
 * pending trigger is shared by the whole process, so every test must start with it used up.
 */
#include "Trelis/reveal/PerfTrace.h"

#include "platform/VirtualTime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trelis {
namespace {

using namespace std::chrono_literals;

class PerfTraceTest : public ::testing::Test {
protected:
    PerfTraceTest() {
        // Empties the process-wide slot left by another test.
        time.runFor(2s);
        // Building a trace uses up the pending trigger; this one has no sink.
        PerfTrace drain("drain", std::nullopt, {});
    }
    LogSink sink() {
        return [this](std::string_view line) { lines.emplace_back(line); };
    }
    VirtualTime time;
    std::vector<std::string> lines;
};

// At 300ms the trigger leads the line; at 1200ms it is too old and left out. The times of the
// marks count from the trace's start, hence 40ms in both cases.
TEST_F(PerfTraceTest, ATriggerYoungerThanASecondLeadsTheLine) {
    struct Case {
        Duration before;
        bool noted;
    };
    for (auto [before, noted] : {Case{300ms, true}, Case{1200ms, false}}) {
        lines.clear();
        time.runFor(2s);
        PerfTrace("drain", std::nullopt, {});
        PerfTrace::noteTrigger("hover");
        time.runFor(before);
        PerfTrace trace("reveal", RevealReason::hover, sink());
        time.runFor(40ms);
        trace.mark("covers", "2 displays");
        trace.finish("settled");
        ASSERT_EQ(lines.size(), 1u);
        if (noted) EXPECT_EQ(lines[0], "perf reveal(hover): trigger→dispatch 300ms, covers (2 displays) 40ms, settled 40ms");
        else EXPECT_EQ(lines[0], "perf reveal(hover): covers (2 displays) 40ms, settled 40ms");
    }
}

// The note reads 200 + 100 = 300ms, counted from the click; had the hover replaced it, it would
// read 100ms.
TEST_F(PerfTraceTest, APendingTriggerIsNotReplacedWithinASecond) {
    PerfTrace::noteTrigger("click");
    time.runFor(200ms);
    PerfTrace::noteTrigger("hover");
    time.runFor(100ms);
    PerfTrace trace("conceal", std::nullopt, sink());
    EXPECT_EQ(trace.kind, "conceal(engine)");
    EXPECT_EQ(trace.triggerNote, "trigger→dispatch 300ms");
}

// A timing is appended to the last label in brackets, while nullopt leaves the label as it was.
TEST_F(PerfTraceTest, FinishingTwiceWritesOneLineAndAnEmptyTagChangesNothing) {
    PerfTrace trace("narrow", RevealReason::displayPolicy, sink());
    trace.mark("start");
    trace.tagLastMark(std::nullopt);
    EXPECT_EQ(trace.marks.back().label, "start");
    ConvergeTiming timing;
    timing.outcome = ConvergeTiming::Outcome::noop;
    trace.tagLastMark(timing);
    EXPECT_EQ(trace.marks.back().label, "start [" + timing.summary() + "]");
    trace.finish("done");
    trace.finish("again");
    EXPECT_EQ(lines.size(), 1u);
}

} // namespace
} // namespace trelis
