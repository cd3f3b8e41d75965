/*
 * Judges, pass by pass, whether a misplaced item may be moved or should be left alone. Each update
 * compares the new sightings with the records of the previous pass, picks a standing from what
 * changed (process, section, side, concealment), and replaces the records as a whole. The lookups
 * afterwards read that result, so they answer for the latest update. An item without a readable
 * side stays actionable for a limited time, which the record carries along as a start date.
 */
#include "core/bar/StrayLedger.h"

#include <algorithm>

namespace trelis {

namespace {

// Seconds an unplaced stray stays actionable before it is left alone.
constexpr double graceSeconds = 30;

// unplacedSince is set just when an actionable item has no side; the other outcomes clear it.
struct Judgement {
    StrayLedger::Standing standing;
    std::optional<Instant> unplacedSince;
};

} // namespace

std::optional<StrayLedger::Side> StrayLedger::sideOf(const ItemID& item, const std::vector<ItemID>& order,
                                                     const std::optional<ItemID>& divider) {
    // The divider has no side relative to itself.
    if (!divider || item == *divider) return std::nullopt;
    auto d = std::find(order.begin(), order.end(), *divider);
    auto i = std::find(order.begin(), order.end(), item);
    if (d == order.end() || i == order.end()) return std::nullopt;
    return i < d ? Side::left : Side::right;
}

std::vector<ItemID> StrayLedger::update(const std::vector<Sighting>& sightings, const std::set<ItemID>& misplaced,
                                        const std::set<ItemID>& ownMoves, Instant now) {
    // Built apart from records, so an item without a sighting in this pass is forgotten and counts
    // as new if it returns.
    std::map<ItemID, Record> next;
    std::vector<ItemID> byHand;

    for (const Sighting& s : sightings) {
        const bool isMisplaced = misplaced.contains(s.id);
        auto previous = records.find(s.id);
        if (previous == records.end()) {
            // A first sighting has no earlier side to compare, so misplacement alone decides, and
            // no grace period is started yet.
            next.insert_or_assign(s.id, Record{s.side, s.section, s.pid,
                                               isMisplaced ? Standing::actionable : Standing::settled, std::nullopt,
                                               s.concealed, s.concealed});
            continue;
        }
        const Record& x = previous->second;

        // Both process ids must be known; a missing one is no sign of a restart.
        const bool pidChanged = x.pid && s.pid && *x.pid != *s.pid;
        const bool sectionChanged = x.section != s.section;
        const bool sameSide = x.side == s.side;
        // A side that becomes unreadable is not a real change. A side appearing from none counts
        // just when the item was unconcealed before.
        const bool realChange = !sameSide && ((x.side && s.side) || (!x.side && !x.concealed));
        const bool ownMove = ownMoves.contains(s.id);
        const bool unveiled = x.onlyConcealed && !s.concealed;

        // Time is tested first, and exactly 30 seconds still counts as within the grace. An item
        // unplaced since second 100 stays actionable at 120 and is settled at 131. Once a side can
        // be read, the timer ends and misplacement decides.
        auto timerRule = [&](Instant start) -> Judgement {
            const double elapsed = std::chrono::duration<double>(now - start).count();
            if (elapsed > graceSeconds) return {Standing::settled, std::nullopt};
            if (!s.side) return {Standing::actionable, start};
            return {isMisplaced ? Standing::actionable : Standing::settled, std::nullopt};
        };
        auto restart = [&] { return timerRule(now); };
        auto settled = [] { return Judgement{Standing::settled, std::nullopt}; };
        // Settled while concealed with no readable side judged no place at all: the stored
        // sections conceal put-away icons before anything has seen where they stand. The first
        // side read for such an item is judged as a first sighting.
        const bool firstPlace = x.standing == Standing::settled && x.concealed && !x.side && s.side;
        // Settled and byHand carry over even if the item is misplaced now. An actionable item
        // resumes its running timer, unless a concealed sighting now or before, or a missing start
        // date, makes it begin again; time spent concealed therefore does not use up the grace.
        auto keep = [&](bool fresh) -> Judgement {
            if (firstPlace) return restart();
            if (x.standing != Standing::actionable) return {x.standing, std::nullopt};
            if (fresh || x.concealed || !x.unplacedSince) return restart();
            return timerRule(*x.unplacedSince);
        };
        auto moved = [&]() -> Judgement {
            // Without both sides there is no crossing to blame on the user, so the old standing is
            // carried on instead.
            if (!x.side || !s.side) return keep(s.concealed);
            // The grouper's own move must not be taken for a drag by the user.
            if (ownMove) return settled();
            // Sightings may repeat an id, and each repeat is compared with the same old record, so
            // the search keeps it from being listed twice.
            if (std::find(byHand.begin(), byHand.end(), s.id) == byHand.end()) byHand.push_back(s.id);
            return {Standing::byHand, std::nullopt};
        };

        Judgement judgement;
        if (unveiled) {
            // Seen unconcealed for the first time: where it was while concealed says little.
            const bool flag = realChange && !ownMove;
            if (!s.side) {
                if (pidChanged) judgement = restart();
                else if (!sectionChanged) judgement = keep(false);
                else judgement = flag ? settled() : restart();
            } else if (flag && !pidChanged) {
                if (sectionChanged) judgement = settled();
                else if (sameSide) judgement = keep(false);
                else judgement = moved();
            } else {
                // Reached with a readable side after a process change, an own move or no real
                // change: misplacement is judged afresh.
                judgement = restart();
            }
        } else if (pidChanged) {
            judgement = restart();  // the application restarted: old judgements no longer hold
        } else if (sectionChanged) {
            // A side change that comes along with a section change is left settled rather than put
            // down to the user's hand; otherwise the item is judged anew for its new section.
            judgement = realChange && !ownMove ? settled() : restart();
        } else if (realChange) {
            judgement = moved();
        } else {
            judgement = keep(s.concealed);
        }

        // The last known process id is kept when this sighting has none, so a restart can still be
        // noticed later. onlyConcealed cannot become true again for a kept record once it is
        // false.
        next.insert_or_assign(s.id, Record{s.side, s.section, s.pid ? s.pid : x.pid, judgement.standing,
                                           judgement.unplacedSince, s.concealed,
                                           s.concealed && x.onlyConcealed && sameSide});
    }
    // Swapped in after the loop because x refers into the old map during each round.
    records = std::move(next);
    return byHand;
}

std::optional<StrayLedger::Standing> StrayLedger::standing(const ItemID& item) const {
    auto found = records.find(item);
    if (found == records.end()) return std::nullopt;
    return found->second.standing;
}

std::vector<ItemID> StrayLedger::actionable(const std::vector<ItemID>& items) const {
    std::vector<ItemID> result;
    for (const ItemID& id : items)
        if (standing(id) == Standing::actionable) result.push_back(id);
    return result;
}

std::string StrayLedger::reason(const ItemID& item, const std::set<ItemID>& exhausted) const {
    // Exhaustion is tested first and hides the standing, even for an item placed by hand.
    if (exhausted.contains(item)) return "out of attempts";
    const auto current = standing(item);
    if (!current) return "other (never seen)";
    switch (*current) {
    case Standing::actionable: return "other (actionable)";
    case Standing::settled: return "other (nothing explains it)";
    case Standing::byHand: return "by hand";
    }
    return "other (never seen)";
}

} // namespace trelis
