/*
 * Feeds text in chunks to a splitter and checks which lines each chunk completes. An unfinished
 * piece is held until its line feed arrives, and a line that is not valid UTF-8 is dropped without
 * harming its neighbours.
 */
#include "core/logs/LineSplitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trelis {
namespace {

using Lines = std::vector<std::string>;

struct SplitCase {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<Lines> expected;  // the lines each chunk gives
};

class LineSplitterCases : public ::testing::TestWithParam<SplitCase> {};

TEST_P(LineSplitterCases, GivesOnlyCompleteWellFormedLines) {
    // One splitter serves all chunks of a case, since the piece carried from one feed to the next
    // is what is being tested.
    LineSplitter splitter;
    const auto& c = GetParam();
    for (std::size_t i = 0; i < c.chunks.size(); ++i) EXPECT_EQ(splitter.feed(c.chunks[i]), c.expected[i]) << i;
}

// The names become part of the test names, so GoogleTest needs them unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, LineSplitterCases,
    ::testing::Values(
        SplitCase{"lineEndsInTheNextChunk", {"a\nb", "c\n"}, {{"a"}, {"bc"}}},
        SplitCase{"threeLinesInOneChunk", {"x\ny\nz\n"}, {{"x", "y", "z"}}},
        SplitCase{"carriageReturnStays", {"x\r\n"}, {{"x\r"}}},
        SplitCase{"emptyLineIsTheEmptyText", {"\n\n"}, {{"", ""}}},
        SplitCase{"badLineDroppedAlone", {"good\n\xff\xfe bad\nalso good\n"}, {{"good", "also good"}}},
        SplitCase{"lastPieceNeverDelivered", {"done\npartial", ""}, {{"done"}, {}}},
        SplitCase{"characterSplitAcrossChunks", {"caf\xc3", "\xa9\n"}, {{}, {"caf\xc3\xa9"}}},
        SplitCase{"truncatedCharacterIsBad", {"caf\xc3\nok\n"}, {{"ok"}}},
        SplitCase{"noLineFeedYet", {"abc", "def", "\n"}, {{}, {}, {"abcdef"}}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace trelis
