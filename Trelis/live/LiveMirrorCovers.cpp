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

// --- The covers' part ------------------------------------------------------------------------------

void LiveMirror::handOverPictures() {
    keptPictures.clear();
    remembered.clear();
    for (const auto& side : sides) {
        // A picture taken before the last backdrop change would show the old wallpaper.
        if (side.picture && side.pictureGeneration == backdropGeneration)
            keptPictures[side.id] = {*side.picture, side.pictureGeneration, side.pictureAt};
        // Without a chevron there is no cover end to place remembered mirrors against.
        if (!lastChevron) continue;
        auto& pills = remembered[side.id];
        for (const auto& mirror : side.mirrors)
            if (!mirror.dropped && mirror.visual) pills.push_back(mirror);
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
    // While Mission Control is up they stay aside, however often the pills are read again.
    for (auto& mirror : side.mirrors)
        if (!mirror.dropped && !mirror.hidden) mirror.containerHidden = missionControlUp;
}

bool LiveMirror::pointerNearTopOfScreen() const {
    auto p = pointer();
    if (!p) return false;
    for (const auto& screen : screens())
        if (screen.frame.contains(*p) && screen.frame.maxY() - p->y <= 40) return true;
    return false;
}

// --- The mirrors' part --------------------------------------------------------------------------------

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
        // A mirror from memory holds no element: its pill is pressed only once found again.
        mirror.copy.reset();
        mirror.tree.reset();
        side.mirrors.push_back(mirror);
    }
}

} // namespace trelis
