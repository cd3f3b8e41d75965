/*
 * Reads the sections and order of menu bar items from their x positions and writes what changed
 * back into a copy of the model. adopt() runs one Pass, which first files items under sections and
 * only then reconciles the order lists, since these depend on the new assignments. Zones, pending
 * readings, positions and the chevron's x go out in the result, and the input holds their
 * counterparts from before, so a changed reading can be confirmed across two passes. The free
 * functions at the end find the item under a drop point, pick frames on the bar and derive or
 * align key orders.
 */
#include "core/bar/BarAdoption.h"

#include "core/bar/MenuBarGeometry.h"
#include "core/model/MenuBarPolicy.h"
#include "core/model/Roster.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <set>

namespace trelis::BarAdoption {

namespace {

using Assignments = std::map<ItemID, Section>;

struct Sample {
    int identity;  // equal identifiers share one number
    double x;
    Section section;
};

std::string number(double value) {
    char buffer[64];
    // Without a precision argument to_chars writes the shortest text that reads back as the same
    // double, so 40.0 becomes "40" and 64 bytes are ample.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string listText(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ", ";
        out += items[i];
    }
    return out + "]";
}

std::string orderText(const std::map<Section, std::vector<ItemID>>& order) {
    if (order.empty()) return "[:]";
    std::string out = "[";
    bool first = true;
    // Going through allSections fixes the order of the sections in the log; a section without an
    // entry is left out, while one with an empty list prints as [].
    for (Section section : allSections) {
        auto list = order.find(section);
        if (list == order.end()) continue;
        if (!first) out += ", ";
        first = false;
        std::vector<std::string> raw;
        for (const ItemID& id : list->second) raw.push_back(id.rawValue());
        out += std::string(toRaw(section)) + ": " + listText(raw);
    }
    return out + "]";
}

template <class Map, class Key>
void keepSmallest(Map& map, const Key& key, double x) {
    // Roster keys can repeat on the bar: 300 followed by 280 leaves 280, and a later 290 changes
    // nothing.
    auto [at, inserted] = map.try_emplace(key, x);
    if (!inserted && x < at->second) at->second = x;
}

// One pass over the bar, as a sequence of named steps; each step reads what the earlier ones left
// in the fields. Log lines come out as the opening lines, then one per item, then one per list.
class Pass {
public:
    explicit Pass(const Input& input)
        : in(input), assignments(input.model.assignments), workZones(input.zones), pending(input.pendingZones) {
        result.model = input.model;
    }

    Result run() {
        // The steps depend on this order: the samples must show the stored sections before
        // adoptItem() changes any, and collectBarFacts() must run after the last adoption because
        // it records the final sections.
        findChevron();
        writeOpeningLines();
        recordPositions();
        sampleBothSides();
        for (std::size_t index = 0; index < in.bar.size(); ++index) adoptItem(index);
        collectBarFacts();
        // Iterates the input's order while reconcileOrder() writes to the result's copy, so the
        // loop is not disturbed. A section with no entry in the stored order is not given one.
        for (const auto& [section, list] : in.model.order) reconcileOrder(section, list);
        return finish();
    }

private:
    struct Reading {
        Section section;
        bool unambiguous;  // the bar says it plainly; a guess otherwise
    };

    bool isDroppedItem(const ItemID& id) const { return in.droppedItem && *in.droppedItem == id; }

    // The program's own chevron and where it stands; then what kind of pass this is.
    void findChevron() {
        // The first match ends the search even when it has no x; the chevron is then known but
        // chevronX stays empty, and the pass runs as one without a boundary.
        for (const auto& [id, x] : in.bar) {
            if (id.rawValue().starts_with("status:") && MenuBarPolicy::isOwnChevron(id, in.ownBundle)) {
                chevron = id;
                result.chevronX = x;
                break;
            }
        }
        // With no zones tracked there is nothing to compare a reading with, so a first pass mostly
        // records; only a drop makes it adopt.
        firstPass = in.zones.empty();
        moveOfBoundary = boundaryMoved(result.chevronX, in.previousChevronX, in.droppedItem, chevron);
        chevronDropped = in.droppedItem && chevron && *in.droppedItem == *chevron;
    }

