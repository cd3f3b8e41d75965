/*
 * Takes a picture of the bar strip while the hidden items are out, judges whether that picture
 * still matches the bar, and works out where the strip lies. The settle check waits for the bar to
 * come to rest and then has the picture taken; the stale check compares the values recorded with
 * it against the present ones. Lookups in the app state's snapshot lock the state first and give
 * an empty answer when it is gone. When the first screen changes, the stored strip and the
 * pictures measured against it are dropped together.
 */
#include "Trelis/transitions/TransitionCoordinator.h"

#include "Trelis/AppState.h"
#include "Trelis/bookkeeping/LogList.h"
#include "Trelis/ghosts/BarArithmetic.h"
#include "Trelis/press/DisplayUUID.h"
#include "TrelisEngine/AgentBarEngine.h"
#include "core/bar/MenuBarGeometry.h"
#include "core/model/MenuBarPolicy.h"
#include "core/model/Roster.h"
#include "core/model/TrelisBundle.h"
#include "platform/RunLoop.h"
#include "platform/Sleep.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>

namespace trelis {

namespace {

using namespace std::chrono_literals;

std::string displayText(std::optional<std::uint32_t> display) { return display ? std::to_string(*display) : "?"; }

} // namespace

ItemID TransitionCoordinator::chevronID() { return ItemID::status(TrelisBundle::ownID(), "Trelis.StatusItem"); }

// Empty in three cases: no snapshot, no chevron in it, or a chevron listed without a frame. The
// frame may lie off the bar, so itemsRightOfChevron tests that itself.
std::optional<Rect> TransitionCoordinator::snapshotChevronFrame() const {
    auto hub = appState.lock();
    if (!hub || !hub->snapshot.get()) return std::nullopt;
    const auto& items = hub->snapshot.get()->items;
    const auto chevron = chevronID();
    auto found = std::ranges::find_if(items, [&](const ObservedItem& item) { return item.id == chevron; });
    return found == items.end() ? std::nullopt : found->frame;
}

// With no screen known the edge is the largest double, so callers have a number to compare with
// and need no case of their own.
double TransitionCoordinator::firstScreenEdge() const {
    auto hub = appState.lock();
    const auto* displays = hub ? hub->environment().desktop.displays : nullptr;
    const auto screens = displays ? displays->screens() : std::vector<Screen>{};
    return screens.empty() ? std::numeric_limits<double>::max() : screens.front().frame.maxX();
}

// --- The settle picture of the revealed strip -----------------------------------------------------

void TransitionCoordinator::dropStripPicture() {
    // An empty snapshot is what makes stripPictureStaleReason answer "no picture". The signature,
    // chevron and display records may keep old values, because they are read only after that test.
    stripPicture.revealedStripSnapshot.clear();
    stripPicture.revealedStripBackground.clear();
    stripPicture.revealedStripKeep.reset();
    stripPicture.revealedStripBackdropRect.reset();
    ++stripGeneration;
}

Task<void> TransitionCoordinator::takeStripPicture(std::string label) {
    RunLoop::assertMainThread();
    if (appState.expired()) co_return;
    // An open strip cover rules the picture out, which is why startSettleCheck waits for the
    // covers before it calls this.
    if (isCancelled() || ConcealGhostOverlay::openStripCount > 0) co_return;

    // All of this is read before the capture suspends, so it describes the bar the picture was
    // asked for. Read afterwards, it could describe a later bar and hide a change from the stale
    // check.
    auto signature = currentStripSignature();
    auto chevronX = currentChevronX();
    auto anchorItem = currentStripAnchor();
    auto display = lastMouseDownDisplay();
    auto zone = concealedStripZone();
    auto backdrop = backdropOver(zone, std::nullopt);
    const bool underPanel = !notificationCenterIsOpen().empty();
    const bool barHeld = !heldBars.held.empty();

    auto capture = ConcealGhostOverlay::captureBar({.zone = zone, .leaveOutOwnWindows = barHeld});
    auto pictures = co_await std::move(capture);
    // Nothing has been stored yet, so a cancelled capture leaves the earlier picture and its
    // records whole.
    if (isCancelled()) co_return;

    auto& strip = stripPicture;
    // There is no suspension from here to the end, so other work on the main thread cannot see new
    // records beside an old picture.
    strip.revealedStripSignature = std::move(signature);
    strip.revealedStripChevronX = chevronX;
    strip.revealedStripAnchor = anchorItem;
    strip.revealedStripActiveDisplay = display;
    strip.revealedStripBackdrop = std::move(backdrop);
    strip.revealedStripBackdropRect = zone;
    // The background and the keep belong to the picture being replaced and must not outlive it.
    strip.revealedStripBackground.clear();
    strip.revealedStripKeep.reset();
    strip.revealedStripUnderPanel = underPanel;
    strip.revealedStripSnapshot = std::move(pictures);
    logLine("finished: picture taken at " + label + " (" + std::to_string(strip.revealedStripSnapshot.size()) +
            " display(s), " + std::to_string(strip.revealedStripSignature.size()) + " hidden item(s))");
}

// Gives the first reason found not to use the picture; nullopt means it still holds.
std::optional<std::string> TransitionCoordinator::stripPictureStaleReason() {
    RunLoop::assertMainThread();
    const auto& strip = stripPicture;
    // This test has to come first, since the age test reads the front entry.
    if (strip.revealedStripSnapshot.empty()) return "no picture";
    // The first entry's time stands for the whole set. At 899 s the picture still passes, at 900 s
    // it is stale.
    if (WallClock::now() - strip.revealedStripSnapshot.front().takenAt >= 900s) return "picture stale";
    if (auto now = currentStripSignature(); now != strip.revealedStripSignature)
        return "hidden section changed since the picture — was " + quotedList(strip.revealedStripSignature) + " now " +
               quotedList(now);
    if (strip.revealedStripActiveDisplay != lastMouseDownDisplay()) return "picture from another active display";
    if (strip.revealedStripUnderPanel != !notificationCenterIsOpen().empty())
        return strip.revealedStripUnderPanel ? "picture taken with the panel open" : "picture taken with the panel closed";
    auto shift = barShiftSincePicture();
    // A shift of up to 1 is tolerated: from 1200 to 1201 the picture holds, to 1202 the next test
    // decides. An unknown shift counts as not moved.
    if (!shift || std::abs(shift->now - shift->then) <= 1) return std::nullopt;
    // A moved bar alone does not spoil the picture; it is refused only when there is nothing to
    // cut it out against.
    if (!pictureUsable(true).empty()) return std::nullopt;
    return "bar moved since the picture (" + shift->from + " " + doubleText(shift->then) + " → " +
           doubleText(shift->now) + ") and no cover to cut out against";
}

// --- Settle checks ------------------------------------------------------------------------------

void TransitionCoordinator::startSettleCheck() {
    RunLoop::assertMainThread();
    // A new check replaces the one still waiting, so quick reveals in a row do not each take a
    // picture. The task holds the coordinator by shared pointer through its waits.
    coverCaches.revealedPrecaptureTask.cancel();
    coverCaches.revealedPrecaptureTask = spawn(RunLoop::main(), [self = shared_from_this()]() -> Task<void> {
        co_await on(RunLoop::main());
        if (self->appState.expired()) co_return;
        // The strong hold on the app state ends with this block, so the wait for the covers below
        // does not keep the state alive.
        if (auto hub = self->appState.lock()) {
            auto quiet = hub->waitUntil(3.0, 0.05, 0.5);
            co_await std::move(quiet);
        }
        // The covers of the reveal go first, for at most 2 s.
        const auto deadline = MonotonicClock::now() + 2s;
        // When the time runs out the check still goes on; takeStripPicture then refuses by itself
        // if a cover is open.
        while (ConcealGhostOverlay::openStripCount > 0 && MonotonicClock::now() < deadline && !isCancelled())
            co_await sleepFor(30ms);
        auto hub = self->appState.lock();
        if (hub && hub->settings->revealAnimation == RevealAnimation::fade) co_await sleepFor(300ms);
        hub = self->appState.lock();
        if (isCancelled() || !hub) co_return;
        // The hidden section must be out, and alone. With nothing revealed, or with a further
        // section out, the strip would show another set of items.
        if (hub->revealedSections() != std::set<Section>{Section::hidden}) co_return;
        if (!hub->itemsInBar.empty()) {
            self->logLine("finished: an icon is out on the bar, no picture at settle");
            co_return;
        }
        // Let go before the capture is awaited: takeStripPicture looks the state up itself and
        // needs no hold from here.
        hub.reset();
        auto picture = self->takeStripPicture("settle");
        co_await std::move(picture);
    });
}

// The hub comes by value, so the coroutine keeps the app state alive until the bars are held
// again.
Task<void> TransitionCoordinator::reholdAfterPress(std::shared_ptr<AppState> hub) {
    co_await on(RunLoop::main());
    std::optional<std::vector<WindowInfo>> windowList;
    auto wanted = hub->displaysToHold(windowList);
    auto keep = keepHeldBarsConcealed(std::move(wanted), AnimationRecipe::Move::pop(), AnimationRecipe::Move::pop());
    co_await std::move(keep);
}

bool TransitionCoordinator::outByLastReveal(const ItemID& item, const std::map<ItemID, Section>& sectionMap) const {
    const auto section = Roster::section(item, sectionMap);
    // A visible item never counts as out, even if the last reveal lists the visible section.
    return section != Section::visible && lastRevealedSections.contains(section);
}

// --- Revealed strip geometry ----------------------------------------------------------------------

Task<std::optional<Rect>> TransitionCoordinator::measureRevealedStrip() {
    RunLoop::assertMainThread();
    if (appState.expired()) co_return std::nullopt;
    // The rest snapshot is preferred; a fresh one is taken only when there is none.
    auto settled = co_await engine->restSnapshot();
    EngineSnapshot taken;
    if (settled) taken = std::move(*settled);
    else taken = co_await engine->snapshot();
    // Locked only after the awaits, because the state may go away during them.
    auto hub = appState.lock();
    if (!hub) co_return std::nullopt;

    const auto& assignments = hub->settings->sectionModel.assignments;
    const double edge = firstScreenEdge();
    int concealable = 0;
    int counted = 0;
    std::optional<Rect> strip;
    for (const auto& item : taken.items) {
        const bool hidden = Roster::section(item.id, assignments) != Section::visible;
        // Counted before the frame is looked at, so the two counts can differ. Of five hidden
        // items, one an on-bar module and two others without a frame, four are concealable and at
        // most three are counted into the strip.
        if (hidden && !item.id.isModule()) ++concealable;
        if (!hidden || !item.frame || !MenuBarGeometry::isOnBar(*item.frame, edge)) continue;
        ++counted;
        strip = strip ? joined(*strip, *item.frame) : *item.frame;
    }
    stripMeasure.concealableCount = concealable;
    logLine("strip: " + std::to_string(counted) + " items → " + (strip ? spanText(*strip, "..") : "nil"));
    co_return strip;
}

std::optional<TransitionCoordinator::Run> TransitionCoordinator::stripRect() const {
    auto base = revealCover.lastConcealedStripRect;
    if (anchor.anchored)
        if (auto anchored = stripGeometry()) base = base ? joined(*base, *anchored) : *anchored;
    if (!base) return std::nullopt;
    // The run ends 6 before the chevron and starts 16 before the leftmost known edge. A base from
    // 1000 to 1200 with the chevron at 1210 gives 984 to 1204; a widest edge of 950 moves the
    // start to 934. A run of 8 or less is given up.
    const double right = chevronMinX().value_or(base->maxX()) - 6;
    const double left = std::min(stripMeasure.widestStripMinX.value_or(base->minX()), base->minX()) - 16;
    if (right - left > 8) return Run{left, right};
    return std::nullopt;
}

std::optional<Rect> TransitionCoordinator::stripGeometry() const {
    auto hub = appState.lock();
    if (!hub || !hub->snapshot.get()) return std::nullopt;
    // Items may reach 1 past the chevron's left edge: with the chevron at 1210, one ending at 1211
    // is kept and one ending at 1212 is skipped. Without a chevron there is no such limit.
    const auto limit = chevronMinX().transform([](double x) { return x + 1; });
    const auto chevron = chevronID();
    const double edge = firstScreenEdge();
    const auto& assignments = hub->settings->sectionModel.assignments;
    std::optional<Rect> strip;
    for (const auto& item : hub->snapshot.get()->items) {
        if (item.id == chevron || !item.frame) continue;
        if (limit && item.frame->maxX() > *limit) continue;
        if (!MenuBarGeometry::isOnBar(*item.frame, edge)) continue;
        const bool anchored = anchor.anchoredSections.contains(Roster::section(item.id, assignments));
        // While sectionless items are being placed, unlisted agent items widen the strip too,
        // though their section may not be anchored.
        const bool sectionless =
            heldBars.placingSectionless && MenuBarPolicy::isUnlistedAgentItem(item.id, hub->learnedSystemHosts);
        if (!anchored && !sectionless) continue;
        strip = strip ? joined(*strip, *item.frame) : *item.frame;
    }
    return strip;
}

std::optional<double> TransitionCoordinator::chevronMinX() const {
    auto hub = appState.lock();
    if (!hub || !hub->snapshot.get()) return std::nullopt;
    const auto chevron = chevronID();
    const double edge = firstScreenEdge();
    // An entry without a frame or off the bar is passed over and the search goes on, whereas
    // snapshotChevronFrame stops at the first match.
    for (const auto& item : hub->snapshot.get()->items)
        if (item.id == chevron && item.frame && MenuBarGeometry::isOnBar(*item.frame, edge)) return item.frame->minX();
    return std::nullopt;
}

std::vector<ItemID> TransitionCoordinator::itemsRightOfChevron() const {
    auto hub = appState.lock();
    if (!hub || !hub->snapshot.get()) return {};
    const auto& items = hub->snapshot.get()->items;
    const auto chevron = chevronID();
    auto chevronFrame = snapshotChevronFrame();
    // A chevron off the bar says nothing about sides, so it is passed on as unknown.
    if (chevronFrame && !MenuBarGeometry::isOnBar(*chevronFrame, firstScreenEdge())) chevronFrame.reset();
    const auto& assignments = hub->settings->sectionModel.assignments;
    std::vector<ItemID> candidates;
    std::set<ItemID> seen;
    for (const auto& item : items) {
        if (item.id == chevron || !item.frame) continue;
        auto key = item.id.rosterKey();
        // Entries that share a roster key are judged once, by the first that has a frame.
        if (!seen.insert(key).second) continue;
        if (outByLastReveal(key, assignments)) candidates.push_back(std::move(key));
    }
    return hub->frameMemory->visibleSideItems(candidates, boot.launchFrames, chevronFrame);
}

// True only when something was dropped. Without a recorded primary or any screen there is nothing
// to compare, and the stored strip stays.
bool TransitionCoordinator::stripPrimaryCheck() {
    RunLoop::assertMainThread();
    auto hub = appState.lock();
    const auto* displays = hub ? hub->environment().desktop.displays : nullptr;
    const auto screens = displays ? displays->screens() : std::vector<Screen>{};
    const auto& recorded = stripMeasure.stripPrimary;
    if (!recorded || screens.empty()) return false;
    const auto nowID = DisplayUUID::displayID(screens.front());
    const auto nowFrame = screens.front().frame;
    // The same display with a new frame counts as a change too, for instance when its width goes
    // from 1728 to 1512.
    if (nowID == recorded->id && nowFrame == recorded->frame) return false;

    const auto& strip = revealCover.lastConcealedStripRect;
    // Logged before the resets below, which clear the values it prints.
    logLine("strip: dropped " + (strip ? spanText(*strip, "..") : std::string("-")) + " — measured with display " +
            displayText(recorded->id) + " as primary " + bararithmetic::whole(recorded->frame.width()) +
            "pt, now display " + displayText(nowID) + " " + bararithmetic::whole(nowFrame.width()) +
            "pt");
    revealCover.lastConcealedStripRect.reset();
    stripMeasure.widestStripMinX.reset();
    // With the record gone, further calls return false until a new primary is recorded.
    stripMeasure.stripPrimary.reset();
    heldPictures.heldPictures.clear();
    heldPictures.heldPicturesRun.reset();
    dropIdlePicture(hub && hub->revealedSections().empty());
    ++stripGeneration;
    return true;
}

} // namespace trelis
