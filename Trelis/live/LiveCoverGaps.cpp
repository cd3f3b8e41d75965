// Strays and gap plans: an Always Hidden icon that macOS left drawn among or right of the Hidden
// icons is a stray; the plan slides the Hidden icons beside it over its slot, so that the cover can
// reach over the strays and show the run as if they were not there.

#include "Trelis/live/LiveMirror.h"

#include "Trelis/AppState.h"
#include "Trelis/live/LiveMirrorText.h"
#include "platform/UserDefaults.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace trelis {

namespace {

constexpr std::string_view agentPrefix = "status:com.apple.MenuBarAgent::";

bool near(double a, double b) { return std::abs(a - b) < 0.5; }

bool isAgentItem(const ItemID& id) { return id.rawValue().starts_with(agentPrefix); }

using livetext::whole;

// For the log: "status:com.apple.MenuBarAgent::Clock" gives "Clock", and an id without a colon is
// given whole.
std::string lastPart(const ItemID& id) {
    const auto& raw = id.rawValue();
    const auto colon = raw.rfind(':');
    return colon == std::string::npos ? raw : raw.substr(colon + 1);
}

} // namespace

// Icons are compared in order, with half a point of play for each number. Two plans that both
// match a third may therefore still differ from each other.
bool GapPlan::matches(const GapPlan& other) const {
    if (!near(run.lower, other.run.lower) || !near(run.upper, other.run.upper) || !near(width, other.width)) return false;
    if (icons.size() != other.icons.size()) return false;
    for (std::size_t i = 0; i < icons.size(); ++i) {
        const auto& a = icons[i];
        const auto& b = other.icons[i];
        if (a.id != b.id || !near(a.from, b.from) || !near(a.to, b.to) || !near(a.width, b.width)) return false;
    }
    return true;
}

// Shifts positions but not widths, so that callers can compare arrangements wherever the bar has
// moved them.
GapPlan GapPlan::movedBy(double dx) const {
    GapPlan moved = *this;
    moved.run.lower += dx;
    moved.run.upper += dx;
    for (auto& slide : moved.icons) {
        slide.from += dx;
        slide.to += dx;
    }
    return moved;
}

// Plans the slide over the stretch from the Hidden edge to the rightmost stray, or gives nothing
// when the row can't be fully accounted for. Edge 1000 with A, a stray, B and a stray, 30 points
// wide each and touching: the width is 60, A goes from 1000 to 1060, B from 1060 to 1090, and the
// run is 1000..1120.
std::optional<GapPlan> LiveMirror::planGap(const std::vector<Walked>& walked, const std::vector<ItemID>& strays,
                                           double edge) {
    auto isStray = [&](const Walked& pair) { return std::ranges::find(strays, pair.id) != strays.end(); };
    std::optional<Walked> rightmost;
    for (const auto& pair : walked)
        if (isStray(pair) && (!rightmost || pair.frame.maxX() > rightmost->frame.maxX())) rightmost = pair;
    if (!rightmost) return std::nullopt;
    const double p = rightmost->frame.maxX();
    if (p <= edge + 4) return std::nullopt;

    std::vector<Walked> stretch;
    for (const auto& pair : walked)
        if (pair.frame.maxX() > edge + 2 && pair.frame.minX() < p - 2) stretch.push_back(pair);
    std::ranges::stable_sort(stretch, {}, [](const Walked& pair) { return pair.frame.minX(); });
    // The row has to begin at the edge, give or take two points; otherwise part of the run would
    // be unexplained.
    if (stretch.empty() || std::abs(stretch.front().frame.minX() - edge) > 2) return std::nullopt;
    if (std::ranges::any_of(stretch, [&](const Walked& pair) {
            return pair.frame.minX() < edge - 2 || pair.frame.maxX() > p + 2;
        }))
        return std::nullopt;

    // The first item starting between two points before the stray's end and 20 after it. It bounds
    // the last slot and doesn't slide itself.
    std::optional<Walked> neighbour;
    for (const auto& pair : walked)
        if (pair.frame.minX() >= p - 2 && pair.frame.minX() <= p + 20 &&
            (!neighbour || pair.frame.minX() < neighbour->frame.minX()))
            neighbour = pair;

    // A cut between every two neighbours: the slots the stretch's icons own.
    auto row = stretch;
    if (neighbour) row.push_back(*neighbour);
    std::vector<double> cuts;
    for (std::size_t k = 0; k + 1 < row.size(); ++k) {
        const auto& left = row[k];
        const auto& right = row[k + 1];
        const double distance = right.frame.minX() - left.frame.maxX();
        const bool leftAgent = isAgentItem(left.id), rightAgent = isAgentItem(right.id);
        // Agent items may stand further apart than others. A space above the limit, or an overlap
        // of more than two points, ends the plan.
        const double limit = leftAgent && rightAgent ? 20 : leftAgent || rightAgent ? 12 : 4;
        if (distance < -2 || distance > limit) return std::nullopt;
        // Two of a kind share the space between them; in a mixed pair the other item gets it all.
        // With edges at 1030 and 1040 two agent items are cut at 1035, an agent item followed by
        // another kind at 1030.
        if (leftAgent == rightAgent) cuts.push_back(left.frame.maxX() + distance / 2);
        else if (leftAgent) cuts.push_back(left.frame.maxX());
        else cuts.push_back(right.frame.minX());
    }
    if (!neighbour) {
        // With nothing to its right an agent item's slot has no known end, so there is no plan;
        // another kind of stray ends its slot at its own edge.
        if (isAgentItem(rightmost->id)) return std::nullopt;
        cuts.push_back(p);
    }

    std::vector<double> slots;
    // There is exactly one cut per icon of the stretch: the neighbour supplies the last, or the
    // stray's own edge does.
    for (std::size_t k = 0; k < stretch.size(); ++k)
        slots.push_back(cuts[k] - (k == 0 ? stretch.front().frame.minX() : cuts[k - 1]));
    GapPlan plan;
    for (std::size_t k = 0; k < stretch.size(); ++k) {
        if (isStray(stretch[k])) {
            plan.width += slots[k];
            continue;
        }
        double shift = 0;
        // An icon moves by the slots of the strays to its right; those to its left don't count.
        for (std::size_t later = k + 1; later < stretch.size(); ++later)
            if (isStray(stretch[later])) shift += slots[later];
        plan.icons.push_back({stretch[k].id, stretch[k].frame.minX(), stretch[k].frame.minX() + shift,
                              stretch[k].frame.width()});
    }
    // Nothing but strays in the stretch leaves no icon to slide.
    if (plan.icons.empty()) return std::nullopt;
    plan.run = {edge, cuts[stretch.size() - 1]};
    return plan;
}