    void writeOpeningLines() {
        std::vector<std::string> live;
        for (const auto& [id, x] : in.bar)
            if (x) live.push_back(id.rosterKey().rawValue());
        result.log.push_back("adopt: order=" + orderText(in.model.order) + " live=" + listText(live));
        const auto& chevronX = result.chevronX;
        std::string second = "adopt: chevronX=" + (chevronX ? number(*chevronX) : std::string("none")) +
                             " firstPass=" + (firstPass ? "true" : "false") +
                             " trackedZones=" + std::to_string(in.zones.size());
        // previousChevronX holds a value here, because boundaryMoved() gives false without one.
        if (moveOfBoundary)
            second += " boundaryMoved(from " + number(*in.previousChevronX) + ") — only moved items adopt";
        result.log.push_back(std::move(second));
    }

    // Every framed item's x, for the next pass; and a number per identifier, so the samples below
    // compare items without comparing texts.
    void recordPositions() {
        for (const auto& [id, x] : in.bar)
            if (x) result.positions.insert_or_assign(id.rawValue(), *x);
        identities.resize(in.bar.size());
        // The size is taken before the insertion, so new identifiers get 0, 1, 2 and so on, and a
        // repeated one gets its first number again: A, B, A becomes 0, 1, 0.
        std::map<ItemID, int> numbers;
        for (std::size_t i = 0; i < in.bar.size(); ++i)
            identities[i] = numbers.try_emplace(in.bar[i].first, static_cast<int>(numbers.size())).first->second;
    }

    // Where the items of each side stand, taken before any change (the dropped item aside).
    void sampleBothSides() {
        for (std::size_t i = 0; i < in.bar.size(); ++i) {
            const auto& [id, x] = in.bar[i];
            if (!x || isDroppedItem(id)) continue;
            // Uses the stored assignments, not the working copy, so every item is later read
            // against the same picture whatever was adopted before it.
            const Section section = Roster::section(id, in.model.assignments);
            if (section == Section::visible) visibleSide.push_back({identities[i], *x, section});
            else hiddenSide.push_back({identities[i], *x, section});
        }
    }

    // The section the bar shows the item at `x` in, its section being `current`: right of the
    // chevron is Visible; left of it, the other items' places tell Hidden from Always Hidden.
    Reading read(int identity, double x, Section current) const {
        // The limits leave out samples with the item's own identity, so it is not measured against
        // itself. A limit stays empty when no other item provides it, and the tests that need it
        // are then skipped.
        std::optional<double> visibleMin, hiddenMax, alwaysMax, hiddenMin;
        for (const Sample& s : visibleSide)
            if (s.identity != identity) visibleMin = visibleMin ? std::min(*visibleMin, s.x) : s.x;
        for (const Sample& s : hiddenSide) {
            if (s.identity == identity) continue;
            hiddenMax = hiddenMax ? std::max(*hiddenMax, s.x) : s.x;
            if (s.section == Section::alwaysHidden) alwaysMax = alwaysMax ? std::max(*alwaysMax, s.x) : s.x;
            if (s.section == Section::hidden) hiddenMin = hiddenMin ? std::min(*hiddenMin, s.x) : s.x;
        }
        auto hiddenSideReading = [&]() -> Reading {
            // With Always Hidden items at 100 and 150 and Hidden ones at 300 and 350, x = 120
            // reads Always Hidden and x = 320 reads Hidden. At x = 200 neither test holds, so the
            // result is a guess that keeps Always Hidden if the item had it and takes Hidden
            // otherwise. Where the two ranges overlap, the first test wins.
            if (alwaysMax && x < *alwaysMax) return {Section::alwaysHidden, true};
            if (hiddenMin && x > *hiddenMin) return {Section::hidden, true};
            return {current == Section::alwaysHidden ? Section::alwaysHidden : Section::hidden, false};
        };
        if (const auto& chevronX = result.chevronX)
            return x >= *chevronX ? Reading{Section::visible, true} : hiddenSideReading();
        // Without a chevron the leftmost other visible item serves as the boundary. Between the
        // rightmost hidden item and that boundary nothing decides, so the current section is
        // returned as a guess.
        if (visibleMin && x >= *visibleMin) return {Section::visible, true};
        if (!hiddenMax || x > *hiddenMax) return {current, false};
        return hiddenSideReading();
    }

