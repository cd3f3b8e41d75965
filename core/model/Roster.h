#pragma once

// A roster maps item identities to sections. It is read one way everywhere: an item's roster key
// first (so all status items of an ordinary application follow the application's one entry), then
// the identity itself, and an item found under neither is visible. The operations take the map as
// an argument, so they serve `Roster::members`, `SectionModel::assignments` and any map of that
// shape alike.

#include "core/model/ItemID.h"
#include "core/model/JSONTypes.h"
#include "core/model/MenuBarPolicy.h"
#include "core/model/Section.h"

#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace trelis {

struct Roster {
    std::map<ItemID, Section> members;

    bool operator==(const Roster&) const = default;

    // The item's section: under its roster key, else exactly under it, else `visible`.
    static Section section(const ItemID& id, const std::map<ItemID, Section>& map);

    // `section` for many identities against one map: the map's keys are hashed once, so each
    // look-up costs a hash of the identity's key instead of two walks down the map's nodes, whose
    // keys of a long roster share long beginnings. Holds views into the map, which outlives it.
    class Sections {
    public:
        explicit Sections(const std::map<ItemID, Section>& map);
        Section of(const ItemID& id) const;

    private:
        // Open addressing in one allocation, at most half full; an empty key marks a free slot
        // (the empty identity is kept aside).
        struct Slot {
            std::size_t hash = 0;
            std::string_view key;
            Section section = Section::visible;
        };
        std::vector<Slot> slots;
        std::optional<Section> emptyKey;
        std::optional<Section> find(std::string_view key) const;
    };

    // `visible` removes the exact entry; any other section is stored exactly under the identity.
    static void assign(const ItemID& id, Section section, std::map<ItemID, Section>& map);

    // The bundles of `ids`, one roster lookup each, as sorted distinct views into `ids`: `shown`
    // those with at least one item that is visible or in one of `letThrough`; `concealable` those
    // with an item outside the let-through sections and none inside them, so that all their items
    // may be concealed together.
    struct BundleViews {
        std::vector<std::string_view> shown;
        std::vector<std::string_view> concealable;
    };
    static BundleViews bundleViews(std::span<const ItemID> ids, const std::set<Section>& letThrough,
                                   const Sections& sections);
};

// [identity, section, …], the form shared by every map of this shape.
Json sectionMapJSON(const std::map<ItemID, Section>& map);
std::optional<std::map<ItemID, Section>> sectionMapFromJSON(const Json& value);

} // namespace trelis
