// Which pills are mirrored at all: a pill that is off by default is turned off in the user's
// settings the first time it is seen, once, so that turning it back on later sticks.

#include "Trelis/live/LiveMirror.h"

#include "Trelis/AppState.h"
#include "core/logs/LiveActivityDefaults.h"

namespace trelis {

void LiveMirror::pillsOffByDefault() {
    auto self = hub();
    if (!self) return;
    std::vector<std::pair<std::string, std::string>> pills;
    for (const auto& side : sides)
        for (const auto& mirror : side.mirrors)
            if (mirror.copy) pills.emplace_back(mirror.copy->identifier, mirror.copy->name);
    const auto& seeded = self->settings->seededLiveActivityDefaults;
    const auto picked =
        LiveActivityDefaults::turnOffOnce(pills, std::set<std::string>(seeded.begin(), seeded.end()));
    if (picked.empty()) return;
    std::string names;
    for (const auto& pill : picked) names += (names.empty() ? "" : ", ") + pill.second;
    self->settings.modify([&](SettingsStore& settings) {
        for (const auto& [identifier, name] : picked) {
            settings.hiddenLiveActivities.insert(name);
            settings.seededLiveActivityDefaults.insert(identifier);
        }
    });
    log("livemirror: off by default, turned off once [" + names + "]");
    self->applySettings();
}

} // namespace trelis
