#pragma once

// Settings documents of a bar in use: items put in a section's order, known by their bundle, and
// assigned to it when it is not the visible section; and a layout of many such items.

#include "core/model/SettingsStore.h"

#include <string>

namespace trelis::manyItems {

// The item of `bundle` put last in `section`.
inline ItemID addItem(SettingsStore& settings, const std::string& bundle, Section section) {
    const auto item = ItemID::bundle(bundle);
    if (section != Section::visible) {
        settings.sectionModel.assignments[item] = section;
    }
    settings.sectionModel.order[section].push_back(item);
    settings.sectionModel.knownBundles.insert(bundle);
    return item;
}

// A layout of `count` items, a third in each section, as a long-used bar's document can hold; the
// first `aliases` of them carry a search alias the user gave them.
inline SettingsStore layoutOf(int count, int aliases = 0) {
    SettingsStore settings;
    settings.onboardingCompleted = true;
    for (int i = 0; i < count; ++i) {
        const auto item =
            addItem(settings, "com.example.tool" + std::to_string(i), allSections[static_cast<std::size_t>(i % 3)]);
        if (i < aliases) settings.itemAliases.insert_or_assign(item.rosterKey().rawValue(), "tool " + std::to_string(i));
    }
    return settings;
}

} // namespace trelis::manyItems
