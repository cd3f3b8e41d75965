#pragma once

// The pure model behind the hidden-icons panel: which tiles each block shows, in which order,
// with row breaks, the Always Hidden fold and the best search match. The application builds it
// from its facts on every change, and keeps each section's remembered drawing order with diff so
// the panel does not reshuffle when the bar changes.

#include "core/model/ItemID.h"
#include "core/model/JSONTypes.h"
#include "core/panel/PanelOptions.h"
#include "core/panel/PanelSection.h"
#include "core/panel/PanelTile.h"
#include "core/search/SearchCandidate.h"
#include "core/search/SearchHistory.h"
#include "core/model/Section.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trelis {

struct PanelModel {
    // At most one of each kind, always in the order didntFit, hidden, alwaysHidden.
    std::vector<PanelSection> sections;
    // During a search, the tile of the best-ranked match.
    std::optional<PanelTile> bestMatch;

    bool operator==(const PanelModel&) const = default;

    std::optional<PanelSection> section(PanelSection::Kind kind) const;

    static PanelModel build(const std::map<ItemID, Section>& assignments, const std::vector<ItemID>& items,
                            const std::map<Section, std::vector<ItemID>>& order, const std::vector<ItemID>& didntFit,
                            const std::vector<std::string>& launchers, const PanelOptions& options,
                            bool revealsAlwaysHidden, std::string_view query,
                            const std::vector<SearchCandidate>& candidates, const SearchHistory& history, Instant now);

    // What a model is built from besides the query and the fold: each section's tiles in their
    // order, with row breaks where separators break rows, before a search filters them.
    struct Tiles {
        std::vector<PanelTile> didntFit, hidden, alwaysHidden;
        bool operator==(const Tiles&) const = default;
    };
    static Tiles tiles(const std::map<ItemID, Section>& assignments, const std::vector<ItemID>& items,
                       const std::map<Section, std::vector<ItemID>>& order, const std::vector<ItemID>& didntFit,
                       const std::vector<std::string>& launchers, bool breaksRows);
    // Whether separators break the rows: not while a search shows its matches.
    static bool breaksRows(const PanelOptions& options, std::string_view query);
    // The model of these tiles: `build` above is `tiles` and then this.
    static PanelModel build(const Tiles& tiles, const PanelOptions& options, bool revealsAlwaysHidden,
                            std::string_view query, const std::vector<SearchCandidate>& candidates,
                            const SearchHistory& history, Instant now);

    // The remembered order of a section brought up to date with its current members: members
    // keep their remembered places, newcomers go beside their neighbours, and departed items keep
    // their place so they come back to it.
    static std::vector<ItemID> diff(const std::vector<ItemID>& remembered, const std::vector<ItemID>& current);

};

// The tiles a panel's owner made last, with everything they were made from: a keystroke that
// changes only the query takes them again instead of making every tile anew.
class PanelTilesKeeper {
public:
    const PanelModel::Tiles& tiles(const std::map<ItemID, Section>& assignments, const std::vector<ItemID>& items,
                                   const std::map<Section, std::vector<ItemID>>& order, const std::vector<ItemID>& didntFit,
                                   const std::vector<std::string>& launchers, bool breaksRows);

private:
    struct Kept {
        std::map<ItemID, Section> assignments;
        std::vector<ItemID> items;
        std::map<Section, std::vector<ItemID>> order;
        std::vector<ItemID> didntFit;
        std::vector<std::string> launchers;
        bool breaksRows = false;
        PanelModel::Tiles tiles;
    };
    std::optional<Kept> kept;
};

} // namespace trelis