std::vector<ItemID> LiveMirror::strayIDs(const Side& side, double edge) {
    std::vector<ItemID> strays;
    // Frames and ids are matched by index, and an entry without its partner is ignored.
    for (std::size_t i = 0; i < std::min(side.alwaysDrawn.size(), side.alwaysDrawnIDs.size()); ++i)
        if (side.alwaysDrawn[i].maxX() > edge + 4) strays.push_back(side.alwaysDrawnIDs[i]);
    return strays;
}

// On unless the setting says otherwise, also when the hub or the defaults can't be reached.
bool LiveMirror::closeStrayGap() const {
    auto self = hub();
    if (!self || !self->environment().defaults) return true;
    return self->environment().defaults->boolValue("trelis.closeStrayGap").value_or(true);
}

// An unknown chevron, then or now, counts as unmoved.
bool LiveMirror::walkChevronHolds(const Side& side) const {
    if (!side.walkChevron) return true;
    const auto chevron = chevronFrame();
    if (!chevron) return true;
    return std::abs(chevron->minX() - *side.walkChevron) < 0.5;
}

// Takes in a finished walk: makes the wanted plan anew, then brings back a kept film, moves the
// shown gap along, or puts it aside. It changes the side's state and leaves the cover to the patch
// it schedules.
void LiveMirror::noteWalk(Side& side, bool follow) {
    const bool closing = closeStrayGap();
    const auto strays = side.drawnHiddenEdge ? strayIDs(side, *side.drawnHiddenEdge) : std::vector<ItemID>{};
    side.gapWanted = closing && side.drawnHiddenEdge ? planGap(side.walked, strays, *side.drawnHiddenEdge) : std::nullopt;
    const auto& plan = side.gapWanted;
    const std::string display = "livemirror: display " + std::to_string(side.id);

    if (plan) {
        // A matching plan keeps its first sighting's time, from which gapIsSteady measures how
        // long the bar has stood still.
        if (!side.gapSeen || !side.gapSeen->plan.matches(*plan)) side.gapSeen = SeenPlan{*plan, side.walkedAt};
    } else {
        side.gapSeen.reset();
        if (closing && side.drawnHiddenEdge && !strays.empty()) {
            const double edge = *side.drawnHiddenEdge;
            double far = edge;
            for (const auto& frame : side.alwaysDrawn) far = std::max(far, frame.maxX());
            auto near = side.walked;
            std::erase_if(near, [&](const Walked& w) { return !(w.frame.maxX() > edge - 40 && w.frame.minX() < far + 40); });
            std::ranges::stable_sort(near, {}, [](const Walked& w) { return w.frame.minX(); });
            std::string text;
            for (const auto& w : near)
                text += (text.empty() ? "" : ", ") + lastPart(w.id) + " " + whole(w.frame.minX()) + ".." + whole(w.frame.maxX());
            // The same row as last time isn't logged again.
            if (text != side.gapNote) {
                side.gapNote = text;
                std::string names;
                for (const auto& id : strays) names += (names.empty() ? "" : ", ") + id.rawValue();
                log(display + " the blank beside [" + names + "] stays — the walk from the Hidden edge " + whole(edge) +
                    ": " + text);
            }
        }
    }

    // The same arrangement back within 300 s of its film: the kept film shows again.
    if (plan && !side.gap && side.gapKept) {
        // Moved to the kept film's place before comparing, so a bar that shifted as a whole still
        // fits. The film keeps its old time, so coming back doesn't extend its 300 seconds.
        const auto moved = plan->movedBy(side.gapKept->plan.run.lower - plan->run.lower);
        if (moved.matches(side.gapKept->plan) && WallClock::now() - side.gapKept->filmedAt < std::chrono::seconds(300)) {
            side.gap = ShownGap{*plan, side.gapKept->layer, side.gapKept->filmedAt};
            side.gapKept.reset();
            side.gapMoved = true;
            schedulePatch(side);
            log(display + " the icons beside the stray read as before — the slid icons back, no film");
            return;
        }
    }
    // A shown gap follows the bar when the walk follows it.
    if (follow && side.gap && plan) {
        const auto moved = side.gap->plan.movedBy(plan->run.lower - side.gap->plan.run.lower);
        if (plan->matches(moved)) {
            // A drift under half a point updates the plan but needs no patch.
            if (!plan->matches(side.gap->plan)) {
                side.gapMoved = true;
                schedulePatch(side);
            }
            side.gap->plan = *plan;
            return;
        }
    }
    if (side.gap && (!plan || !plan->matches(side.gap->plan))) {
        // Put aside rather than dropped, for the case that the arrangement returns.
        side.gapKept = side.gap;
        side.gap.reset();
        if (side.gapAttached) {
            side.gapShrink = true;
            schedulePatch(side);
        }
        log(display + " the icons under the closed gap moved (" +
            (plan ? whole(plan->run.lower) + ".." + whole(plan->run.upper) : std::string("no stray")) +
            ") — the slid icons go");
    }
}