    // Files the item under `reading`: its roster key's assignment changes, its zone is tracked.
    void assign(const ItemID& id, Section reading) {
        // Assignments are kept per roster key but zones and pending readings per raw identifier,
        // so filing one item also moves the others that share its key, while their tracking stays
        // their own. Visible is stored as the absence of an entry.
        const ItemID key = id.rosterKey();
        if (reading == Section::visible) {
            assignments.erase(key);
            // An exact entry would otherwise keep the item where it was (the roster reads it next).
            assignments.erase(id);
        } else {
            assignments.insert_or_assign(key, reading);
        }
        itemLines.push_back("adopt: " + id.rawValue() + " → " + std::string(toRaw(reading)));
        workZones.insert_or_assign(id.rawValue(), reading);
        pending.erase(id.rawValue());
        result.changed = true;
    }

    // One concealable item on the bar: read it, then adopt the reading, wait for the next pass to
    // confirm it, or only track it.
    void adoptItem(std::size_t index) {
        const auto& [id, maybeX] = in.bar[index];
        // Leaving here keeps the item's tracked zone and pending reading as they were, so an item
        // briefly without a position does not lose them.
        if (!maybeX || !MenuBarPolicy::isConcealable(id, in.ownBundle, in.learnedHosts)) return;
        const double x = *maybeX;
        const std::string& raw = id.rawValue();
        const auto& chevronX = result.chevronX;

        // Read from the working copy, so an adoption earlier in this pass under the same roster
        // key already shows here.
        const Section current = Roster::section(id, assignments);
        std::optional<Section> tracked;
        if (auto found = workZones.find(raw); found != workZones.end()) tracked = found->second;
        const auto [reading, unambiguous] = read(identities[index], x, current);

        const bool isDropped = isDroppedItem(id);
        const auto previous = in.previousPositions.find(raw);
        // When the boundary shifted, an item counts as moved only after a drop and only by more
        // than 20: from 300 to 321 it moved, to 320 it did not. An item with no earlier position
        // did not move.
        const bool moved = moveOfBoundary && in.afterDrop && previous != in.previousPositions.end() &&
                           std::abs(x - previous->second) > 20;
        const bool forget = moveOfBoundary && !moved;

        // A changed reading waits for the next pass to confirm it.
        if (unambiguous && !firstPass && !chevronDropped && (!moveOfBoundary || moved) && !isDropped && tracked &&
            *tracked != reading && current != reading) {
            // For an item tracked as Hidden that now reads Visible, one pass stores Visible as
            // pending and the next one files it if the reading is the same. A different reading
            // replaces the pending one and the wait starts again. Without a chevron a confirmed
            // reading stays pending and is not adopted.
            auto waiting = pending.find(raw);
            if (waiting != pending.end() && waiting->second == reading) {
                if (chevronX) {
                    workZones.insert_or_assign(raw, reading);
                    assign(id, reading);
                }
            } else {
                pending.insert_or_assign(raw, reading);
                itemLines.push_back("adopt: " + raw + " reads " + std::string(toRaw(reading)) +
                                    " — confirming on the next pass");
            }
            return;
        }

        // Getting this far means there is no change to confirm, so a pending reading is dropped; a
        // later change needs two matching readings again.
        pending.erase(raw);
        // After a boundary shift the plain reading becomes the new baseline without touching the
        // assignment. If the chevron goes from 500 to 600, a Visible item at 550 may now read
        // Hidden: Hidden is tracked, the item stays assigned to Visible, and the next pass sees no
        // difference between zone and reading. A guess after such a shift erases the zone instead.
        if (unambiguous && (chevronX || current == reading)) workZones.insert_or_assign(raw, reading);
        else if (forget) workZones.erase(raw);

        bool adopts = false;
        // Without a chevron only the dropped item can change section. With one, a drop is taken at
        // once, guess or not: a Visible item dropped left of the chevron where no other hidden
        // item stands becomes Hidden. Dropping the chevron itself does the same for each item
        // whose reading differs.
        if (!chevronX) adopts = isDropped && current != reading;
        else if (isDropped || chevronDropped) adopts = current != reading;
        else adopts = !firstPass && !forget && tracked && *tracked != reading && current != reading;
        if (adopts) assign(id, reading);
    }

