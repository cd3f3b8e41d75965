/*
 * Keeps two views of one arrangement in step: a map from item to section, and a left-to-right list
 * for each section. `place` moves one item through both, `registerObservedItems` adds map entries
 * and known bundles only, and `reconcile` rewrites a loaded model until map and lists agree under
 * roster keys. An item without a map entry counts as visible. The divider geometry stands apart
 * from that state: `barLayout` takes its pair of frames from `dividerNeighbours` and turns them
 * into a line.
 */
#include "core/model/SectionModel.h"

#include "core/model/JSONCoding.h"
#include "core/model/MenuBarPolicy.h"
#include "core/model/Roster.h"
#include "core/model/SystemItem.h"
#include "core/model/TrelisBundle.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace trelis {

namespace {

// Frames overlapping by more than this are two items drawn over each other, not neighbours.
constexpr double overlapSlack = 4;

bool isClockOrControlCenter(const ItemID& id) {
    const auto item = systemItem(id);
    return item == SystemItem::clock || item == SystemItem::primaryBentoBox;
}

// True for an item whose bundle is a system agent host but which `systemItem` does not know; an
// identity without a bundle identifier never qualifies.
bool isUnlistedAgentItem(const ItemID& id, const MenuBarPolicy::LearnedHosts& learned) {
    const auto bundle = id.bundleID();
    return bundle && MenuBarPolicy::isSystemAgentHost(*bundle, learned) && !systemItem(id);
}

void eraseFrom(std::vector<ItemID>& list, const ItemID& id) { std::erase(list, id); }

} // namespace

bool SectionModel::place(const ItemID& id, std::optional<Section> wanted) {
    const Section section = wanted.value_or(Roster::section(id, assignments));

    bool changed = false;
    // Visible is stored as the absence of an entry, so moving there erases, and an item that had
    // no entry leaves `changed` false.
    if (section == Section::visible) {
        changed = assignments.erase(id) > 0;
    } else {
        const auto found = assignments.find(id);
        if (found == assignments.end() || found->second != section) {
            assignments.insert_or_assign(id, section);
            changed = true;
        }
    }

    if (changed) {
        for (auto& [other, list] : order) {
            if (other != section) {
                eraseFrom(list, id);
            }
        }
    }

    // The subscript creates the section's list when there is none yet. An item already in the list
    // keeps its position, so repeating the same placement returns false.
    auto& list = order[section];
    if (std::ranges::find(list, id) != list.end()) {
        return changed;
    }
    if (section == Section::visible) {
        // The clock and Control Center stay at the right end of the bar.
        auto position = list.end();
        // Walks left past the clock and Control Center at the end: with [A, clock, Control
        // Center], a new B gives [A, B, clock, Control Center].
        while (position != list.begin() && isClockOrControlCenter(*std::prev(position))) {
            --position;
        }
        list.insert(position, id);
    } else {
        list.push_back(id);
    }
    return true;
}

bool SectionModel::registerObservedItems(std::span<const ItemID> observed, const MenuBarPolicy::LearnedHosts& learned) {
    std::set<std::string> seen;
    for (const ItemID& id : observed) {
        if (auto bundle = id.bundleID()) {
            seen.insert(std::move(*bundle));
        }
    }
    // Both sets are sorted alike, as `set_difference` requires. With nothing fresh the method ends
    // here, so a known bundle is not given the destination again.
    std::set<std::string> fresh;
    std::ranges::set_difference(seen, knownBundles, std::inserter(fresh, fresh.end()));
    if (fresh.empty()) {
        return false;
    }

    // Has to be read before the insert below, which leaves the set non-empty. On a first
    // registration every observed bundle is fresh, and assigning then would send all those
    // applications to the destination at once.
    const bool firstRegistration = knownBundles.empty();
    knownBundles.insert(fresh.begin(), fresh.end());

    if (!firstRegistration && newItemsDestination != Section::visible) {
        std::set<ItemID> assignedNow;
        for (const ItemID& id : observed) {
            const auto bundle = id.bundleID();
            if (!bundle || !fresh.contains(*bundle)) {
                continue;
            }
            ItemID key = id.rosterKey();
            // An existing entry wins over the destination. Items that share a roster key need one
            // entry between them, so the later ones are skipped.
            if (assignments.contains(key) || assignedNow.contains(key)) {
                continue;
            }
            if (MenuBarPolicy::isSystemAgentHost(*bundle, learned) && !systemItem(id)) {
                continue;
            }
            assignments.insert_or_assign(key, newItemsDestination);
            assignedNow.insert(std::move(key));
        }
    }
    return true;
}

