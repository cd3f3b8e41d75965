/*
 * Checks the rule by which several running copies of the program settle on one survivor. Each
 * table row gives decide() one copy's pid and start time plus the list of running copies, and
 * compares the whole verdict. The later start wins, and the higher pid breaks a tie.
 */
#include "core/wire/SingleInstance.h"
#include "support/CaseNames.h"

#include <gtest/gtest.h>

#include <vector>

namespace trelis::SingleInstance {
namespace {

struct DecideCase {
    const char* name;
    std::int32_t pid;
    double startedAt;
    // May be empty or include the asking copy itself; its own entry must not count as a rival.
    std::vector<Copy> running;
    Verdict expected;
};

// What the test list and a failure show of the case instead of its bytes.
inline void PrintTo(const DecideCase& c, std::ostream* out) { *out << c.name; }

class DecideTable : public testing::TestWithParam<DecideCase> {};

TEST_P(DecideTable, PicksTheSurvivor) {
    const DecideCase& c = GetParam();
    EXPECT_EQ(decide(c.pid, c.startedAt, c.running), c.expected) << c.name;
}

// In the ascending row, 7 (started 90) and 3 (started 95) both precede 100, so both are taken
// over, named by pid as {3, 7}.
INSTANTIATE_TEST_SUITE_P(Cases, DecideTable, testing::Values(
    DecideCase{"alone", 5, 100, {}, Verdict::start()},
    DecideCase{"only itself listed", 5, 100, {{5, 100}}, Verdict::start()},
    DecideCase{"newest takes over, ascending", 5, 100, {{7, 90}, {5, 100}, {3, 95}}, Verdict::takeOver({3, 7})},
    DecideCase{"same instant, lower pid yields", 10, 100, {{11, 100}}, Verdict::yield(11)},
    DecideCase{"same instant, higher pid takes over", 11, 100, {{10, 100}}, Verdict::takeOver({10})},
    DecideCase{"yields to the newest of the newer", 5, 100, {{21, 110}, {20, 120}}, Verdict::yield(20)},
    DecideCase{"newer copies tied in time", 5, 100, {{30, 120}, {31, 120}, {29, 120}}, Verdict::yield(31)},
    DecideCase{"older and newer together", 5, 100, {{4, 50}, {6, 150}}, Verdict::yield(6)}),
    [](const auto& info) { return test::caseName(info.param.name); });

TEST(SingleInstanceTest, TwoCopiesWithTheSameFactsNeverBothTakeOver) {
    // Equal start times leave only the pid to decide: 10 yields, 11 takes over.
    const std::vector<Copy> both{{10, 100}, {11, 100}};
    const Verdict first = decide(10, 100, both);
    const Verdict second = decide(11, 100, both);
    EXPECT_TRUE(std::holds_alternative<Verdict::Yield>(first.value));
    EXPECT_EQ(second, Verdict::takeOver({10}));
}

} // namespace
} // namespace trelis::SingleInstance