    // What no longer changes once every item is adopted: each bar item's roster key, section and
    // whether it may be concealed; each key's smallest x, with and without the program's own items.
    void collectBarFacts() {
        // The three vectors run parallel to in.bar and are read by the same index in
        // addArrivals(), so an item without x must still get its entries.
        for (const auto& [id, x] : in.bar) {
            keys.push_back(id.rosterKey());
            sections.push_back(Roster::section(id, assignments));
            concealable.push_back(MenuBarPolicy::isConcealable(id, in.ownBundle, in.learnedHosts));
        }
        for (std::size_t i = 0; i < in.bar.size(); ++i) {
            const auto& [id, x] = in.bar[i];
            if (!x) continue;
            const ItemID& key = keys[i];
            keepSmallest(allX, key, *x);
            const auto bundle = key.bundleID();
            // The program's own items stay out of othersX, so followBar() leaves them in their
            // slots; a dropped one is let in because the user placed it.
            if (bundle && *bundle == in.ownBundle && !isDroppedItem(id)) continue;
            keepSmallest(othersX, key, *x);
        }
    }

    // Without a drop, the members the bar shows take the bar's order in the slots they hold.
    void followBar(std::vector<ItemID>& list) const {
        // Members without a known x keep their index, and the others are sorted among the
        // remaining slots. With A at 300, B not on the bar and C at 200, the list A, B, C becomes
        // C, B, A.
        std::vector<std::size_t> slots;
        std::vector<std::pair<double, ItemID>> placed;
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (auto found = othersX.find(list[i]); found != othersX.end()) {
                slots.push_back(i);
                placed.emplace_back(found->second, list[i]);
            }
        }
        std::stable_sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (std::size_t k = 0; k < slots.size(); ++k) list[slots[k]] = placed[k].second;
    }

    // After a drop, only the dropped item moves: next to its nearest neighbour on the bar.
    void placeDroppedItem(std::vector<ItemID>& list) const {
        // Needs in.droppedItem to be set, which reconcileOrder() checks before calling. If the
        // list lacks the item, nothing happens here and addArrivals() may insert it.
        const ItemID dropped = in.droppedItem->rosterKey();
        auto droppedX = allX.find(dropped);
        if (std::find(list.begin(), list.end(), dropped) == list.end() || droppedX == allX.end()) return;
        const std::vector<ItemID> before = list;
        std::erase(list, dropped);
        // `below` becomes the index of the nearest member to the left of the drop and `above` the
        // nearest to the right; a member at exactly the same x counts as neither.
        std::optional<std::size_t> below, above;
        for (std::size_t i = 0; i < list.size(); ++i) {
            auto found = allX.find(list[i]);
            if (found == allX.end()) continue;
            if (found->second < droppedX->second && (!below || found->second > allX.at(list[*below]))) below = i;
            if (found->second > droppedX->second && (!above || found->second < allX.at(list[*above]))) above = i;
        }
        // The left neighbour is preferred. With A at 100, C at 300 and B dropped at 350, the list
        // A, B, C becomes A, C, B. With no neighbour on either side the old list is restored,
        // since the item has already been erased.
        if (below) list.insert(list.begin() + static_cast<std::ptrdiff_t>(*below + 1), dropped);
        else if (above) list.insert(list.begin() + static_cast<std::ptrdiff_t>(*above), dropped);
        else list = before;
    }

