/*
 * Checks the two answers an ApplyReport gives, whether the apply succeeded and whether its outcome
 * is final, both for the whole pass and for one item. Each report in the table has at most one
 * list or flag filled, so a row shows what that entry alone does to the two answers. A second test
 * turns the planner's skips into report entries and checks that their order and reasons survive.
 */
#include "Trelis/apply/ApplyReport.h"

#include "core/model/TrelisBundle.h"

#include <gtest/gtest.h>

namespace trelis::test {
namespace {

using Skip = MovePlan::Skip;

const ItemID notes("status:com.example.notes::N");
const ItemID dial("status:com.example.dial::D");

ApplyReport skipping(const ItemID& item, Skip why) {
    ApplyReport report;
    report.skipped.push_back({item, why});
    return report;
}

TEST(ApplyReportTest, SuccessAndFinalityFollowTheListsByRosterKey) {
    const ItemID own = ItemID::status(TrelisBundle::ownID(), "Trelis.Separator.A");
    ApplyReport failedNotes;
    // Written with the bundle form of the key, while the table asks about the status form in
    // notes. The row expects a match, so entries are compared by roster key and not by the raw
    // text.
    failedNotes.failed.push_back(ItemID("bundle:com.example.notes"));
    ApplyReport gaveUp;
    gaveUp.gaveUp.push_back(notes);
    ApplyReport absentNotes;
    absentNotes.absent.push_back(notes);
    ApplyReport absentOwn;
    absentOwn.absent.push_back(own);
    ApplyReport absentOpaque;
    absentOpaque.absent.push_back(ItemID("opaque-thing"));
    ApplyReport abandoned;
    abandoned.abandoned = true;
    ApplyReport behind;
    behind.stillBehind.insert(notes);

    struct Case {
        const char* name;
        ApplyReport report;
        // Without an item the question is about the whole pass.
        std::optional<ItemID> item;
        bool succeeded;
        bool final;
    };
    // A pinned skip shows why the two questions differ: the whole pass still succeeds and is not
    // final, while the pinned item itself did not succeed and that is final.
    const Case cases[] = {
        {"empty, whole pass", {}, std::nullopt, true, false},
        {"empty, one item", {}, notes, true, false},
        {"abandoned", abandoned, std::nullopt, false, false},
        {"pinned skip, whole pass", skipping(notes, Skip::pinned), std::nullopt, true, false},
        {"pinned skip, the item", skipping(notes, Skip::pinned), notes, false, true},
        {"own-item skip, whole pass", skipping(notes, Skip::ownItem), std::nullopt, true, false},
        {"not on screen, whole pass", skipping(notes, Skip::notOnScreen), std::nullopt, false, false},
        {"failed by roster key", failedNotes, notes, false, false},
        {"failed, another item", failedNotes, dial, true, false},
        {"gave up, whole pass", gaveUp, std::nullopt, false, true},
        {"gave up, the item", gaveUp, notes, false, true},
        {"absent foreign item", absentNotes, notes, false, true},
        {"absent own item may come back", absentOwn, own, false, false},
        {"absent item naming no bundle", absentOpaque, ItemID("opaque-thing"), false, false},
        {"still behind, whole pass", behind, std::nullopt, false, false},
        {"still behind is not asked per item", behind, notes, true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.report.succeeded(c.item), c.succeeded) << c.name;
        EXPECT_EQ(c.report.isFinal(c.item), c.final) << c.name;
    }
}

TEST(ApplyReportTest, SkipsOfThePlannerKeepTheirOrder) {
    auto list = ApplyReport::Skipped::list({{notes, Skip::pinned}, {dial, Skip::notOnScreen}});
    ASSERT_EQ(list.size(), 2u);
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(list[0], (ApplyReport::Skipped{notes, Skip::pinned}));
    EXPECT_EQ(list[1], (ApplyReport::Skipped{dial, Skip::notOnScreen}));
    EXPECT_STREQ(skipName(Skip::ownItem), "ownItem");
}

} // namespace
} // namespace trelis::test
