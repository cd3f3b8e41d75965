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

using Bar = std::vector<std::pair<ItemID, std::optional<double>>>;
using Assignments = std::map<ItemID, Section>;

struct Sample {
    int identity;  // equal identifiers share one number
    double x;
    Section section;
};

std::string number(double value) {
    char buffer[64];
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
    for (Section section : allSections) {
        auto list = order.find(section);
        if (list == order.end()) continue;
        if (!first) out += ", ";
        first = false;
        std::vector<std::string> raw;
        for (const ItemID& id : list->second) raw.push_back(id.rawValue);
        out += std::string(toRaw(section)) + ": " + listText(raw);
    }
    return out + "]";
}

// The bundle read from a roster key: after "bundle:", or between "status:" and the first "::".
std::optional<std::string> bundleOfKey(const ItemID& key) { return key.bundleID(); }

template <class Map, class Key>
void keepSmallest(Map& map, const Key& key, double x) {
    auto [at, inserted] = map.try_emplace(key, x);
    if (!inserted && x < at->second) at->second = x;
}

} // namespace

bool boundaryMoved(std::optional<double> chevronX, std::optional<double> previousChevronX,
                   const std::optional<ItemID>& droppedItem, const std::optional<ItemID>& chevron) {
    if (!chevronX || !previousChevronX) return false;
    // The user dragging the chevron itself is an explicit move, not the bar shifting under us.
    if (droppedItem && chevron && *droppedItem == *chevron) return false;
    return std::abs(*chevronX - *previousChevronX) > 4;
}