    // Items of `section` on the bar that the list lacks, placed among their neighbours on the bar.
    void addArrivals(Section section, std::vector<ItemID>& list) const {
        std::vector<std::pair<double, ItemID>> arrivals;
        std::set<ItemID> members(list.begin(), list.end());
        for (std::size_t i = 0; i < in.bar.size(); ++i) {
            const auto& x = in.bar[i].second;
            const ItemID& key = keys[i];
            if (!x || sections[i] != section || !concealable[i] || members.contains(key)) continue;
            auto found = othersX.find(key);
            // Keys of the program's own items are missing from othersX, so these fall back to the
            // x of the item itself.
            arrivals.emplace_back(found != othersX.end() ? found->second : *x, key);
        }
        std::stable_sort(arrivals.begin(), arrivals.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        // A copy, because each arrival is added with its x and then serves as a neighbour for the
        // ones after it.
        std::map<ItemID, double> xs = allX;
        for (const auto& [x, key] : arrivals) {
            if (!members.insert(key).second) continue;  // several items of one application share a key
            xs.insert_or_assign(key, x);
            std::size_t at = 0;
            // Searches from the end for the last member standing left of the arrival and inserts
            // after it, or at the front if there is none. With A at 100 and B at 300, an arrival
            // at 200 lands between them.
            for (std::size_t i = list.size(); i-- > 0;) {
                auto found = xs.find(list[i]);
                if (found != xs.end() && found->second < x) {
                    at = i + 1;
                    break;
                }
            }
            list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), key);
        }
    }

    // One section's order list, reconciled with the bar.
    void reconcileOrder(Section section, const std::vector<ItemID>& stored) {
        // Members whose section changed in this pass drop out here; their new section picks them
        // up in addArrivals() if it has an order entry and they are on the bar and concealable.
        std::vector<ItemID> list;
        for (const ItemID& member : stored)
            if (Roster::section(member, assignments) == section) list.push_back(member);
        if (!in.droppedItem) followBar(list);
        else placeDroppedItem(list);
        addArrivals(section, list);
        // The clock and Control Center always close the visible list.
        if (section == Section::visible)
            std::stable_partition(list.begin(), list.end(),
                                  [](const ItemID& id) { return !MenuBarPolicy::isClockOrControlCenter(id); });
        // Comparing with the stored list keeps `changed` and the log untouched when the bar
        // already agrees.
        if (list == stored) return;
        result.model.order.insert_or_assign(section, std::move(list));
        orderLines.push_back("adopt: " + std::string(toRaw(section)) + " order reconciled from bar");
        result.changed = true;
    }

    // Moves the working state out, so a Pass can be run only once. Item lines precede order lines
    // in the log, whatever was found first.
    Result finish() {
        result.model.assignments = std::move(assignments);
        result.zones = std::move(workZones);
        result.pendingZones = std::move(pending);
        result.log.insert(result.log.end(), itemLines.begin(), itemLines.end());
        result.log.insert(result.log.end(), orderLines.begin(), orderLines.end());
        return std::move(result);
    }

    // A reference to the caller's input, which must outlive the Pass; it stays unmodified so that
    // later steps can still compare with the stored state.
    const Input& in;
    Result result;

    std::optional<ItemID> chevron;
    bool firstPass = false;
    bool moveOfBoundary = false;
    bool chevronDropped = false;
    std::vector<int> identities;
    std::vector<Sample> hiddenSide, visibleSide;

    Assignments assignments;
    std::map<std::string, Section> workZones;
    std::map<std::string, Section> pending;
    std::vector<std::string> itemLines;

    std::vector<ItemID> keys;
    std::vector<Section> sections;
    std::vector<bool> concealable;
    std::map<ItemID, double> allX;     // smallest x per roster key
    std::map<ItemID, double> othersX;  // the same without the program's own items (unless dropped)
    std::vector<std::string> orderLines;
};

} // namespace

bool boundaryMoved(std::optional<double> chevronX, std::optional<double> previousChevronX,
                   const std::optional<ItemID>& droppedItem, const std::optional<ItemID>& chevron) {
    if (!chevronX || !previousChevronX) return false;
    // The user dragging the chevron itself is an explicit move, not the bar shifting under us.
    if (droppedItem && chevron && *droppedItem == *chevron) return false;
    // A shift of up to 4 is ignored: from 500 to 504 the boundary stands still, to 505 it has
    // moved.
    return std::abs(*chevronX - *previousChevronX) > 4;
}

Result adopt(const Input& input) { return Pass(input).run(); }