// The steps build on one another: the lists are re-keyed first because they decide between
// assignments that fall on one key, and the settled assignments then decide which list entries
// stay. After that a key stands in at most one list. The program's own and the unlisted items are
// taken out last, from map and lists alike.
void SectionModel::reconcile(const MenuBarPolicy::LearnedHosts& learned) {
    // Order lists hold roster keys, each once, first occurrence kept.
    for (auto& [section, list] : order) {
        std::vector<ItemID> rekeyed;
        rekeyed.reserve(list.size());
        std::set<ItemID> present;
        for (const ItemID& id : list) {
            ItemID key = id.rosterKey();
            if (present.insert(key).second) {
                rekeyed.push_back(std::move(key));
            }
        }
        list = std::move(rekeyed);
    }

    // Assignments under roster keys; an entry that agrees with the order lists wins. The lists'
    // keys are gathered once: a search of the list per assignment grew with the square of a
    // long-used layout.
    std::map<Section, std::set<ItemID>> listed;
    for (const auto& [section, list] : order) {
        listed[section].insert(list.begin(), list.end());
    }
    std::map<ItemID, Section> rekeyed;
    // Two entries can fall on one roster key, say one `hidden` and one `alwaysHidden`. If only the
    // `alwaysHidden` list holds that key, this pass stores `alwaysHidden`, and the second pass
    // leaves it alone because `try_emplace` does not overwrite. Where no list agrees, the first
    // entry in map order is taken.
    for (const auto& [id, section] : assignments) {
        const ItemID key = id.rosterKey();
        const auto list = listed.find(section);
        if (list != listed.end() && list->second.contains(key)) {
            rekeyed.insert_or_assign(key, section);
        }
    }
    for (const auto& [id, section] : assignments) {
        rekeyed.try_emplace(id.rosterKey(), section);
    }
    assignments = std::move(rekeyed);

    // Every listed item has that list's section.
    for (auto& [section, list] : order) {
        std::erase_if(list, [&](const ItemID& id) { return Roster::section(id, assignments) != section; });
    }

    // The program's own whole-application identities and bundles go.
    const std::set<std::string> own = TrelisBundle::allOwnBundleIDs();
    for (const std::string& bundle : own) {
        const ItemID whole = ItemID::bundle(bundle);
        assignments.erase(whole);
        for (auto& [section, list] : order) {
            eraseFrom(list, whole);
        }
        knownBundles.erase(bundle);
    }

    // Unlisted system-agent items go.
    std::set<ItemID> unlisted;
    for (const auto& [id, section] : assignments) {
        if (isUnlistedAgentItem(id, learned)) {
            unlisted.insert(id);
        }
    }
    // The lists are searched as well because a visible item has no assignment.
    for (const auto& [section, list] : order) {
        for (const ItemID& id : list) {
            if (isUnlistedAgentItem(id, learned)) {
                unlisted.insert(id);
            }
        }
    }
    if (!unlisted.empty()) {
        std::erase_if(assignments, [&](const auto& entry) { return unlisted.contains(entry.first); });
        for (auto& [section, list] : order) {
            std::erase_if(list, [&](const ItemID& id) { return unlisted.contains(id); });
        }
    }
}

std::optional<std::pair<Rect, Rect>> SectionModel::dividerNeighbours(std::span<const std::pair<Section, Rect>> items) {
    std::vector<std::pair<Section, Rect>> kept;
    for (std::size_t index = 0; index < items.size(); ++index) {
        const Rect& frame = items[index].second;
        bool overlaps = false;
        // Both frames of an overlapping pair are dropped, and only the horizontal extent counts: 0
        // to 30 and 27 to 50 overlap by 3 and stay, 0 to 30 and 20 to 50 overlap by 10 and both
        // go.
        for (std::size_t other = 0; other < items.size() && !overlaps; ++other) {
            if (other == index) {
                continue;
            }
            const Rect& otherFrame = items[other].second;
            overlaps = std::min(frame.maxX(), otherFrame.maxX()) - std::max(frame.minX(), otherFrame.minX()) > overlapSlack;
        }
        // A frame that is not a number has no place on the bar (and would upset the sort).
        const bool finite = std::isfinite(frame.minX()) && std::isfinite(frame.minY()) &&
                            std::isfinite(frame.width()) && std::isfinite(frame.height());
        if (!overlaps && finite && frame.width() > 0) {
            kept.push_back(items[index]);
        }
    }
    std::ranges::stable_sort(kept, [](const auto& a, const auto& b) { return a.second.midX() < b.second.midX(); });

    const auto rightmost = std::ranges::find_if(kept.rbegin(), kept.rend(),
                                                [](const auto& item) { return item.first == Section::alwaysHidden; });
    // No Always Hidden item, or one with nothing to its right, gives no pair. The check also makes
    // `std::prev` below valid, which on a reverse iterator steps one item to the right.
    if (rightmost == kept.rend() || rightmost == kept.rbegin()) {
        return std::nullopt;
    }
    const Rect a = rightmost->second;
    const Rect b = std::prev(rightmost)->second;
    const double gap = b.minX() - a.maxX();
    if (gap >= -overlapSlack && gap <= 24 && std::abs(a.midY() - b.midY()) < 4) {
        return std::pair{a, b};
    }
    return std::nullopt;
}

