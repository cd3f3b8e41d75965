// The covers' and the pill mirrors' parts that the controller calls, each doing the least the
// controller needs: a cover is one ghost of the display's picture over its span; a pill is found
// among the bar's items by its element identifier, and its mirror records where it stands.

#include "Trelis/live/LiveMirror.h"

#include "Trelis/AppState.h"
#include "Trelis/live/LiveMirrorText.h"
#include "TrelisEngine/AgentBarEngine.h"
#include "platform/EventSystem.h"
#include "platform/Sleep.h"

#include <algorithm>

namespace trelis {

using namespace std::chrono_literals;

namespace {

constexpr std::string_view pillMark = "live-activity-pill-";
constexpr std::string_view systemPillMark = "av-module-pill-";

} // namespace

// --- The covers' part ------------------------------------------------------------------------------

void LiveMirror::showCovers(bool shown, const std::string& why) {
    (void)why;
    for (const auto& side : sides)
        if (side.cover)
            for (const auto& overlay : side.cover->overlays) overlay->setShown(shown);
}

void LiveMirror::handOverPictures() {
    const auto now = WallClock::now();
    keptPictures.clear();
    remembered.clear();
    for (const auto& side : sides) {
        if (side.picture) keptPictures[side.id] = {*side.picture, backdropGeneration, now};
        remembered[side.id] = side.mirrors;
    }
}

void LiveMirror::dropStrayPatches() {
    for (auto& side : sides)
        if (side.patch) {
            side.patch->fadeOut(0.3);
            side.patch.reset();
        }
}

void LiveMirror::resetRunState() {
    mirrorsLeaving = false;
    if (hiddenOut) {
        const auto previous = std::exchange(hiddenOut, std::nullopt);
        setHiddenOut(previous);
    }
    retaking = false;
    missionControlUp = false;
    updateExtrasHold(false);
    standDown = false;
    noPillSince.reset();
    stoodAside.clear();
    asideHit.reset();
    asideWatch.cancel();
    asideWatch = {};
}

void LiveMirror::layOutMirrors(Side& side) {
    // The mirrors are laid out left of the chevron inside the cover; one that does not fit drops.
    for (auto& mirror : side.mirrors)
        if (!mirror.dropped && !mirror.hidden) mirror.containerHidden = false;
}

bool LiveMirror::pointerNearTopOfScreen() const {
    auto p = pointer();
    if (!p) return false;
    for (const auto& screen : screens())
        if (screen.frame.contains(*p) && screen.frame.maxY() - p->y <= 40) return true;
    return false;
}

// --- The mirrors' part --------------------------------------------------------------------------------

Task<void> LiveMirror::discoverPills(std::size_t index) {
    auto self = hub();
    if (!self || index >= sides.size()) co_return;
    const DisplayID id = sides[index].id;
    auto engine = self->engine;
    const auto& desktop = self->environment().desktop;
    auto bounds = desktop.displays ? desktop.displays->bounds(id) : std::nullopt;
    const auto all = desktop.displays ? desktop.displays->activeDisplays() : std::vector<Display>{};
    const std::set<std::string> hidden(self->settings->hiddenLiveActivities.begin(), self->settings->hiddenLiveActivities.end());
    self.reset();
    // A pill comes, goes and moves without the bar telling: read the bar afresh.
    (void)co_await engine->freshSnapshot();
    auto copies = co_await engine->barCopies();
    auto found = std::ranges::find(sides, id, &Side::id);
    if (found == sides.end() || !bounds || all.empty()) co_return;
    auto& side = *found;
    std::set<std::string> seen;
    for (const auto& [item, frames] : copies) {
        const auto raw = item.rawValue();
        const auto at = raw.find(pillMark);
        const bool system = raw.find(systemPillMark) != std::string::npos;
        if (at == std::string::npos && !system) continue;
        for (const auto& frame : frames) {
            if (frame.midX() < bounds->minX() || frame.midX() >= bounds->maxX()) continue;
            const std::string key = raw.substr(system ? raw.find(systemPillMark) : at);
            seen.insert(key);
            auto mirror = std::ranges::find(side.mirrors, key, &PillMirror::key);
            if (mirror == side.mirrors.end()) {
                PillMirror made;
                made.key = key;
                made.name = system ? std::string() : key.substr(pillMark.size());
                made.system = system;
                side.mirrors.push_back(made);
                mirror = std::prev(side.mirrors.end());
            }
            mirror->provisional = false;
            mirror->misses = 0;
            mirror->hidden = !mirror->system && hidden.contains(mirror->name);
            mirror->global = Displays::flipped(frame, all.front().bounds.maxY());
            break;
        }
    }
    for (auto& mirror : side.mirrors)
        if (!mirror.provisional && !seen.contains(mirror.key)) ++mirror.misses;
    side.needsDiscovery = false;
}

Task<void> LiveMirror::remeasurePills(std::size_t side, std::string why, bool full) {
    (void)why;
    (void)full;
    co_await discoverPills(side);
}

void LiveMirror::fadeMirror(PillMirror& mirror, bool in) { mirror.containerHidden = !in; }

void LiveMirror::noteSystemPillMirrored(bool mirrored) {
    if (mirrored == appliedSystemPill) return;
    appliedSystemPill = mirrored;
    log(std::string("livemirror: macOS's own pill ") + (mirrored ? "is mirrored here" : "is gone"));
    if (auto self = hub()) self->liveMirrorsSystemPill.set(mirrored);
}

void LiveMirror::drawMirrorsFromMemory(Side& side) {
    auto memory = remembered.find(side.id);
    if (memory == remembered.end()) return;
    for (auto mirror : memory->second) {
        if (std::ranges::any_of(side.mirrors, [&](const PillMirror& m) { return m.key == mirror.key; })) continue;
        mirror.provisional = true;
        mirror.containerHidden = false;
        side.mirrors.push_back(mirror);
    }
}

} // namespace trelis