// Picks the item whose frame, widened by 8 on both sides, contains x and whose middle is nearest.
// If none fits and a tolerance is given, the bundle's single framed item is accepted within that
// tolerance. sameBundleOnly has no effect without a bundle.
std::optional<ItemID> droppedItem(const std::vector<std::pair<ItemID, std::optional<Rect>>>& items,
                                  const std::optional<std::string>& bundle, bool sameBundleOnly,
                                  std::optional<double> tolerance, double x) {
    std::optional<ItemID> best;
    double bestScore = std::numeric_limits<double>::infinity();
    for (const auto& [id, frame] : items) {
        if (!frame || !(frame->minX() - 8 <= x && x <= frame->maxX() + 8)) continue;
        bool bonus = false;
        if (bundle) {
            const auto own = id.bundleID();
            bonus = own && *own == *bundle;
            if (!bonus && sameBundleOnly) continue;
        }
        // An item of the dragged bundle beats any other under the point.
        const double score = std::abs(frame->midX() - x) - (bonus ? 10000 : 0);
        // At x = 100 an item of another bundle centred at 110 scores 10, while one of the dragged
        // bundle centred at 130 scores -9970 and wins. On a tie the earlier item stays.
        if (!best || score < bestScore) {
            best = id;
            bestScore = score;
        }
    }
    if (best) return best;

    if (tolerance && bundle) {
        std::optional<std::pair<ItemID, Rect>> only;
        int count = 0;
        for (const auto& [id, frame] : items) {
            const auto own = id.bundleID();
            if (!frame || !own || *own != *bundle) continue;
            ++count;
            only.emplace(id, *frame);
        }
        // With two or more framed items of the bundle the choice would be ambiguous, so only a
        // count of exactly one is accepted; it also ensures that `only` holds a value.
        if (count == 1 && only->second.minX() - *tolerance <= x && x <= only->second.maxX() + *tolerance)
            return only->first;
    }
    return std::nullopt;
}

// Returns one entry per input item in the same order, with an empty frame for those not on the
// bar. Given a display, only framesByID is consulted, so an item missing there gets no frame even
// if its own is set.
std::vector<std::pair<ItemID, std::optional<Rect>>> barFrames(
    const std::vector<std::pair<ItemID, std::optional<Rect>>>& items,
    const std::map<ItemID, std::vector<Rect>>& framesByID, std::optional<Rect> display, double mainMaxX) {
    std::vector<std::pair<ItemID, std::optional<Rect>>> result;
    result.reserve(items.size());
    for (const auto& [id, frame] : items) {
        std::optional<Rect> onBar;
        if (!display) {
            if (frame && MenuBarGeometry::isOnBar(*frame, mainMaxX)) onBar = frame;
        } else if (auto found = framesByID.find(id); found != framesByID.end()) {
            onBar = MenuBarGeometry::firstOnBar(found->second, *display);
        }
        result.emplace_back(id, onBar);
    }
    return result;
}

// Each roster key appears once, at the smallest left edge among its items: with K at 400 and 250
// and L at 300 the result is K, L. Items without a frame are left out.
std::vector<ItemID> keysByPosition(const std::vector<std::pair<ItemID, std::optional<Rect>>>& items) {
    std::vector<std::pair<ItemID, double>> keys;
    for (const auto& [id, frame] : items) {
        if (!frame) continue;
        const ItemID key = id.rosterKey();
        auto found = std::find_if(keys.begin(), keys.end(), [&](const auto& k) { return k.first == key; });
        if (found == keys.end()) keys.emplace_back(key, frame->minX());
        else found->second = std::min(found->second, frame->minX());
    }
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    std::vector<ItemID> result;
    result.reserve(keys.size());
    for (auto& [key, x] : keys) result.push_back(std::move(key));
    return result;
}

// Puts the members that both lists share into the reference's order, using only the slots they
// already hold. For A, B, C, D and the reference D, X, B the result is A, D, C, B.
std::vector<ItemID> alignOrder(std::vector<ItemID> list, const std::vector<ItemID>& reference) {
    std::vector<ItemID> common;
    for (const ItemID& id : reference)
        if (std::find(list.begin(), list.end(), id) != list.end()) common.push_back(id);
    std::vector<std::size_t> slots;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (std::find(common.begin(), common.end(), list[i]) != common.end()) slots.push_back(i);
    // Both bounds are needed because duplicates in either list can make the two lengths differ;
    // slots left over keep their value.
    for (std::size_t k = 0; k < slots.size() && k < common.size(); ++k) list[slots[k]] = common[k];
    return list;
}

} // namespace trelis::BarAdoption
