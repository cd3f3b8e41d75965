// The least of the layout members the apply pass calls: the bounce count of icons the bar does
// not let move, the editor's pending view of a section and the seeding of a section's stored
// order from the bar.

#include "Trelis/AppState.h"

#include "core/model/OrderSlotting.h"
#include "core/model/TrelisBundle.h"

#include <algorithm>

namespace trelis {

namespace {

constexpr int bouncesToImmovable = 3;

} // namespace

bool AppState::noteBounce(const ItemID& item, double x) {
    (void)x;
    auto bundle = item.bundleID();
    if (!bundle || bundle->empty() || TrelisBundle::allOwnBundleIDs().contains(*bundle)) return false;
    if (immovableBundles.contains(*bundle)) return true;
    const int count = ++bounces[item.rosterKey()];
    log("apply: " + item.rawValue() + " bounced both drags — " + std::to_string(count) + "/3");
    if (!bouncesCount || count < bouncesToImmovable) return false;
    immovableBundles.insert(*bundle);
    DefaultsValue::Array stored;
    for (const auto& each : immovableBundles) stored.emplace_back(each);
    env.defaults->set("trelis.immovableBundles", stored);
    return true;
}

std::vector<ItemID> AppState::pendingEditItemIDs(Section section) const {
    std::vector<ItemID> keys;
    if (auto list = settings->orderEdits.order.find(section); list != settings->orderEdits.order.end())
        for (const auto& id : list->second) keys.push_back(id.rosterKey());
    return keys;
}

void AppState::seedOrderFromBar(const std::set<Section>& sections, const EngineSnapshot& taken) {
    auto scope = applyScope(taken, true);
    SectionModel model = settings->sectionModel;
    for (auto section : sections) OrderSlotting::seedOrderFromBar(model, section, scope.order);
    settings.modify([&](SettingsStore& s) { s.sectionModel = model; });
    auto seeded = env.defaults->stringArray("trelis.seededOrderFromBar").value_or(std::vector<std::string>{});
    for (auto section : sections)
        if (std::ranges::find(seeded, std::string(toRaw(section))) == seeded.end()) seeded.emplace_back(toRaw(section));
    std::ranges::sort(seeded);
    DefaultsValue::Array stored;
    for (const auto& name : seeded) stored.emplace_back(name);
    env.defaults->set("trelis.seededOrderFromBar", stored);
    saveSettings();
}

} // namespace trelis