// For frames 0 to 30 and 40 to 70, both 24 high with no measured glyphs, each glyph is estimated
// at 22, so the glyph edges are 26 and 44. Their middle is 35, which gives a line from 34 to 36
// with height 10.
std::optional<Rect> SectionModel::barLayout(std::span<const std::pair<Section, Rect>> items,
                                            std::optional<double> leftGlyphWidth,
                                            std::optional<double> rightGlyphWidth) {
    const auto neighbours = dividerNeighbours(items);
    if (!neighbours) {
        return std::nullopt;
    }
    const auto& [a, b] = *neighbours;
    const double height = std::min(std::min(a.height(), b.height()) * 0.5, 10.0);
    if (!(height > 0)) {
        return std::nullopt;
    }
    const double glyphA = leftGlyphWidth.value_or(std::clamp(a.width() - 4, 0.0, 22.0));
    const double glyphB = rightGlyphWidth.value_or(std::clamp(b.width() - 4, 0.0, 22.0));
    const double rightOfA = a.midX() + std::min(glyphA, a.width()) * 0.5;
    const double leftOfB = b.midX() - std::min(glyphB, b.width()) * 0.5;
    // A glyph counts for no more than its frame's width, so the glyph edges can cross only when
    // the frames overlap; the middle between the frame edges is used then.
    const double twiceMiddle = rightOfA <= leftOfB ? rightOfA + leftOfB : a.maxX() + b.minX();
    // A measured glyph may sit a little outside its frame; an estimate never does.
    const double low = leftGlyphWidth ? a.maxX() - 4 : a.maxX();
    const double high = rightGlyphWidth ? b.minX() + 4 : b.minX();
    // With overlapping frames `low` can exceed `high`, where `std::clamp` would be undefined; here
    // `high` wins. Frame edges 100 and 97 without measured glyphs give 97.
    const double x = std::round(std::min(std::max(low, twiceMiddle * 0.5), high));
    return Rect::make(x - 1, (a.midY() + b.midY()) * 0.5 - height * 0.5, 2, height);
}

Json SectionModel::toJSON() const {
    Json out = Json::object();
    out["assignments"] = sectionMapJSON(assignments);
    out["order"] = JSONCoding::alternatingArray(
        order, [](Section section) { return Json(toRaw(section)); },
        [](const std::vector<ItemID>& list) {
            return JSONCoding::arrayOf(list, [](const ItemID& id) { return Json(id); });
        });
    out["newItemsDestination"] = toRaw(newItemsDestination);
    out["knownBundles"] = JSONCoding::arrayOf(knownBundles, [](const std::string& bundle) { return Json(bundle); });
    return out;
}

std::optional<SectionModel> SectionModel::fromJSON(const Json& value) {
    const Json* assignmentsJSON = JSONCoding::member(value, "assignments");
    const Json* orderJSON = JSONCoding::member(value, "order");
    const Json* destinationJSON = JSONCoding::member(value, "newItemsDestination");
    if (assignmentsJSON == nullptr || orderJSON == nullptr || destinationJSON == nullptr) {
        return std::nullopt;
    }
    auto assignments = sectionMapFromJSON(*assignmentsJSON);
    auto order = JSONCoding::mapFromAlternatingArray<std::map<Section, std::vector<ItemID>>>(
        *orderJSON, sectionFromJSON, [](const Json& list) { return JSONCoding::listFrom(list, ItemID::fromJSON); });
    const auto destination = sectionFromJSON(*destinationJSON);
    const auto knownBundles = JSONCoding::readOptional(value, "knownBundles", [](const Json& list) {
        return JSONCoding::setFrom<std::set<std::string>>(list, JSONCoding::readString);
    });
    // An empty outer `knownBundles` fails the whole model, while an empty inner one becomes an
    // empty set. With that set the next `registerObservedItems` counts as a first registration and
    // assigns nothing.
    if (!assignments || !order || !destination || !knownBundles) {
        return std::nullopt;
    }
    return SectionModel{std::move(*assignments), std::move(*order), *destination, knownBundles->value_or(std::set<std::string>{})};
}

} // namespace trelis
