// The picture pass over a bar too full for its hidden icons: those stacked behind the system's «
// come out a few at a time on their own, in at most three rounds and only while the cover has time
// left, and none of them is left out on its own once the pass is over.

#include "app/transitions/PicturePassFixture.h"

#include "TrelisEngine/AgentBarEngine.h"

#include <gmock/gmock.h>

#include <regex>

namespace trelis::test {
namespace {

using namespace std::chrono_literals;

class PicturePassBatchesTest : public PicturePassFixture {
protected:
    void SetUp() override {
        PicturePassFixture::SetUp();
        placeLeftOfChevron({"com.example.meetvia", "com.example.crateship", "com.example.lockhaven"});
        time.runFor(3s);
        clearLog();
    }

    // The rounds' own lines, without their times.
    std::vector<std::string> roundLines() const {
        static const std::regex time(" at [0-9]+ms$");
        std::vector<std::string> kept;
        for (const auto& line : passLines())
            if (line.starts_with("pass: batch ") &&
                (line.find(" revealed ") != std::string::npos || line.find(" asks for ") != std::string::npos ||
                 line.starts_with("pass: batch skipped")))
                kept.push_back(std::regex_replace(line, time, ""));
        return kept;
    }
};

// Revealed all at once, the three hidden icons end left of the chevron at 1026, 1048 and 1070; an
// icon stays on the bar when its left edge, less the «'s 22 pt, is not left of the room's limit.
TEST_F(PicturePassBatchesTest, IconsBehindTheOverflowComeOutInRoundsWhileTheCoverHasTime) {
    struct Case {
        std::string what;
        double room;                         // the bar's left limit while the sections come out
        std::optional<double> roomAfterRead;  // the limit from the first reading on
        double engineCalls;                   // seconds the system takes over each assertion
        std::vector<std::string> rounds;
        std::size_t pictured;
    };
    const std::vector<Case> cases = {
        {"room for two of the three", 1026, std::nullopt, 0.05,
         {"pass: batch 1 revealed 1, pictured 1, left 0"}, 3},
        // The first reading found one solid: the first round asks for all that is left.
        {"room for one of the three", 1048, std::nullopt, 0.05,
         {"pass: batch 1 revealed 2, pictured 1, left 1", "pass: batch 2 revealed 1, pictured 1, left 0"}, 3},
        // None solid at first: the rounds ask for half, and the third is the last.
        {"no room at the first reading", 1070, 1048, 0.05,
         {"pass: batch 1 asks for 1 of 3 — more out at once than the bar had room for",
          "pass: batch 1 revealed 1, pictured 1, left 2",
          "pass: batch 2 asks for 1 of 2 — more out at once than the bar had room for",
          "pass: batch 2 revealed 1, pictured 1, left 1", "pass: batch 3 revealed 1, pictured 1, left 0"},
         3},
        {"a slow system, the third round past the cover's time", 1070, 1048, 1.0,
         {"pass: batch 1 asks for 1 of 3 — more out at once than the bar had room for",
          "pass: batch 1 revealed 1, pictured 1, left 2",
          "pass: batch 2 asks for 1 of 2 — more out at once than the bar had room for",
          "pass: batch 2 revealed 1, pictured 1, left 1",
          "pass: batch skipped — not enough cover time left (batch 3, 1 left)"},
         2},
        {"a slower system, the second round past it", 1070, 1048, 2.5,
         {"pass: batch 1 asks for 1 of 3 — more out at once than the bar had room for",
          "pass: batch 1 revealed 1, pictured 1, left 2",
          "pass: batch skipped — not enough cover time left (batch 2, 2 left)"},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        desktop->setBarRoom(1, c.room);
        desktop->framework.completionDelay = c.engineCalls;
        time.runFor(5s);
        clearLog();

        auto result = time.runTask(coordinator().runPicturePass({Section::hidden}, hiddenApps(), false,
                                                                 [&](const std::set<ItemID>&) {
                                                                     if (c.roomAfterRead)
                                                                         desktop->setBarRoom(1, *c.roomAfterRead);
                                                                 }),
                                   std::chrono::minutes(1));
        time.runFor(5s);

        ASSERT_TRUE(result.has_value() && result->has_value());
        EXPECT_EQ(roundLines(), c.rounds);
        EXPECT_EQ((*result)->pictures.size(), c.pictured);
        // Icons the rounds never got to are left for a later pass, not reported as unpictured.
        EXPECT_TRUE((*result)->unpictured.empty());
        // The bar as the pass found it: nothing out on its own, the hidden icons in.
        EXPECT_EQ(time.runTask(hub->engine->itemsRevealedOnTheirOwn()), std::set<ItemID>{});
        for (const auto& item : hiddenApps()) EXPECT_FALSE(onBar(item.bundleID().value())) << item.rawValue();
        EXPECT_FALSE(coordinator().barHold.has_value());
        EXPECT_FALSE(hub->picturePassSections.has_value());
    }
}

} // namespace
} // namespace trelis::test