bool LiveMirror::gapIsSteady(const Side& side, const GapPlan& plan) const {
    using std::chrono::milliseconds;
    if (side.gapFilming || coverLifted || missionControlUp) return false;
    if (WallClock::now() - side.walkedAt >= milliseconds(1500)) return false;
    if (!walkChevronHolds(side)) return false;
    if (!side.gapSeen || !side.gapSeen->plan.matches(plan)) return false;
    // The first walk with a plan gives zero here, so it takes a further walk at least a second
    // later.
    if (side.walkedAt - side.gapSeen->at < milliseconds(1000)) return false;
    if (!side.gapFailed) return true;
    const auto since = WallClock::now() - side.gapFailed->at;
    if (since > std::chrono::seconds(300)) return true;
    // A pure shift sideways isn't a new arrangement. Forty seconds after a failure, a plan with
    // other icons may be tried and the same one may not.
    return since > std::chrono::seconds(30) &&
           !plan.movedBy(side.gapFailed->plan.run.lower - plan.run.lower).matches(side.gapFailed->plan);
}

std::optional<ItemID> LiveMirror::Side::slidIcon(double x) const {
    // Answers only while the current gap's own layer is attached and visible; otherwise the slid
    // places aren't what is on screen.
    if (!gapAttached || gapAttached->isHidden() || !gap || gap->layer != gapAttached) return std::nullopt;
    // The right edge is left out: an icon slid to 1030 with width 22 answers for 1030 but not for
    // 1052.
    for (const auto& slide : gap->plan.icons)
        if (slide.to <= x && x < slide.to + slide.width) return slide.id;
    return std::nullopt;
}

} // namespace trelis
