/*
 * Learns where the concealed icons stand from an engine snapshot, takes the first picture of the
 * revealed strip, and renews pictures when show rules change. The boot picture starts only after
 * seedStrip has found a strip or finds one already known, and it stores readings of the bar
 * alongside the picture. Those readings, the signature, the chevron's edge and the anchor, are
 * computed at the end from the hub's settings and snapshot. The counter stripGeneration guards the
 * capture: if it changed while the capture was suspended, the new pictures are discarded.
 */
#include "Trelis/transitions/TransitionCoordinator.h"

#include "Trelis/AppState.h"
#include "Trelis/live/LiveMirror.h"
#include "Trelis/ghosts/BarArithmetic.h"
#include "Trelis/bookkeeping/LogList.h"
#include "TrelisEngine/AgentBarEngine.h"
#include "core/bar/MenuBarGeometry.h"
#include "core/model/Roster.h"
#include "platform/RunLoop.h"

#include <algorithm>

namespace trelis {

namespace {

using bararithmetic::whole;

bool isConcealedSection(Section section) { return section == Section::hidden || section == Section::alwaysHidden; }

} // namespace

// --- Strip seeding and the boot picture ---------------------------------------------------------

bool TransitionCoordinator::seedStrip(const EngineSnapshot& snapshot) {
    RunLoop::assertMainThread();
    // A strip already known wins: this snapshot's frames are then not read, and the launch frames
    // and the concealable count stay as they are.
    if (revealCover.lastConcealedStripRect) return true;
    auto hub = appState.lock();
    if (!hub) return false;
    const auto& assignments = hub->settings->sectionModel.assignments;
    const double edge = firstScreenEdge();
    int count = 0;
    std::optional<Rect> strip;
    // Concealed icons on the bar are merged into one span, gaps included: frames 900..924 and
    // 930..960 give a strip 900..960. Each frame is also kept under its roster key for coverItems.
    for (const auto& item : snapshot.items) {
        if (!item.frame || !MenuBarGeometry::isOnBar(*item.frame, edge)) continue;
        if (!isConcealedSection(Roster::section(item.id, assignments))) continue;
        ++count;
        strip = strip ? joined(*strip, *item.frame) : *item.frame;
        boot.launchFrames[item.id.rosterKey()] = *item.frame;
    }
    // Stored before the early return, so a count of zero is recorded as well. Past that return the
    // strip has a value and may be dereferenced.
    stripMeasure.concealableCount = count;
    if (count == 0) return false;
    setLastConcealedStripRect(strip);
    logLine("strip: seeded at boot from " + std::to_string(count) + " pre-assertion frame(s) → " + whole(strip->minX()) +
            ".." + whole(strip->maxX()));
    return true;
}

// Takes the snapshot by value because the coroutine may suspend before reading it. The switch to
// the main run loop comes first, since seedStrip asserts the main thread.
Task<void> TransitionCoordinator::bootPictureStart(EngineSnapshot snapshot) {
    co_await on(RunLoop::main());
    auto hub = appState.lock();
    if (!hub) co_return;
    if (!seedStrip(snapshot)) co_return;
    const auto zone = concealedStripZone();
    if (!zone) co_return;

    const auto& assignments = hub->settings->sectionModel.assignments;
    const double edge = firstScreenEdge();
    // Hidden icons merge into one run, while always-hidden ones stay separate so that each can be
    // tested against the run's edges.
    std::optional<Rect> hiddenRun;
    std::vector<Rect> alwaysHidden;
    for (const auto& item : snapshot.items) {
        if (!item.frame || !MenuBarGeometry::isOnBar(*item.frame, edge)) continue;
        const auto section = Roster::section(item.id, assignments);
        if (section == Section::hidden) hiddenRun = hiddenRun ? joined(*hiddenRun, *item.frame) : *item.frame;
        else if (section == Section::alwaysHidden) alwaysHidden.push_back(*item.frame);
    }
    if (!hiddenRun) co_return;
    // The midpoint decides. With a hidden run 900..1000, an always-hidden icon at 940..960 has its
    // middle at 950 and prevents the picture, while one at 880..904 has it at 892 and doesn't,
    // although it reaches into the run.
    const bool inside = std::ranges::any_of(alwaysHidden, [&](const Rect& frame) {
        return frame.midX() > hiddenRun->minX() && frame.midX() < hiddenRun->maxX();
    });
    if (inside) {
        logLine("finished: boot picture skipped — an always-hidden icon sits inside the hidden run");
        co_return;
    }

    auto& strip = stripPicture;
    // Read before the capture suspends, so the values belong to the bar as it stood when the
    // capture was asked for.
    strip.revealedStripSignature = currentStripSignature();
    strip.revealedStripChevronX = currentChevronX();
    strip.revealedStripAnchor = currentStripAnchor();
    strip.revealedStripActiveDisplay = lastMouseDownDisplay();
    strip.revealedStripBackdrop = backdropOver(zone, std::nullopt);
    strip.revealedStripBackdropRect = zone;
    strip.revealedStripBackground.clear();
    // Keeps 6 points beyond the hidden icons on either side: icons at 900..1000 give 894..1006.
    strip.revealedStripKeep = Run{hiddenRun->minX() - 6, hiddenRun->maxX() + 6};
    strip.revealedStripUnderPanel = !notificationCenterIsOpen().empty();
    // The app state isn't kept alive across the capture. The assignments reference above points
    // into it and must not be read from here on.
    hub.reset();

    // A show-rule change, a backdrop drop or a new primary display during the capture throws the
    // strip's pictures away; the capture must not bring back a picture of the bar before it.
    const auto generation = stripGeneration;
    auto capture = ConcealGhostOverlay::captureBar({.zone = zone});
    auto pictures = co_await std::move(capture);
    if (generation != stripGeneration) {
        logLine("finished: boot picture dropped — the strip was reset during the capture");
        co_return;
    }
    strip.revealedStripSnapshot = std::move(pictures);
    logLine("finished: boot picture taken (" + std::to_string(strip.revealedStripSnapshot.size()) + " display(s), " +
            std::to_string(strip.revealedStripSignature.size()) + " hidden item(s), keep " + whole(hiddenRun->minX()) +
            ".." + whole(hiddenRun->maxX()) + ")");
}

// --- Show rules ---------------------------------------------------------------------------------

void TransitionCoordinator::showRuleChanged(std::set<ItemID> items) {
    RunLoop::assertMainThread();
    // The same set as before still goes to the engine, but no picture is dropped and none is
    // retaken.
    if (items == boot.ruleShown) {
        spawnDetached(RunLoop::main(), [self = shared_from_this(), items]() -> Task<void> {
            auto update = self->engine->setRuleShown(items);
            co_await std::move(update);
        });
        return;
    }
    // Stored before the update is spawned, so a second call with the same set takes the short way
    // above even while the first update is running.
    boot.ruleShown = items;
    auto hub = appState.lock();
    const bool retake = hub && hub->revealedSections().empty();
    logLine("cover: a show rule changed the bar (" + quotedList(items) + ") — pictures dropped" +
            (retake ? ", retaking" : ""));
    dropIdlePicture(retake);
    dropStripPicture();
    spawnDetached(RunLoop::main(), [self = shared_from_this(), items]() -> Task<void> {
        auto update = self->engine->setRuleShown(items);
        co_await std::move(update);
        // The hub is looked up again and its sections tested anew, because a reveal may have begun
        // while the engine was working.
        auto hub = self->appState.lock();
        if (hub && hub->revealedSections().empty()) self->schedulePrecapture(true);
        if (auto live = hub ? hub->liveMirror : nullptr) {
            hub.reset();
            co_await live->retakeForShowRule();
        }
    });
}

// --- Readings of the bar the strip picture is kept with -----------------------------------------

std::vector<ItemID> TransitionCoordinator::currentStripSignature() const {
    auto hub = appState.lock();
    if (!hub) return {};
    const auto& model = hub->settings->sectionModel;
    std::vector<ItemID> signature;
    // The saved order leads, and hidden items it lacks follow in sorted order, so the signature
    // doesn't depend on how the assignments are iterated. A saved order B, A with D and C missing
    // gives B, A, C, D.
    if (auto order = model.order.find(Section::hidden); order != model.order.end()) signature = order->second;
    std::vector<ItemID> missing;
    for (const auto& [item, section] : model.assignments)
        if (section == Section::hidden && std::ranges::find(signature, item) == signature.end()) missing.push_back(item);
    std::ranges::sort(missing);
    signature.insert(signature.end(), missing.begin(), missing.end());
    return signature;
}

std::optional<double> TransitionCoordinator::currentChevronX() const {
    return snapshotChevronFrame().transform([](const Rect& frame) { return frame.minX(); });
}

// The anchor is the leftmost item on the bar that starts at the chevron's right edge or beyond,
// with one point of slack: a chevron at 970..990 admits left edges from 989 on.
// barShiftSincePicture later looks the item up by its id and sets its old left edge against the
// new one.
std::optional<TransitionCoordinator::StripPicture::Anchor> TransitionCoordinator::currentStripAnchor() const {
    auto hub = appState.lock();
    const auto chevronFrame = snapshotChevronFrame();
    if (!hub || !chevronFrame) return std::nullopt;
    const auto chevron = chevronID();
    const double from = chevronFrame->maxX() - 1;
    const double edge = firstScreenEdge();
    std::optional<StripPicture::Anchor> leftmost;
    for (const auto& item : hub->snapshot.get()->items) {
        if (item.id == chevron || !item.frame || item.frame->minX() < from) continue;
        if (!MenuBarGeometry::isOnBar(*item.frame, edge)) continue;
        if (!leftmost || item.frame->minX() < leftmost->minX) leftmost = StripPicture::Anchor{item.id, item.frame->minX()};
    }
    return leftmost;
}

std::string TransitionCoordinator::spanText(const Run& run) { return whole(run.lowerBound) + ".." + whole(run.upperBound); }

} // namespace trelis
