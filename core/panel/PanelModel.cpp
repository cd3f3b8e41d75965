/*
 * Builds the panel's sections from the items, their filed sections, the remembered order and the
 * launchers. The work has two steps: tiles() sorts identities into three tile lists, then build()
 * filters these by the search and decides which sections show and whether Always Hidden is folded.
 * Identities are first brought to roster keys so that look-ups compare like with like, and the
 * indexes hold views into vectors that must stay put meanwhile. PanelTilesKeeper reuses the first
 * step's result while its inputs stay the same, and diff merges a current order into a remembered
 * one.
 */
#include "core/panel/PanelModel.h"

#include "core/search/FoldedText.h"
#include "core/model/Roster.h"
#include "core/search/SearchRanker.h"
#include "core/model/TextEquality.h"
#include "core/model/ViewSet.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace trelis {

namespace {

using TextViews = std::unordered_set<std::string_view, TextEquality::Hash, TextEquality::Equal>;

std::vector<ItemID> firstOccurrences(const std::vector<ItemID>& ids) {
    std::vector<ItemID> out;
    std::unordered_set<ItemID> seen;
    for (const auto& id : ids) {
        if (seen.insert(id).second) out.push_back(id);
    }
    return out;
}

// Own separators become row breaks (never leading, doubled or trailing), or vanish. The tiles are
// moved, not copied: each holds its identity's texts.
std::vector<PanelTile> breakRows(std::vector<PanelTile> tiles, bool breaksRows) {
    std::vector<PanelTile> out;
    out.reserve(tiles.size());
    for (auto& tile : tiles) {
        if (tile.isItem() && tile.id.isSeparator()) {
            // With S for a separator, the list S a S S b S becomes a, break, b; the break left at
            // the end is taken off after the loop. With breaks off it becomes a, b.
            if (breaksRows && !out.empty() && !out.back().isRowBreak()) out.push_back(PanelTile::rowBreak());
            continue;
        }
        out.push_back(std::move(tile));
    }
    while (!out.empty() && out.back().isRowBreak()) out.pop_back();
    return out;
}

// The tiles of one section: remembered order first, then newcomers, then launchers of
// applications with no item there. `sections` holds the section of each prepared key; the
// look-ups hash views of the keys, which outlive them.
std::vector<PanelTile> tilesOf(Section section, const std::vector<ItemID>& prepared, const std::vector<Section>& sections,
                               const Roster::Sections& filed, const std::map<Section, std::vector<ItemID>>& order,
                               const std::vector<std::string>& launchers) {
    std::vector<const ItemID*> members;
    for (std::size_t i = 0; i < prepared.size(); ++i)
        if (sections[i] == section) members.push_back(&prepared[i]);
    // Maps a key to its position in members, not in prepared; placed uses the same positions.
    ViewIndex memberAt(members.size());
    for (std::size_t i = 0; i < members.size(); ++i) memberAt.insert(members[i]->canonicalValue(), i);

    std::vector<PanelTile> tiles;
    tiles.reserve(members.size());
    std::vector<bool> placed(members.size(), false);
    if (const auto remembered = order.find(section); remembered != order.end()) {
        for (const auto& id : remembered->second) {
            ItemID key = id.rosterKey();
            const std::size_t at = memberAt.find(key.canonicalValue());
            // Passes over a remembered identity that is not a member of this section now, and the
            // second mention of one already placed.
            if (at == ViewIndex::none || placed[at]) continue;
            placed[at] = true;
            tiles.push_back(PanelTile::item(std::move(key)));
        }
    }
    for (std::size_t i = 0; i < members.size(); ++i)
        if (!placed[i]) tiles.push_back(PanelTile::item(*members[i]));

    // Views into `prepared` and `launchers`, which outlive both sets.
    TextViews memberBundles;
    // Only this section's members count, so an application whose items all sit elsewhere still
    // gets a launcher here when its bundle is filed here.
    for (const ItemID* id : members) {
        if (auto bundle = id->bundlePart()) memberBundles.insert(*bundle);
    }
    TextViews offered;
    for (const auto& bundle : launchers) {
        if (!offered.insert(bundle).second) continue;
        if (filed.of(ItemID::bundle(bundle)) == section && !memberBundles.contains(bundle)) {
            tiles.push_back(PanelTile::launcher(bundle));
        }
    }
    return tiles;
}

// The rank of every tile the search matched, by tile.
std::unordered_map<PanelTile, int> matchIndices(const std::vector<const std::vector<PanelTile>*>& lists,
                                                std::string_view query,
                                                const std::vector<SearchCandidate>& candidates,
                                                const SearchHistory& history, Instant now) {
    // Tiles with the same search key share one entry, and the first keeps it: in the order build
    // passes the lists, Hidden goes before Always Hidden, and that before the items that did not
    // fit. A tile without a key gets no rank.
    std::unordered_map<std::string, PanelTile, TextEquality::Hash, TextEquality::Equal> byKey;
    for (const auto* list : lists) {
        for (const auto& tile : *list) {
            if (auto key = tile.searchKey()) byKey.try_emplace(std::move(*key), tile);
        }
    }
    // A candidate's rank depends on it alone, and ties keep the input order: ranking every candidate
    // in place and passing over those without a tile orders the tiles as ranking only theirs would,
    // without copying the corpus on every keystroke.
    const auto matches = SearchRanker::rank(query, candidates, history, now, static_cast<int>(candidates.size()));

    std::unordered_map<PanelTile, int> indices;
    // Ranks count only matches that have a tile: if x, y and z match in that order and y has none,
    // x gets 0 and z gets 1.
    int shown = 0;
    for (const auto& match : matches) {
        if (shown == static_cast<int>(byKey.size())) break;
        if (const auto found = byKey.find(match.candidate.id); found != byKey.end()) {
            indices.insert_or_assign(found->second, shown++);
        }
    }
    return indices;
}

// Ranks run across all sections, so one section may hold 0 and 2 while another holds 1. Sorting by
// them puts this section's matches best first; tiles without a rank drop out.
std::vector<PanelTile> filtered(const std::vector<PanelTile>& tiles, const std::unordered_map<PanelTile, int>& indices) {
    std::vector<std::pair<int, PanelTile>> ranked;
    for (const auto& tile : tiles) {
        if (const auto found = indices.find(tile); found != indices.end()) ranked.emplace_back(found->second, tile);
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<PanelTile> out;
    for (auto& [index, tile] : ranked) out.push_back(std::move(tile));
    return out;
}

} // namespace

PanelModel PanelModel::build(const std::map<ItemID, Section>& assignments, const std::vector<ItemID>& items,
                             const std::map<Section, std::vector<ItemID>>& order, const std::vector<ItemID>& didntFit,
                             const std::vector<std::string>& launchers, const PanelOptions& options,
                             bool revealsAlwaysHidden, std::string_view query,
                             const std::vector<SearchCandidate>& candidates, const SearchHistory& history,
                             Instant now) {
    return build(tiles(assignments, items, order, didntFit, launchers, breaksRows(options, query)), options,
                 revealsAlwaysHidden, query, candidates, history, now);
}

// The folded query decides here just as it does in build, so a query that folds to nothing counts
// as no search in both places and the row breaks stay.
bool PanelModel::breaksRows(const PanelOptions& options, std::string_view query) {
    return options.separatorsBreakRows && FoldedText(query).isEmpty();
}

PanelModel::Tiles PanelModel::tiles(const std::map<ItemID, Section>& assignments, const std::vector<ItemID>& items,
                                    const std::map<Section, std::vector<ItemID>>& order,
                                    const std::vector<ItemID>& didntFit, const std::vector<std::string>& launchers,
                                    bool breaksRows) {
    // These keys are gathered first because the items loop below passes over them, which keeps an
    // item that did not fit from also appearing as an item in a section.
    std::vector<ItemID> didntFitKeys;
    std::unordered_set<ItemID> didntFitSet;
    for (const auto& id : didntFit) {
        if (id.isChevron() || id.isSeparator()) continue;
        auto key = id.rosterKey();
        if (didntFitSet.insert(key).second) didntFitKeys.push_back(std::move(key));
    }
    Tiles tiles;
    for (const auto& key : didntFitKeys) tiles.didntFit.push_back(PanelTile::item(key));

    // The prepared keys never move once stored, so the index holds views of them.
    std::vector<ItemID> prepared;
    // Each item adds at most one key, so this reservation rules out a reallocation. Without it,
    // growth could move the keys and leave the views in preparedAt dangling.
    prepared.reserve(items.size());
    ViewIndex preparedAt(items.size());
    for (const auto& id : items) {
        // Separators pass here, unlike in the didn't-fit list, because breakRows needs them to
        // find the row breaks.
        if (id.isChevron()) continue;
        auto key = id.rosterKey();
        if ((!didntFitSet.empty() && didntFitSet.contains(key)) || preparedAt.contains(key.canonicalValue())) continue;
        prepared.push_back(std::move(key));
        // The view is taken from the stored key, since the local one has just been moved from.
        preparedAt.insert(prepared.back().canonicalValue(), prepared.size() - 1);
    }

    // Each key's section is looked up once, for both sections' tiles.
    const Roster::Sections filed(assignments);
    // sections[i] belongs to prepared[i]; tilesOf relies on the two having the same length and
    // order.
    std::vector<Section> sections;
    sections.reserve(prepared.size());
    for (const auto& key : prepared) sections.push_back(filed.of(key));
    // Breaks are settled after ordering, so a separator behind the last item still parts the items
    // from the launchers. Items filed in neither of these two sections get no tile.
    tiles.hidden = breakRows(tilesOf(Section::hidden, prepared, sections, filed, order, launchers), breaksRows);
    tiles.alwaysHidden = breakRows(tilesOf(Section::alwaysHidden, prepared, sections, filed, order, launchers), breaksRows);
    return tiles;
}

PanelModel PanelModel::build(const Tiles& tiles, const PanelOptions& options, bool revealsAlwaysHidden,
                             std::string_view query, const std::vector<SearchCandidate>& candidates,
                             const SearchHistory& history, Instant now) {
    const bool searching = !FoldedText(query).isEmpty();
    // A search copies only the tiles it matched.
    std::vector<PanelTile> hiddenTiles, alwaysHiddenTiles, didntFitTiles;
    PanelModel model;
    if (searching) {
        // One ranking covers all three lists, which makes ranks comparable between sections and
        // lets the lowest one name the best match of the whole panel.
        const auto indices = matchIndices({&tiles.hidden, &tiles.alwaysHidden, &tiles.didntFit}, query, candidates, history, now);
        hiddenTiles = filtered(tiles.hidden, indices);
        alwaysHiddenTiles = filtered(tiles.alwaysHidden, indices);
        didntFitTiles = filtered(tiles.didntFit, indices);
        const auto best = std::min_element(indices.begin(), indices.end(),
                                           [](const auto& a, const auto& b) { return a.second < b.second; });
        if (best != indices.end()) model.bestMatch = best->first;
    } else {
        hiddenTiles = tiles.hidden;
        alwaysHiddenTiles = tiles.alwaysHidden;
        didntFitTiles = tiles.didntFit;
    }

    if (!didntFitTiles.empty()) model.sections.push_back({PanelSection::Kind::didntFit, std::move(didntFitTiles), false});
    // Outside a search the Hidden section is present even with no tiles; the other two need at
    // least one.
    if (!hiddenTiles.empty() || !searching) {
        model.sections.push_back({PanelSection::Kind::hidden, std::move(hiddenTiles), false});
    }
    if (!alwaysHiddenTiles.empty()) {
        // Empty leaves the section out, false shows it open and true shows it folded. A search or
        // a reveal opens it before the option is looked at, so it then appears even in hidden
        // mode.
        std::optional<bool> folded;
        if (searching || revealsAlwaysHidden) {
            folded = false;
        } else {
            switch (options.alwaysHidden) {
            case PanelOptions::AlwaysHiddenMode::folded: folded = true; break;
            case PanelOptions::AlwaysHiddenMode::asLeft: folded = !options.alwaysHiddenOpen; break;
            case PanelOptions::AlwaysHiddenMode::hidden: break;
            }
        }
        if (folded) model.sections.push_back({PanelSection::Kind::alwaysHidden, std::move(alwaysHiddenTiles), *folded});
    }
    return model;
}

std::optional<PanelSection> PanelModel::section(PanelSection::Kind kind) const {
    const auto found = std::find_if(sections.begin(), sections.end(),
                                    [&](const PanelSection& section) { return section.kind == kind; });
    if (found == sections.end()) return std::nullopt;
    return *found;
}

// Remembered identities missing from the current list keep their places, and the current members
// are ordered around them. Remembered A B C D with current D X A first becomes D B C A, as D and A
// swap places, and then D X B C A, as X goes behind D.
std::vector<ItemID> PanelModel::diff(const std::vector<ItemID>& remembered, const std::vector<ItemID>& current) {
    const auto old = firstOccurrences(remembered);
    const auto members = firstOccurrences(current);
    const std::unordered_set<ItemID> oldSet(old.begin(), old.end());
    const std::unordered_set<ItemID> memberSet(members.begin(), members.end());

    // Members that were remembered take the remembered places in their current order.
    std::vector<ItemID> common;
    std::copy_if(members.begin(), members.end(), std::back_inserter(common),
                 [&](const ItemID& id) { return oldSet.contains(id); });
    std::vector<ItemID> result = old;
    auto next = common.begin();
    for (auto& id : result) {
        // The places refilled here are exactly as many as the identities in common, because both
        // lists were freed of repeats. A repeated remembered identity would offer more places than
        // there are members and run next past the end.
        if (memberSet.contains(id)) id = *next++;
    }

    for (std::size_t i = 0; i < members.size(); ++i) {
        const auto& id = members[i];
        if (oldSet.contains(id)) continue;
        if (i > 0) {
            // The member before this one is already in the result, either remembered or inserted a
            // round earlier, so a run of newcomers keeps its order.
            const auto predecessor = std::find(result.begin(), result.end(), members[i - 1]);
            if (predecessor != result.end()) {
                result.insert(predecessor + 1, id);
                continue;
            }
        }
        // A newcomer at the head of the list has no predecessor and goes before the nearest later
        // member already in the result: remembered A B with current X B gives A X B. With no such
        // member it goes to the end.
        auto follower = result.end();
        for (std::size_t j = i + 1; j < members.size() && follower == result.end(); ++j) {
            follower = std::find(result.begin(), result.end(), members[j]);
        }
        result.insert(follower, id);
    }
    return result;
}

namespace {

// Identities the same to the byte: equal ones may be written in other Unicode forms, and a tile
// keeps the form it was made from.
bool sameBytes(const ItemID& a, const ItemID& b) { return a.rawValue() == b.rawValue(); }

bool sameBytes(const std::vector<ItemID>& a, const std::vector<ItemID>& b) {
    return std::ranges::equal(a, b, [](const ItemID& x, const ItemID& y) { return sameBytes(x, y); });
}

// Both maps are walked in key order, so the entries are compared pairwise; a differing length, key
// spelling or value makes them unequal.
template <class Value> bool sameBytes(const std::map<ItemID, Value>& a, const std::map<ItemID, Value>& b) {
    return std::ranges::equal(a, b, [](const auto& x, const auto& y) { return sameBytes(x.first, y.first) && x.second == y.second; });
}

bool sameBytes(const std::map<Section, std::vector<ItemID>>& a, const std::map<Section, std::vector<ItemID>>& b) {
    return std::ranges::equal(a, b, [](const auto& x, const auto& y) { return x.first == y.first && sameBytes(x.second, y.second); });
}

} // namespace

// Holds one result, for the latest distinct inputs. The query is no input except through
// breaksRows, so typing on within a search can reuse the tiles. The returned reference points into
// the kept entry, and a later call with other inputs replaces it, so it must not be held across
// calls.
const PanelModel::Tiles& PanelTilesKeeper::tiles(const std::map<ItemID, Section>& assignments,
                                                 const std::vector<ItemID>& items,
                                                 const std::map<Section, std::vector<ItemID>>& order,
                                                 const std::vector<ItemID>& didntFit,
                                                 const std::vector<std::string>& launchers, bool breaksRows) {
    // The flag is compared first, as the cheapest test. Identities are compared by bytes because a
    // tile made from another spelling would carry other text.
    if (kept && kept->breaksRows == breaksRows && sameBytes(kept->items, items) && sameBytes(kept->assignments, assignments) &&
        sameBytes(kept->order, order) && sameBytes(kept->didntFit, didntFit) && kept->launchers == launchers)
        return kept->tiles;
    // The new entry is complete before it takes the old one's place.
    kept = Kept{assignments, items, order, didntFit, launchers, breaksRows,
                PanelModel::tiles(assignments, items, order, didntFit, launchers, breaksRows)};
    return kept->tiles;
}

} // namespace trelis
