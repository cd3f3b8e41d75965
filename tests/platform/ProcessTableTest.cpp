#include "platform/ProcessTable.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace trelis {
namespace {

using Fields = ProcessTable::StatFields;

TEST(ProcessTableTest, StatLinesAreReadAfterTheCommandsLastParenthesis) {
    // Fields 4 to 21, then the start time (field 22), then more.
    const std::string before = " 1 1 0 -1 4194560 100 0 0 0 1 2 0 0 20 0 1 0 0";
    const std::string tail = before + " 98765 1000 10";
    const std::vector<std::pair<std::string, std::optional<Fields>>> cases{
        {"42 (sleep) S" + tail, Fields{'S', 98765}},
        {"42 (a) b) (c) Z" + tail, Fields{'Z', 98765}},  // a command may hold parentheses and spaces
        {"42 () R" + tail, Fields{'R', 98765}},
        {"42 (sleep S" + tail, std::nullopt},  // no closing parenthesis
        {"42 (sleep) S 1 1 0", std::nullopt},  // cut short
        {"42 (sleep) SS" + tail, std::nullopt},
        {"42 (sleep) S" + before + " -5 1000", std::nullopt},
        {"42 (sleep) S" + before + " 99999999999999999999999 1000", std::nullopt},
        {"42 (sleep) S" + before + " 98765", Fields{'S', 98765}},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(ProcessTable::parseStat(text), expected) << text;
}

TEST(ProcessTableTest, ThisProcessIsReadAsRunning) {
    auto self = ProcessTable::record(ProcessTable::currentProcessID());
    ASSERT_TRUE(self);
    EXPECT_FALSE(self->zombie);
    EXPECT_EQ(self->uid, ::getuid());
    EXPECT_GT(self->startTicks, 0u);
}

} // namespace
} // namespace trelis
