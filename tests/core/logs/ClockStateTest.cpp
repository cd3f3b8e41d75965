#include "core/logs/ClockState.h"

#include <gtest/gtest.h>

namespace trelis {
namespace {

TEST(ClockState, ReadsOnlyTwoOrThreeFieldsOfOneOrTwoAsciiDigits) {
    const std::vector<std::pair<std::string, std::optional<int>>> cases = {
        {"5:07", 307},      {"1:02:03", 3723}, {"01:5", 65},          {"1:75", 135},
        {"12345", {}},      {"1::2", {}},      {"1:2:3:4", {}},       {":30", {}},
        {"100:00", {}},     {"1:0a", {}},      {"1:\xEF\xBC\x90", {}}, {"", {}},
    };
    for (const auto& [text, seconds] : cases) EXPECT_EQ(ClockState::secondsIn(text), seconds) << text;
}

TEST(ClockState, WritesInTheModelsFormGainingAnHourField) {
    const std::vector<std::tuple<int, std::string, std::string>> cases = {
        {3599, "1:00", "59:59"}, {3600, "1:00", "1:00:00"}, {59, "0:01:00", "0:00:59"}, {-5, "0:05", "0:00"},
    };
    for (const auto& [value, like, text] : cases) EXPECT_EQ(ClockState::format(value, like), text) << value;
}

TEST(ClockState, ShowsWholeSecondsSinceItsTickWithAMillisecondOfSlack) {
    const Instant moment = JSONCoding::instantFromReferenceSeconds(1000);
    ClockState clock;
    clock.text = "0:10";
    clock.seconds = 10;
    EXPECT_EQ(clock.textAt(moment), std::nullopt);  // direction not known yet
    clock.dir = -1;
    EXPECT_EQ(clock.textAt(moment), std::nullopt);  // no tick yet
    const std::vector<std::pair<double, std::string>> cases = {
        {2.9995, "0:07"}, {2.998, "0:08"}, {0, "0:10"}, {-4, "0:10"}, {12, "0:00"},
    };
    for (const auto& [ago, shown] : cases) {
        clock.tick = JSONCoding::instantFromReferenceSeconds(1000 - ago);
        EXPECT_EQ(clock.textAt(moment), shown) << ago;
    }
}

// Readings of a countdown a tenth of a second apart, the way the loop reads a busy mirror.
TEST(ClockState, LearnsTheDirectionAndLocksThePhaseOnVeryQuickReadings) {
    auto at = [](double s) { return JSONCoding::instantFromReferenceSeconds(1000 + s); };
    ClockState clock;
    std::vector<std::string> previous;
    std::optional<Instant> lastRead;
    auto read = [&](const std::string& text, double s) {
        const std::vector<std::string> values{"Parcel", text};
        clock = ClockState::calibrated(clock, previous, lastRead, values, at(s));
        previous = values;
        lastRead = at(s);
    };
    read("0:10", 0);
    EXPECT_EQ(clock.index, 1);
    EXPECT_EQ(clock.dir, 0);
    EXPECT_FALSE(clock.next);
    read("0:10", 0.05);
    read("0:09", 0.1);  // the first flip: direction and a rough phase
    EXPECT_EQ(clock.dir, -1);
    ASSERT_TRUE(clock.tick);
    EXPECT_FALSE(clock.locked);
    EXPECT_TRUE(clock.next);
    read("0:09", 1.06);
    read("0:08", 1.1);  // a second flip a whole second on, seen within 0.06 s: locked
    EXPECT_TRUE(clock.locked);
    ASSERT_TRUE(clock.due);
    EXPECT_NEAR(std::chrono::duration<double>(*clock.due - at(2.08)).count(), 0, 0.05);
    EXPECT_EQ(clock.textAt(at(3.5)), "0:06");
    // A jump of a whole minute is no tick: the clock starts over.
    read("1:08", 1.15);
    EXPECT_EQ(clock.dir, 0);
    EXPECT_EQ(clock.index, 1);
    // Texts without a clock leave a fresh clock.
    clock = ClockState::calibrated(clock, previous, lastRead, {"Parcel"}, at(2));
    EXPECT_EQ(clock, ClockState{});
}

} // namespace
} // namespace trelis
