#include "core/model/Roster.h"

#include "core/model/MenuBarPolicy.h"
#include "core/model/SystemItem.h"

namespace trelis {

Section Roster::section(const ItemID& id, const std::map<ItemID, Section>& map) {
    if (map.empty()) {
        return Section::visible;
    }
    if (const auto found = map.find(id.rosterKey()); found != map.end()) {
        return found->second;
    }
    if (const auto found = map.find(id); found != map.end()) {
        return found->second;
    }
    return Section::visible;
}

void Roster::assign(const ItemID& id, Section section, std::map<ItemID, Section>& map) {
    if (section == Section::visible) {
        map.erase(id);
    } else {
        map.insert_or_assign(id, section);
    }
}

std::set<std::string> Roster::bundleIDs(std::span<const ItemID> ids, const std::set<Section>& letThrough,
                                        const std::map<ItemID, Section>& map) {
    std::set<std::string> out;
    for (const ItemID& id : ids) {
        auto bundle = id.bundleID();
        if (!bundle) {
            continue;
        }
        const Section section = Roster::section(id, map);
        if (section == Section::visible || letThrough.contains(section)) {
            out.insert(std::move(*bundle));
        }
    }
    return out;
}

std::set<std::string> Roster::concealableBundles(std::span<const ItemID> ids, const std::set<Section>& letThrough,
                                                 const std::map<ItemID, Section>& map) {
    const std::set<std::string> allowed = bundleIDs(ids, letThrough, map);
    std::set<std::string> out;
    for (const ItemID& id : ids) {
        auto bundle = id.bundleID();
        if (!bundle) {
            continue;
        }
        const Section section = Roster::section(id, map);
        if (section != Section::visible && !letThrough.contains(section) && !allowed.contains(*bundle)) {
            out.insert(std::move(*bundle));
        }
    }
    return out;
}

Json Roster::toJSON() const {
    Json out = Json::object();
    out["members"] = sectionMapJSON(members);
    return out;
}

std::optional<Roster> Roster::fromJSON(const Json& value) {
    const Json* members = JSONCoding::member(value, "members");
    if (members == nullptr) {
        return std::nullopt;
    }
    auto map = sectionMapFromJSON(*members);
    if (!map) {
        return std::nullopt;
    }
    return Roster{std::move(*map)};
}

Json sectionMapJSON(const std::map<ItemID, Section>& map) {
    return JSONCoding::alternatingArray(
        map, [](const ItemID& id) { return Json(id.rawValue); }, [](Section section) { return Json(toRaw(section)); });
}

std::optional<std::map<ItemID, Section>> sectionMapFromJSON(const Json& value) {
    return JSONCoding::mapFromAlternatingArray<std::map<ItemID, Section>>(value, ItemID::fromJSON, sectionFromJSON);
}

namespace RosterRule {

std::optional<Section> filedSection(const ItemID& id, Section section) {
    const auto bundle = id.bundleID();
    if (!bundle) {
        return std::nullopt;
    }
    if (MenuBarPolicy::isSystemAgentHost(*bundle) && !systemItem(id)) {
        return std::nullopt;
    }
    if (section == Section::visible) {
        return std::nullopt;
    }
    return section;
}

} // namespace RosterRule

} // namespace trelis
