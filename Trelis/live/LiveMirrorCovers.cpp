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
#include <cmath>

namespace trelis {

using namespace std::chrono_literals;

// --- The covers' part ------------------------------------------------------------------------------

void LiveMirror::handOverPictures() {
    // Both picture stores and the memories start empty, so a display that has gone since the last
    // hand-over leaves nothing behind.
    keptPictures.clear();
    keptIcons.clear();
    remembered.clear();
    for (const auto& side : sides) {
        // A picture taken before the last backdrop change would show the old wallpaper.
        if (side.picture && side.pictureGeneration == backdropGeneration)
            keptPictures[side.id] = {*side.picture, side.pictureGeneration, side.pictureAt};
        if (side.icons && side.icons->generation == backdropGeneration) keptIcons[side.id] = *side.icons;
        // Without a chevron there is no cover end to place remembered mirrors against.
        if (!lastChevron) continue;
        // The memory is stored even when no pill qualifies below; drawMirrorsFromMemory then takes
        // it out and draws nothing.
        Memory memory{hiddenRunStart(side, *lastChevron), {}};
        for (const auto& mirror : side.mirrors) {
            // A pill needs both a place and a still to be drawn again later, so a mirror lacking
            // either is not remembered.
            if (mirror.dropped || !mirror.visual || !mirror.still) continue;
            Remembered pill{mirror.key, mirror.copy ? mirror.copy->name : mirror.name,
                            mirror.copy ? mirror.copy->system : mirror.system, *mirror.visual, {}, mirror.clock};
            // Each text's frame is kept relative to the pill's corner: with the pill at x 1000, a
            // text at 1012 is stored as 12. drawMirrorsFromMemory adds the corner back.
            for (const auto& bit : mirror.bits)
                pill.bits.push_back({bit.value, Rect::make(bit.frame.minX() - mirror.visual->minX(),
                                                           bit.frame.minY() - mirror.visual->minY(), bit.frame.width(),
                                                           bit.frame.height())});
            memory.pills.push_back(std::move(pill));
        }
        remembered[side.id] = std::move(memory);
    }
}

// Logs a display's cover span, always-shown run and edge only when their combined text differs
// from the last one kept in runNote, so repeated calls with the same numbers stay quiet.
void LiveMirror::noteAlwaysRun(Side& side) {
    using livetext::whole;
    const std::string run = side.alwaysRun ? whole(side.alwaysRun->lower) + ".." + whole(side.alwaysRun->upper) : "none found";
    const std::string span = whole(side.coverMinX) + ".." + whole(side.coverMaxX);
    const std::string edge = side.runEdge ? whole(*side.runEdge) : "-";
    std::string note = span + " always " + run + " edge " + edge;
    if (note == side.runNote) return;
    side.runNote = std::move(note);
    log("livemirror: display " + std::to_string(side.id) + " always shows — covers Always Hidden only " + run + " (cover " +
        span + ", the Hidden icons stay out from " + edge + ")");
}

// Forgets what was drawn and which gap was wanted or kept on each display, so nothing from before
// the fade counts as still in place.
void LiveMirror::fadePatchesOut() {
    for (auto& side : sides) {
        side.alwaysDrawn.clear();
        side.alwaysDrawnIDs.clear();
        side.drawnHiddenEdge.reset();
        side.gapWanted.reset();
        side.gapKept.reset();
        if (side.patch) {
            // The fade has to start before the reset, which gives up the side's hold on the patch.
            side.patch->fadeOut(0.3);
            side.patch.reset();
        }
    }
}

void LiveMirror::resetRunState() {
    mirrorsLeaving = false;
    if (hiddenOut) {
        // The value is taken out before it is passed back, so setHiddenOut runs with hiddenOut
        // empty instead of already equal to its argument.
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
    // The old watch is cancelled before a fresh one replaces it; overwriting it first would lose
    // the handle needed to cancel it.
    asideWatch.cancel();
    asideWatch = {};
}


// --- The mirrors' part --------------------------------------------------------------------------------

void LiveMirror::noteSystemPillMirrored(bool mirrored) {
    // Only a change gets past this line, so the log and the hub hear of each switch once.
    if (mirrored == appliedSystemPill) return;
    appliedSystemPill = mirrored;
    log(std::string("livemirror: macOS's own pill ") + (mirrored ? "is mirrored here" : "is gone"));
    if (auto self = hub()) self->setLiveMirrorsSystemPill(mirrored);
}

// Puts provisional mirrors on a display from what handOverPictures stored, joined with the stills
// in kept. Pills without a recent still, or already mirrored, are passed over, and if none remain
// the side's mirrors and layout are untouched.
void LiveMirror::drawMirrorsFromMemory(Side& side) {
    auto found = remembered.find(side.id);
    if (found == remembered.end()) return;
    // A memory is drawn once, whether or not anything of it can be.
    const Memory memory = std::move(found->second);
    // The content was moved out above because this erase invalidates the iterator.
    remembered.erase(found);
    const auto now = WallClock::now();
    const Instant nowInstant = JSONCoding::instantFromReferenceSeconds(WallClock::toSecondsSince2001(now));
    std::vector<PillMirror> made;
    for (const auto& pill : memory.pills) {
        // Stills are kept per display and pill, so display 2 with pill key "a" looks up "2|a".
        auto still = kept.find(std::to_string(side.id) + "|" + pill.key);
        if (still == kept.end()) continue;
        const double age = std::chrono::duration<double>(now - still->second.at).count();
        // The age limit is 900 s for a look without items and 300 s for one with items. A still
        // 400 s old is therefore used in the first case and skipped in the second.
        if (age >= (still->second.look.items.empty() ? 900 : 300)) continue;
        if (std::ranges::any_of(side.mirrors, [&](const PillMirror& m) { return m.key == pill.key; })) continue;
        PillMirror mirror;
        mirror.key = pill.key;
        mirror.name = pill.name;
        mirror.system = pill.system;
        mirror.provisional = true;
        // A mirror from memory holds no element of its own: its pill is pressed only once found again.
        mirror.visual = pill.visual;
        mirror.still = still->second.image;
        mirror.look = still->second.look;
        mirror.snapTexts = still->second.texts;
        mirror.clock = pill.clock;
        for (const auto& bit : pill.bits)
            mirror.bits.push_back({bit.value, Rect::make(bit.frame.minX() + pill.visual.minX(),
                                                         bit.frame.minY() + pill.visual.minY(), bit.frame.width(),
                                                         bit.frame.height())});
        const auto& clock = mirror.clock;
        // The remembered text may be out of date, so a locked, running clock has its text computed
        // for now. A negative index becomes a huge unsigned number in the cast and fails the size
        // check.
        if (clock.index && static_cast<std::size_t>(*clock.index) < mirror.bits.size() && clock.locked && clock.dir != 0 &&
            clock.tick)
            if (auto text = clock.textAt(nowInstant)) mirror.bits[static_cast<std::size_t>(*clock.index)].value = *text;
        made.push_back(std::move(mirror));
    }
    if (made.empty()) return;
    // The keys are copied out before the mirrors are moved into the side, because they are needed
    // afterwards to tell the new mirrors from those already there.
    std::vector<std::string> keys;
    for (const auto& mirror : made) keys.push_back(mirror.key);
    for (auto& mirror : made) side.mirrors.push_back(std::move(mirror));
    // Mirrors run left to right by the copy's frame if there is one, else by their remembered
    // place. Equal positions keep their order.
    std::ranges::stable_sort(side.mirrors, {}, [](const PillMirror& m) {
        return m.copy ? m.copy->frame.minX() : (m.visual ? m.visual->minX() : 0);
    });
    side.predictedRight = memory.chevronMinX - 1;
    layOutMirrors(side);
    // The sort may have moved the new mirrors anywhere in the list, so they are found again by
    // key. Mirrors that were there before get neither remembered texts nor a new clock phase.
    for (auto& mirror : side.mirrors) {
        if (std::ranges::find(keys, mirror.key) == keys.end()) continue;
        applyTexts(mirror, mirror.bits, side.id, "memory", now, true);
        rephaseClock(mirror, nowInstant);
    }
    std::string list;
    for (const auto& key : keys) list += (list.empty() ? "" : ", ") + key;
    log("livemirror: display " + std::to_string(side.id) + " mirrors from memory [" + list +
        "] — the kept stills and the last texts, the pills' own come back");
}

// Sets the next step of a locked clock and starts the clock loop; a clock that is not locked or
// has no tick is left alone.
void LiveMirror::rephaseClock(PillMirror& mirror, Instant now) {
    auto& clock = mirror.clock;
    if (!clock.locked || !clock.tick) return;
    // The clock keeps its phase: its next step is the first whole second of it after now.
    const double since = std::chrono::duration<double>(now - *clock.tick).count();
    // With the tick at 100.0 s and now at 103.4 s, since is 3.4, its floor plus one is 4, and the
    // next step falls at 104.0 s. The added 0.001 treats a moment just short of a whole second as
    // having reached it: 2.9995 gives 4, not a step half a millisecond away.
    clock.next = *clock.tick + std::chrono::duration_cast<Instant::duration>(std::chrono::duration<double>(std::floor(since + 0.001) + 1));
    startClockLoop();
}

} // namespace trelis
