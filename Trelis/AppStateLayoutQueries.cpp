// Small questions about the live bar that other owners ask: whether an icon sits on the wrong side
// of the chevron for its section, whether an item counts as present and until when, whether the
// system's camera and microphone indicator is on the bar, which bundles are hidden now, and the
// running application of a bundle.

#include "Trelis/AppState.h"

#include "Trelis/transitions/TransitionCoordinator.h"
#include "core/model/MenuBarPolicy.h"
#include "core/model/Roster.h"
#include "core/model/SystemItem.h"
#include "platform/Workspace.h"

#include <algorithm>

namespace trelis {

namespace {

// How long an item that left the bar still counts as present.
constexpr double presenceGrace = 15.0;
// Seconds, slightly more than presenceGrace, so that a look at the returned time falls clearly
// after the grace: an item last seen at 100.0 is looked at again at 115.1, when 15.1 is no longer
// below 15.0.
constexpr double graceLookAgain = 15.1;

// The key must already be a roster key, since the listed ids are reduced to theirs before
// comparing. A concealed item counts as present.
bool listedOrConcealed(const EngineSnapshot& taken, const ItemID& key) {
    return std::ranges::any_of(taken.items, [&](const ObservedItem& item) { return item.id.rosterKey() == key; }) ||
           std::ranges::any_of(taken.concealed, [&](const ItemID& id) { return id.rosterKey() == key; });
}

} // namespace

// Compares the midpoints of the item and of the application's own status item. Whatever cannot be
// measured, be it a missing snapshot, chevron frame or item frame, answers false, so true always
// rests on two known positions.
bool AppState::sitsAcrossChevron(const ItemID& item) const {
    const auto& current = snapshot.get();
    if (!current) return false;
    auto own = ownStatusItemInSnapshot(*current);
    if (!own || !own->frame) return false;
    if (auto bundle = item.bundleID()) {
        // Items with a fixed place are left out, as their side of the chevron says nothing about
        // their section. An item without a bundle ID skips these tests.
        if (immovableBundles.contains(*bundle) || MenuBarPolicy::isSystemUIServer(bundle)) return false;
        auto system = systemItem(item);
        if (system && (*system == SystemItem::clock || *system == SystemItem::primaryBentoBox)) return false;
    }
    auto frames = layoutLiveFrames(*current);
    auto found = frames.find(item.rosterKey());
    if (found == frames.end()) return false;
    const double mid = found->second.midX();
    const double chevron = own->frame->midX();
    // With the chevron's middle at 1000, a Visible item at 950 and a Hidden one at 1050 are both
    // across. Equal midpoints count as the right side.
    if (Roster::section(item, settings->sectionModel.assignments) == Section::visible) return mid < chevron;
    return mid > chevron;
}

// The sources are asked in order of weight: a known menu bar switch decides alone, then the
// snapshot, then the time last seen. Before the first snapshot an item counts as present. Once
// unlisted, one seen 14.9 s ago is still present and one seen exactly 15 s ago is not.
bool AppState::showWhenItemPresent(const ItemID& item) const {
    const ItemID key = item.rosterKey();
    if (auto found = appleMenuBarSwitches->find(key); found != appleMenuBarSwitches->end()) return found->second;
    const auto& current = snapshot.get();
    if (!current) return true;
    if (listedOrConcealed(*current, key)) return true;
    auto seen = lastSeenAt->find(key);
    if (seen == lastSeenAt->end()) return false;
    return Seconds(WallClock::now() - seen->second).count() < presenceGrace;
}

// Gives the time at which showWhenItemPresent should be asked again, and nothing where time alone
// would not change its answer: a switch decides, there is no snapshot, the item was never seen, or
// it is listed now.
std::optional<WallClock::time_point> AppState::showWhenGraceEnd(const ItemID& item) const {
    const ItemID key = item.rosterKey();
    if (appleMenuBarSwitches->contains(key)) return std::nullopt;
    const auto& current = snapshot.get();
    if (!current) return std::nullopt;
    auto seen = lastSeenAt->find(key);
    if (seen == lastSeenAt->end()) return std::nullopt;
    if (listedOrConcealed(*current, key)) return std::nullopt;
    auto end = seen->second + std::chrono::duration_cast<WallClock::duration>(Seconds(graceLookAgain));
    // An end already past is not returned, so a caller that schedules by it does not wake at once
    // again and again.
    if (end <= WallClock::now()) return std::nullopt;
    return end;
}

bool AppState::systemIndicatorShown() const {
    if (audioVideoRelayActive.get()) return false;
    // liftHoldsBar is an optional callback, so it is tested before the call.
    if (liftHoldsBar && liftHoldsBar()) return false;
    const auto& current = snapshot.get();
    if (!current) return false;
    return std::ranges::any_of(current->items, [](const ObservedItem& item) {
        // Matches the end of the raw id, so whatever precedes it does not matter. An item listed
        // without a frame does not count as shown.
        return item.id.rawValue().ends_with("com.apple.menuextra.faceTime") && item.frame.has_value();
    });
}

// Starts from the bundles of the concealed items and takes away those with an item filed in a
// revealed section. One such item removes its whole bundle, even if another item of that bundle is
// filed in a section still concealed.
std::set<std::string> AppState::concealedBundlesOutsideReveal(const EngineSnapshot& taken) const {
    std::set<std::string> bundles;
    for (const auto& id : taken.concealed)
        if (auto bundle = id.bundleID()) bundles.insert(*bundle);
    if (bundles.empty()) return bundles;
    const auto revealed = revealedSections();
    for (const auto& [id, section] : settings->sectionModel.assignments)
        if (revealed.contains(section))
            if (auto bundle = id.bundleID()) bundles.erase(*bundle);
    return bundles;
}

std::optional<RunningApplication> AppState::runningApp(
    const std::string& bundle, std::map<std::string, std::optional<RunningApplication>>& cache) const {
    // A stored empty result is an answer too: a bundle found not running is not searched for
    // again. The cache belongs to the caller and is not refreshed here, so it should live no
    // longer than one round of questions.
    if (auto found = cache.find(bundle); found != cache.end()) return found->second;
    std::optional<RunningApplication> app;
    if (env.desktop.workspace)
        for (const auto& each : env.desktop.workspace->runningApplications())
            if (each.bundleIdentifier == bundle) {
                app = each;
                break;
            }
    cache[bundle] = app;
    return app;
}

bool AppState::isFrontmostApplication(const RunningApplication& app) const {
    if (!env.desktop.workspace) return false;
    auto front = env.desktop.workspace->frontmostApplication();
    // Compares process identifiers, which tells two running copies of the same bundle apart.
    return front && front->processIdentifier == app.processIdentifier;
}

} // namespace trelis
