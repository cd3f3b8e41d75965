/*
 * Keeps a stored table of item positions in step with a wanted left-to-right order by reading the
 * table, merging the order into it and writing the result back.
 */
#include "TrelisEngine/AgentPositions.h"

namespace trelis {

// A missing value or one that is not a dictionary gives an empty table, and entries that are not
// numbers are left out.
AgentPositions::Positions AgentPositions::read(PreferenceDomains& preferences) {
    Positions positions;
    auto value = preferences.copyValue(domain, positionsKey);
    const DefaultsValue::Dictionary* table = value ? value->get<DefaultsValue::Dictionary>() : nullptr;
    if (!table) return positions;
    for (const auto& [key, entry] : *table) {
        if (auto number = entry.get<double>()) {
            positions[key] = *number;
        } else if (auto integer = entry.get<std::int64_t>()) {
            positions[key] = static_cast<double>(*integer);
        }
    }
    return positions;
}

AgentPositions::Positions AgentPositions::merge(const std::vector<ItemID>& leftToRight, Positions into) {
    const auto count = leftToRight.size();
    for (std::size_t index = 0; index < count; ++index) {
        const ItemID& id = leftToRight[index];
        // Positions fall from left to right in steps of 100: three items get 300, 200 and 100.
        double position = static_cast<double>(count - index) * 100.0;
        into[id.rawValue()] = position;
        // An item that is its own roster key sets only its own entry.
        if (id.rosterKey() == id) continue;
        auto bundle = id.bundleID();
        if (!bundle) continue;
        // Every other key of the same application follows its last listed item.
        std::string prefix = "status:" + *bundle + "::";
        for (auto& [key, value] : into)
            if (key != id.rawValue() && key.starts_with(prefix)) value = position;
    }
    return into;
}

// Merging into the stored table keeps the numeric entries of unlisted items, since the whole value
// is replaced. The merged table is returned even when storing fails.
AgentPositions::Positions AgentPositions::write(PreferenceDomains& preferences, const std::vector<ItemID>& leftToRight) {
    auto merged = merge(leftToRight, read(preferences));
    DefaultsValue::Dictionary table;
    for (const auto& [key, value] : merged) table[key] = DefaultsValue{value};
    if (preferences.setValue(domain, positionsKey, DefaultsValue{std::move(table)})) preferences.synchronize(domain);
    return merged;
}

} // namespace trelis