Result adopt(const Bar& bar, const SectionModel& model, const std::map<std::string, Section>& zones,
             std::optional<double> previousChevronX, const std::map<std::string, double>& previousPositions,
             const std::map<std::string, Section>& pendingZones, bool afterDrop, std::string_view ownBundle,
             const std::optional<ItemID>& droppedItem) {
    Result result;
    result.model = model;

    // Step 1: the chevron.
    std::optional<ItemID> chevron;
    for (const auto& [id, x] : bar) {
        if (id.rawValue.starts_with("status:") && MenuBarPolicy::isOwnChevron(id, ownBundle)) {
            chevron = id;
            result.chevronX = x;
            break;
        }
    }
    const std::optional<double> chevronX = result.chevronX;

    // Step 2: flags of the pass.
    const bool firstPass = zones.empty();
    const bool moveOfBoundary = BarAdoption::boundaryMoved(chevronX, previousChevronX, droppedItem, chevron);
    const bool chevronDropped = droppedItem && chevron && *droppedItem == *chevron;
    auto isDroppedItem = [&](const ItemID& id) { return droppedItem && *droppedItem == id; };

    // Step 3: the opening lines.
    std::vector<std::string> live;
    for (const auto& [id, x] : bar)
        if (x) live.push_back(id.rosterKey().rawValue);
    result.log.push_back("adopt: order=" + orderText(model.order) + " live=" + listText(live));
    std::string second = "adopt: chevronX=" + (chevronX ? number(*chevronX) : std::string("none")) +
                         " firstPass=" + (firstPass ? "true" : "false") +
                         " trackedZones=" + std::to_string(zones.size());
    if (moveOfBoundary) second += " boundaryMoved(from " + number(*previousChevronX) + ") — only moved items adopt";
    result.log.push_back(std::move(second));

    // Step 4: positions.
    for (const auto& [id, x] : bar)
        if (x) result.positions.insert_or_assign(id.rawValue, *x);

    // Numbers for identifiers, so the samples below compare them without comparing texts.
    std::vector<int> identities(bar.size());
    {
        std::map<ItemID, int> numbers;
        for (std::size_t i = 0; i < bar.size(); ++i)
            identities[i] = numbers.try_emplace(bar[i].first, static_cast<int>(numbers.size())).first->second;
    }

    // Step 5: samples taken before any change.
    std::vector<Sample> hiddenSide, visibleSide;
    for (std::size_t i = 0; i < bar.size(); ++i) {
        const auto& [id, x] = bar[i];
        if (!x || isDroppedItem(id)) continue;
        const Section section = Roster::section(id, model.assignments);
        if (section == Section::visible) visibleSide.push_back({identities[i], *x, section});
        else hiddenSide.push_back({identities[i], *x, section});
    }

    // Step 6: item by item.
    Assignments assignments = model.assignments;
    std::map<std::string, Section> workZones = zones;
    std::map<std::string, Section> pending = pendingZones;
    std::vector<std::string> itemLines;

    auto adoptItem = [&](const ItemID& id, Section reading) {
        const ItemID key = id.rosterKey();
        if (reading == Section::visible) {
            assignments.erase(key);
            // An exact entry would otherwise keep the item where it was (the roster reads it next).
            assignments.erase(id);
        } else {
            assignments.insert_or_assign(key, reading);
        }
        itemLines.push_back("adopt: " + id.rawValue + " → " + std::string(toRaw(reading)));
        workZones.insert_or_assign(id.rawValue, reading);
        pending.erase(id.rawValue);
        result.changed = true;
    };

    for (std::size_t index = 0; index < bar.size(); ++index) {
        const auto& [id, maybeX] = bar[index];
        if (!maybeX || !MenuBarPolicy::isConcealable(id, ownBundle)) continue;
        const int identity = identities[index];
        const double X = *maybeX;
        const std::string& raw = id.rawValue;

        const Section C = Roster::section(id, assignments);
        std::optional<Section> T;
        if (auto found = workZones.find(raw); found != workZones.end()) T = found->second;

        // 6b: the reading.
        std::optional<double> visibleMin, hiddenMax, alwaysMax, hiddenMin;
        for (const Sample& s : visibleSide)
            if (s.identity != identity) visibleMin = visibleMin ? std::min(*visibleMin, s.x) : s.x;
        for (const Sample& s : hiddenSide) {
            if (s.identity == identity) continue;
            hiddenMax = hiddenMax ? std::max(*hiddenMax, s.x) : s.x;
            if (s.section == Section::alwaysHidden) alwaysMax = alwaysMax ? std::max(*alwaysMax, s.x) : s.x;
            if (s.section == Section::hidden) hiddenMin = hiddenMin ? std::min(*hiddenMin, s.x) : s.x;
        }
        auto classify = [&]() -> std::pair<Section, bool> {
            if (alwaysMax && X < *alwaysMax) return {Section::alwaysHidden, true};
            if (hiddenMin && X > *hiddenMin) return {Section::hidden, true};
            return {C == Section::alwaysHidden ? Section::alwaysHidden : Section::hidden, false};
        };
        std::pair<Section, bool> reading;
        if (chevronX) {
            reading = X >= *chevronX ? std::pair{Section::visible, true} : classify();
        } else if (visibleMin && X >= *visibleMin) {
            reading = {Section::visible, true};
        } else if (!hiddenMax || X > *hiddenMax) {
            reading = {C, false};
        } else {
            reading = classify();
        }
        const auto [R, unambiguous] = reading;

        const bool isDropped = isDroppedItem(id);
        const auto previous = previousPositions.find(raw);
        const bool moved = moveOfBoundary && afterDrop && previous != previousPositions.end() &&
                           std::abs(X - previous->second) > 20;
        const bool forget = moveOfBoundary && !moved;

        // 6c: a changed reading waits for the next pass to confirm it.
        if (unambiguous && !firstPass && !chevronDropped && (!moveOfBoundary || moved) && !isDropped && T &&
            *T != R && C != R) {
            auto waiting = pending.find(raw);
            if (waiting != pending.end() && waiting->second == R) {
                if (chevronX) {
                    workZones.insert_or_assign(raw, R);
                    adoptItem(id, R);
                }
            } else {
                pending.insert_or_assign(raw, R);
                itemLines.push_back("adopt: " + raw + " reads " + std::string(toRaw(R)) +
                                    " — confirming on the next pass");
            }
            continue;
        }

        // 6d: the common path.
        pending.erase(raw);
        if (unambiguous && (chevronX || C == R)) workZones.insert_or_assign(raw, R);
        else if (forget) workZones.erase(raw);

        bool adopts = false;
        if (!chevronX) adopts = isDropped && C != R;
        else if (isDropped || chevronDropped) adopts = C != R;
        else adopts = !firstPass && !forget && T && *T != R && C != R;
        if (adopts) adoptItem(id, R);
    }

    // Facts of each bar item that no longer change: its roster key, its adopted section, whether
    // it may be concealed.
    std::vector<ItemID> keys;
    std::vector<Section> sections;
    std::vector<bool> concealable;
    for (const auto& [id, x] : bar) {
        keys.push_back(id.rosterKey());
        sections.push_back(Roster::section(id, assignments));
        concealable.push_back(MenuBarPolicy::isConcealable(id, ownBundle));
    }

    // Step 7: positions by roster key.
    std::map<ItemID, double> ownExcluded, all;
    for (std::size_t i = 0; i < bar.size(); ++i) {
        const auto& [id, x] = bar[i];
        if (!x) continue;
        const ItemID& key = keys[i];
        keepSmallest(all, key, *x);
        const auto bundle = bundleOfKey(key);
        if (bundle && *bundle == ownBundle && !isDroppedItem(id)) continue;
        keepSmallest(ownExcluded, key, *x);
    }

    // Step 8: order lists reconciled with the bar.
    std::vector<std::string> orderLines;
    for (const auto& [S, L] : model.order) {
        std::vector<ItemID> N;
        for (const ItemID& member : L)
            if (Roster::section(member, assignments) == S) N.push_back(member);

        if (!droppedItem) {
            std::vector<std::size_t> slots;
            std::vector<std::pair<double, ItemID>> placed;
            for (std::size_t i = 0; i < N.size(); ++i) {
                if (auto found = ownExcluded.find(N[i]); found != ownExcluded.end()) {
                    slots.push_back(i);
                    placed.emplace_back(found->second, N[i]);
                }
            }
            std::stable_sort(placed.begin(), placed.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            for (std::size_t k = 0; k < slots.size(); ++k) N[slots[k]] = placed[k].second;
        } else {
            const ItemID D = droppedItem->rosterKey();
            auto xd = all.find(D);
            if (std::find(N.begin(), N.end(), D) != N.end() && xd != all.end()) {
                const std::vector<ItemID> before = N;
                std::erase(N, D);
                std::optional<std::size_t> below, above;
                for (std::size_t i = 0; i < N.size(); ++i) {
                    auto found = all.find(N[i]);
                    if (found == all.end()) continue;
                    if (found->second < xd->second && (!below || found->second > all.at(N[*below]))) below = i;
                    if (found->second > xd->second && (!above || found->second < all.at(N[*above]))) above = i;
                }
                if (below) N.insert(N.begin() + static_cast<std::ptrdiff_t>(*below + 1), D);
                else if (above) N.insert(N.begin() + static_cast<std::ptrdiff_t>(*above), D);
                else N = before;
            }
        }

        // New members, placed among their neighbours on the bar.
        std::vector<std::pair<double, ItemID>> arrivals;
        std::set<ItemID> members(N.begin(), N.end());
        for (std::size_t i = 0; i < bar.size(); ++i) {
            const auto& x = bar[i].second;
            const ItemID& key = keys[i];
            if (!x || sections[i] != S || !concealable[i] || members.contains(key)) continue;
            auto found = ownExcluded.find(key);
            arrivals.emplace_back(found != ownExcluded.end() ? found->second : *x, key);
        }
        std::stable_sort(arrivals.begin(), arrivals.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::map<ItemID, double> xs = all;
        for (const auto& [x, key] : arrivals) {
            if (!members.insert(key).second) continue;  // several items of one application share a key
            xs.insert_or_assign(key, x);
            std::size_t at = 0;
            for (std::size_t i = N.size(); i-- > 0;) {
                auto found = xs.find(N[i]);
                if (found != xs.end() && found->second < x) {
                    at = i + 1;
                    break;
                }
            }
            N.insert(N.begin() + static_cast<std::ptrdiff_t>(at), key);
        }

        // The clock and Control Center always close the visible list.
        if (S == Section::visible)
            std::stable_partition(N.begin(), N.end(),
                                  [](const ItemID& id) { return !MenuBarPolicy::isClockOrControlCenter(id); });

        if (N != L) {
            result.model.order.insert_or_assign(S, std::move(N));
            orderLines.push_back("adopt: " + std::string(toRaw(S)) + " order reconciled from bar");
            result.changed = true;
        }
    }

    result.model.assignments = std::move(assignments);
    result.zones = std::move(workZones);
    result.pendingZones = std::move(pending);
    result.log.insert(result.log.end(), itemLines.begin(), itemLines.end());
    result.log.insert(result.log.end(), orderLines.begin(), orderLines.end());
    return result;
}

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
        if (count == 1 && only->second.minX() - *tolerance <= x && x <= only->second.maxX() + *tolerance)
            return only->first;
    }
    return std::nullopt;
}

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

std::vector<ItemID> alignOrder(std::vector<ItemID> list, const std::vector<ItemID>& reference) {
    std::vector<ItemID> common;
    for (const ItemID& id : reference)
        if (std::find(list.begin(), list.end(), id) != list.end()) common.push_back(id);
    std::vector<std::size_t> slots;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (std::find(common.begin(), common.end(), list[i]) != common.end()) slots.push_back(i);
    for (std::size_t k = 0; k < slots.size() && k < common.size(); ++k) list[slots[k]] = common[k];
    return list;
}

} // namespace trelis::BarAdoption
