/*
 * Finds the section an item is filed under and, from that, sorts the bundles of a list of items
 * into those let through and those that can be concealed. A lookup tries the item's roster key
 * first, then its full identity, and falls back to visible. `Roster::section` searches the map
 * directly, while `Roster::Sections` builds a hash table from it once and answers many lookups, so
 * the two must keep the same order of lookup. `bundleViews` runs on that table.
 */
#include "core/model/Roster.h"

#include "core/model/JSONCoding.h"
#include "core/model/MenuBarPolicy.h"
#include "core/model/SystemItem.h"
#include "core/model/ViewSet.h"

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace trelis {

namespace {

// The roster key's canonical bytes in one piece: as they stand when the key is in one piece,
// else joined into `joined` when they fit, else nothing.
std::optional<std::string_view> joinedKey(const ItemID::KeyView& key, std::array<char, 256>& joined) {
    // The result points either at the key's own text or into `joined`, so the caller must keep
    // both alive while using it.
    if (key.count == 1) {
        return key.pieces[0];
    }
    std::size_t length = 0;
    for (std::size_t index = 0; index < key.count; ++index) {
        length += key.pieces[index].size();
    }
    if (length > joined.size()) {
        return std::nullopt;
    }
    auto out = joined.begin();
    for (std::size_t index = 0; index < key.count; ++index) {
        out = std::copy(key.pieces[index].begin(), key.pieces[index].end(), out);
    }
    return std::string_view(joined.data(), length);
}

} // namespace

Section Roster::section(const ItemID& id, const std::map<ItemID, Section>& map) {
    if (map.empty()) {
        return Section::visible;
    }
    // A key in one piece costs one byte comparison per node of the map; roster keys are short, so
    // a key in pieces is joined on the stack first.
    ItemID::KeyView key = id.rosterKeyView();
    // Declared outside the block below because `key` may point into it until the lookup is done. A
    // key longer than 256 bytes is not joined and is looked up in pieces.
    std::array<char, 256> joined;
    if (key.count > 1) {
        if (const auto whole = joinedKey(key, joined)) {
            key = ItemID::KeyView{{*whole}, 1};
        }
    }
    if (const auto found = map.find(key); found != map.end()) {
        return found->second;
    }
    // An entry under the full identity counts only when there is none under the roster key.
    if (const auto found = map.find(id); found != map.end()) {
        return found->second;
    }
    return Section::visible;
}

Roster::Sections::Sections(const std::map<ItemID, Section>& map) {
    if (map.empty()) {
        return;
    }
    // A power of two, so that `hash & (size - 1)` is the remainder, and at least twice the number
    // of entries, so that free slots remain to end each search. With 20 entries the size goes from
    // 16 to 32 to 64.
    std::size_t size = 16;
    while (size < 2 * map.size()) {
        size *= 2;
    }
    slots.resize(size);
    for (const auto& [id, section] : map) {
        const std::string_view key = id.canonicalValue();
        // An empty key marks a free slot, so an entry whose key really is empty is kept outside
        // the table.
        if (key.empty()) {
            emptyKey = section;
            continue;
        }
        // The map's keys are distinct, so each takes the first free slot of its run.
        const std::size_t hash = std::hash<std::string_view>{}(key);
        std::size_t at = hash & (size - 1);
        while (!slots[at].key.empty()) {
            at = (at + 1) & (size - 1);
        }
        // The slot takes a view of the key, not a copy, so the text behind it has to live as long
        // as the table.
        slots[at] = Slot{hash, key, section};
    }
}

std::optional<Section> Roster::Sections::find(std::string_view key) const {
    if (key.empty()) {
        return emptyKey;
    }
    // A key that is not empty needs a table with slots, because the size minus one is the mask;
    // `of` returns early when there are none. The search walks on from the hashed slot, wrapping
    // at the end, and the first free slot proves the key absent.
    const std::size_t hash = std::hash<std::string_view>{}(key);
    for (std::size_t at = hash & (slots.size() - 1);; at = (at + 1) & (slots.size() - 1)) {
        const Slot& slot = slots[at];
        if (slot.key.empty()) {
            return std::nullopt;
        }
        if (slot.hash == hash && slot.key == key) {
            return slot.section;
        }
    }
}

Section Roster::Sections::of(const ItemID& id) const {
    if (slots.empty()) {
        return Section::visible;
    }
    std::array<char, 256> joined;
    const ItemID::KeyView key = id.rosterKeyView();
    const std::optional<std::string_view> whole = joinedKey(key, joined);
    // A key too long for the stack is made whole on the heap.
    std::string made;
    if (!whole) {
        for (std::size_t index = 0; index < key.count; ++index) {
            made += key.pieces[index];
        }
    }
    if (const auto found = find(whole ? *whole : std::string_view(made))) {
        return *found;
    }
    return find(id.canonicalValue()).value_or(Section::visible);
}

void Roster::assign(const ItemID& id, Section section, std::map<ItemID, Section>& map) {
    // Visible is what a lookup answers without an entry, so it is stored by removing the entry.
    // The identity is used as given, without turning it into its roster key.
    if (section == Section::visible) {
        map.erase(id);
    } else {
        map.insert_or_assign(id, section);
    }
}

namespace {

struct FiledBundle {
    std::string_view bundle;
    bool letThrough = false;
};

// Each identity's bundle part and whether its section lets it through, one roster lookup each.
template <typename SectionOf>
std::vector<FiledBundle> filedBundles(std::span<const ItemID> ids, const std::set<Section>& letThrough,
                                      SectionOf sectionOf) {
    std::vector<FiledBundle> out;
    out.reserve(ids.size());
    // One entry per identity that has a bundle part, in the given order and with repeated bundles
    // kept; `viewsOf` needs them all, as two items of one bundle can differ in section.
    for (const ItemID& id : ids) {
        const auto bundle = id.bundlePart();
        if (!bundle) {
            continue;
        }
        const Section section = sectionOf(id);
        out.push_back({*bundle, section == Section::visible || letThrough.contains(section)});
    }
    return out;
}

std::vector<FiledBundle> filedBundles(std::span<const ItemID> ids, const std::set<Section>& letThrough,
                                      const Roster::Sections& sections) {
    return filedBundles(ids, letThrough, [&](const ItemID& id) { return sections.of(id); });
}

std::vector<std::string_view> sortedUnique(std::vector<std::string_view> texts) {
    // `std::unique` drops only adjacent repeats, so the sort has to come first.
    std::sort(texts.begin(), texts.end());
    texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
    return texts;
}

std::vector<std::string_view> letThroughBundles(const std::vector<FiledBundle>& filed) {
    std::vector<std::string_view> out;
    for (const auto& entry : filed) {
        if (entry.letThrough) out.push_back(entry.bundle);
    }
    return sortedUnique(std::move(out));
}

Roster::BundleViews viewsOf(const std::vector<FiledBundle>& filed) {
    auto allowed = letThroughBundles(filed);
    const ViewSet allowedSet(allowed);
    std::vector<std::string_view> concealable;
    for (const auto& entry : filed) {
        // One item let through is enough to keep its whole bundle out of the concealable list. If
        // P has one visible and one concealed item and Q only a concealed one, the result is P
        // allowed and Q concealable.
        if (!entry.letThrough && !allowedSet.contains(entry.bundle)) {
            concealable.push_back(entry.bundle);
        }
    }
    return Roster::BundleViews{std::move(allowed), sortedUnique(std::move(concealable))};
}

} // namespace

Roster::BundleViews Roster::bundleViews(std::span<const ItemID> ids, const std::set<Section>& letThrough,
                                        const Sections& sections) {
    return viewsOf(filedBundles(ids, letThrough, sections));
}

// Writes identity and section in turn, the order in which `sectionMapFromJSON` reads them, so the
// two have to change together.
Json sectionMapJSON(const std::map<ItemID, Section>& map) {
    return JSONCoding::alternatingArray(
        map, [](const ItemID& id) { return Json(id); }, [](Section section) { return Json(toRaw(section)); });
}

std::optional<std::map<ItemID, Section>> sectionMapFromJSON(const Json& value) {
    return JSONCoding::mapFromAlternatingArray<std::map<ItemID, Section>>(value, ItemID::fromJSON, sectionFromJSON);
}

} // namespace trelis
