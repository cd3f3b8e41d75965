/*
 * Tests the ledger that remembers, from pass to pass, on which side of a divider each item stood
 * and what was concluded about it. Each update takes the sightings, the misplaced items, the
 * program's own moves and the time, compares them with the stored records, and returns the items
 * newly judged as moved by hand. A standing is actionable, settled or byHand, and it depends on
 * the order of updates, so the tests feed passes with rising times. Most of them go through a
 * small wrapper that tracks a single item.
 */
#include "core/bar/StrayLedger.h"

#include <gtest/gtest.h>

namespace trelis {
namespace {

using Side = StrayLedger::Side;
using Standing = StrayLedger::Standing;
using Sighting = StrayLedger::Sighting;

const ItemID item{"status:com.example::one"};
const ItemID divider{"status:app.vesk9.Trelis::Trelis.StatusItem"};
const Instant t0 = JSONCoding::instantFromReferenceSeconds(10'000);
// Seconds after t0, so the times in the tests read as offsets from the first pass.
Instant at(double s) { return t0 + ReferenceDateClock::duration(s); }

Sighting seen(std::optional<Side> side, bool concealed = false, Section section = Section::hidden,
              std::optional<std::int32_t> pid = 100) {
    return {item, side, section, pid, concealed};
}

// One pass of the grouper over the one item.
struct Pass {
    StrayLedger ledger;
    std::vector<ItemID> byHand;
    // The defaults describe a misplaced item that the program did not move itself; a test states
    // only what differs. byHand is overwritten by each run and so holds the newest report alone.
    void run(const Sighting& s, Instant now, bool misplaced = true, bool ownMove = false) {
        byHand = ledger.update({s}, misplaced ? std::set<ItemID>{item} : std::set<ItemID>{},
                               ownMove ? std::set<ItemID>{item} : std::set<ItemID>{}, now);
    }
    std::optional<Standing> standing() const { return ledger.standing(item); }
    // Throws when the item has no record, so it may be asked only after a run.
    std::optional<Instant> unplacedSince() const { return ledger.records.at(item).unplacedSince; }
};

TEST(StrayLedger, SideOf) {
    const std::vector<ItemID> order{ItemID{"a"}, divider, item, ItemID{"a"}};
    EXPECT_EQ(StrayLedger::sideOf(item, order, divider), Side::right);
    // "a" stands on both sides of the divider in this list; its first place decides.
    EXPECT_EQ(StrayLedger::sideOf(ItemID{"a"}, order, divider), Side::left);
    // The divider has no side of its own, and without a divider in the order nothing else has one
    // either.
    EXPECT_EQ(StrayLedger::sideOf(divider, order, divider), std::nullopt);
    EXPECT_EQ(StrayLedger::sideOf(item, order, std::nullopt), std::nullopt);
    EXPECT_EQ(StrayLedger::sideOf(ItemID{"b"}, order, divider), std::nullopt);
    EXPECT_EQ(StrayLedger::sideOf(item, {item}, divider), std::nullopt);
}

TEST(StrayLedger, FirstSighting) {
    Pass misplaced, inPlace;
    misplaced.run(seen(Side::left), t0, true);
    inPlace.run(seen(Side::left), t0, false);
    EXPECT_EQ(misplaced.standing(), Standing::actionable);
    EXPECT_EQ(inPlace.standing(), Standing::settled);
}

TEST(StrayLedger, MovedByHandIsReportedOnceAndLeftAlone) {
    Pass p;
    p.run(seen(Side::left), t0);
    p.run(seen(Side::right), at(1));
    // The side changed from left to right with no own move to account for it, so the change is put
    // down to the user. The next pass sees the same side and reports nothing, but the standing
    // holds.
    EXPECT_EQ(p.byHand, std::vector<ItemID>{item});
    EXPECT_EQ(p.standing(), Standing::byHand);
    p.run(seen(Side::right), at(2));
    EXPECT_TRUE(p.byHand.empty());
    EXPECT_EQ(p.standing(), Standing::byHand);
}

TEST(StrayLedger, OwnMoveSettles) {
    Pass p;
    p.run(seen(Side::left), t0);
    // The item is still listed as misplaced here; the own move outweighs that and settles it, so
    // it is not acted on again.
    p.run(seen(Side::right), at(1), true, true);
    EXPECT_TRUE(p.byHand.empty());
    EXPECT_EQ(p.standing(), Standing::settled);
}

TEST(StrayLedger, UnplacedStrayGetsThirtySeconds) {
    Pass p;
    p.run(seen(Side::left), t0);
    p.run(seen(std::nullopt), at(1));
    EXPECT_EQ(p.standing(), Standing::actionable);
    EXPECT_EQ(p.unplacedSince(), at(1));
    p.run(seen(std::nullopt), at(20));
    // Later passes without a side must not push the start forward, or the 30 seconds would never
    // run out.
    EXPECT_EQ(p.unplacedSince(), at(1));
    p.run(seen(std::nullopt), at(31));  // exactly 30 s: not yet
    EXPECT_EQ(p.standing(), Standing::actionable);
    // 30.5 s after the start at 1 s, past the limit; settling also clears the start time.
    p.run(seen(std::nullopt), at(31.5));
    EXPECT_EQ(p.standing(), Standing::settled);
    EXPECT_EQ(p.unplacedSince(), std::nullopt);
}

TEST(StrayLedger, ConcealedUnplacedStrayRestartsEveryPass) {
    Pass p;
    p.run(seen(std::nullopt, true), t0);
    p.run(seen(std::nullopt, true), at(10));
    EXPECT_EQ(p.unplacedSince(), at(10));
    p.run(seen(std::nullopt, true), at(50));
    // 40 s have gone by since the previous pass, yet the item stays actionable: while it is
    // concealed, a missing side says nothing, so each pass sets the start to now.
    EXPECT_EQ(p.standing(), Standing::actionable);
    EXPECT_EQ(p.unplacedSince(), at(50));
}

TEST(StrayLedger, RestartedApplicationLosesItsJudgement) {
    Pass p;
    p.run(seen(Side::left), t0);
    p.run(seen(Side::right), at(1));
    ASSERT_EQ(p.standing(), Standing::byHand);
    // A different pid means a new process, so the byHand judgement is dropped and the item is
    // judged again; being misplaced, it becomes actionable.
    p.run(seen(Side::right, false, Section::hidden, 200), at(2));
    EXPECT_EQ(p.standing(), Standing::actionable);
    p.run(seen(Side::right, false, Section::hidden, std::nullopt), at(3));  // the pid is kept
    // A sighting without a pid neither erases the stored one nor counts as a restart.
    EXPECT_EQ(p.ledger.records.at(item).pid, 200);
}

TEST(StrayLedger, SectionChange) {
    Pass byUser, byGrouper;
    byUser.run(seen(Side::left), t0);
    byUser.run(seen(Side::right, false, Section::alwaysHidden), at(1));
    // Section and side changed together, which is taken as a finished move and settles the item
    // even though it is listed as misplaced. In the second half the side stays the same, so the
    // item still has to be moved.
    EXPECT_EQ(byUser.standing(), Standing::settled);
    byGrouper.run(seen(Side::left), t0);
    byGrouper.run(seen(Side::left, false, Section::alwaysHidden), at(1));
    EXPECT_EQ(byGrouper.standing(), Standing::actionable);  // restart, still misplaced
}

TEST(StrayLedger, UnveiledItem) {
    // Only ever seen concealed on the left; now unconcealed on the right: a real change.
    Pass moved;
    moved.run(seen(Side::left, true), t0);
    moved.run(seen(Side::right), at(1));
    EXPECT_EQ(moved.standing(), Standing::byHand);

    // Concealed without a side, then seen unconcealed with a side: no real change, restart.
    Pass appeared;
    appeared.run(seen(std::nullopt, true), t0, false);
    appeared.run(seen(Side::left), at(1), true);
    EXPECT_EQ(appeared.standing(), Standing::actionable);

    // Unveiled without a side, section unchanged: keep; a settled item stays settled.
    Pass kept;
    kept.run(seen(Side::left, true), t0, false);
    // Misplaced is true here, but without a side there is nothing to judge, so the earlier
    // standing is kept.
    kept.run(seen(std::nullopt), at(1), true);
    EXPECT_EQ(kept.standing(), Standing::settled);
}

// Put away before anything saw where it stands: the first side read while it is still concealed
// is judged as a first sighting, both ways.
TEST(StrayLedger, FirstSideReadWhileConcealedIsJudgedAsAFirstSighting) {
    Pass misplaced;
    misplaced.run(seen(std::nullopt, true), t0, false);
    ASSERT_EQ(misplaced.standing(), Standing::settled);
    misplaced.run(seen(Side::right, true), at(20), true);
    EXPECT_EQ(misplaced.standing(), Standing::actionable);
    EXPECT_TRUE(misplaced.byHand.empty());

    Pass inPlace;
    inPlace.run(seen(std::nullopt, true), t0, false);
    inPlace.run(seen(Side::left, true), at(20), false);
    EXPECT_EQ(inPlace.standing(), Standing::settled);

    // Judged by hand, it keeps that judgement; settled after 30 s out
    // of sight, it stays settled.
    Pass byHand;
    byHand.run(seen(Side::left), t0);
    byHand.run(seen(Side::right), at(1));
    byHand.run(seen(std::nullopt, true), at(2));
    byHand.run(seen(Side::right, true), at(3));
    EXPECT_EQ(byHand.standing(), Standing::byHand);
    Pass gone;
    gone.run(seen(std::nullopt), t0);
    gone.run(seen(std::nullopt), at(1));
    // More than 30 s after both earlier passes, so the wait has run out and the item settles.
    gone.run(seen(std::nullopt), at(32));
    ASSERT_EQ(gone.standing(), Standing::settled);
    gone.run(seen(Side::right, true), at(33));
    EXPECT_EQ(gone.standing(), Standing::settled);
}

TEST(StrayLedger, OnlyConcealedTracksSameSide) {
    Pass p;
    p.run(seen(Side::left, true), t0);
    EXPECT_TRUE(p.ledger.records.at(item).onlyConcealed);
    // A change of side ends the flag even though the item has not been seen unconcealed.
    p.run(seen(Side::right, true), at(1));
    EXPECT_FALSE(p.ledger.records.at(item).onlyConcealed);
}

TEST(StrayLedger, UnsightedItemsLeaveAndTheLaterSightingWins) {
    StrayLedger ledger;
    ledger.update({seen(Side::left)}, {item}, {}, t0);
    // A pass without a sighting of the item removes its record, so a later return is judged as a
    // first sighting.
    ledger.update({}, {}, {}, at(1));
    EXPECT_EQ(ledger.standing(item), std::nullopt);
    ledger.update({seen(Side::left, false, Section::hidden), seen(Side::right, false, Section::alwaysHidden)}, {}, {}, at(2));
    EXPECT_EQ(ledger.records.at(item).section, Section::alwaysHidden);
}

TEST(StrayLedger, ActionableAndReasons) {
    Pass p;
    p.run(seen(Side::left), t0);
    // Items without a record are dropped from the answer.
    EXPECT_EQ(p.ledger.actionable({ItemID{"x"}, item}), std::vector<ItemID>{item});
    EXPECT_EQ(p.ledger.reason(item, {}), "other (actionable)");
    EXPECT_EQ(p.ledger.reason(item, {item}), "out of attempts");
    EXPECT_EQ(p.ledger.reason(ItemID{"x"}, {}), "other (never seen)");
    p.run(seen(Side::right), at(1));
    EXPECT_EQ(p.ledger.reason(item, {}), "by hand");
    // Being out of attempts comes before the standing, whether that is actionable or byHand.
    EXPECT_EQ(p.ledger.reason(item, {item}), "out of attempts");
    Pass s;
    s.run(seen(Side::left), t0, false);
    // A settled item gets this text too: the reason names only an actionable standing, a move by
    // hand, spent attempts or a missing record.
    EXPECT_EQ(s.ledger.reason(item, {}), "other (nothing explains it)");
}

} // namespace
} // namespace trelis
