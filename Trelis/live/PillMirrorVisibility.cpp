// Which pills are mirrored at all: a pill that is off by default is turned off in the user's
// settings the first time it is seen, once, so that turning it back on later sticks.

#include "Trelis/live/LiveMirror.h"

#include "Trelis/AppState.h"
#include "TrelisEngine/AgentBarEngine.h"
#include "core/logs/LiveActivityDefaults.h"
#include "platform/Sleep.h"

#include <algorithm>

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

Task<void> LiveMirror::watchBarWhileEntering(std::weak_ptr<LiveMirror> weak, std::map<ItemID, std::vector<Rect>> last) {
    using namespace std::chrono_literals;
    while (true) {
        if (isCancelled()) co_return;
        auto self = weak.lock();
        auto app = self ? self->hub() : nullptr;
        if (!app || std::ranges::none_of(self->sides, [](const Side& side) { return side.showsAll; })) co_return;
        auto engine = app->engine;
        app.reset();
        auto copies = co_await engine->barCopies();
        if (!isCancelled() && copies != last) {
            last = std::move(copies);
            std::vector<DisplayID> showing;
            for (const auto& side : self->sides)
                if (side.showsAll) showing.push_back(side.id);
            for (const auto id : showing) {
                auto index = std::ranges::find(self->sides, id, &Side::id) - self->sides.begin();
                if (static_cast<std::size_t>(index) >= self->sides.size()) continue;
                co_await self->walk(static_cast<std::size_t>(index), false, false);
                if (isCancelled()) break;
                // The walk may have changed the sides: patch the one walked, found again by its display.
                if (auto* walked = self->side(id)) self->patchStrays(*walked, false);
            }
        }
        self.reset();
        if (!co_await sleepFor(100ms)) co_return;
    }
}

} // namespace trelis
