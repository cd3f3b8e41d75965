// The panel's pictures of its tiles: the one request that starts a picture pass of the bar, the
// pass's result, the icons that turned out to have no place on the bar at all (left out of the
// tiles and looked for again after a growing wait), and the fresh picture of an icon just pressed.

#include "Trelis/panel/PanelPresenter.h"

#include "Trelis/AppState.h"
#include "Trelis/ghosts/ConcealGhostOverlay.h"
#include "Trelis/press/ItemPictures.h"
#include "Trelis/transitions/TransitionCoordinator.h"
#include "core/model/Roster.h"
#include "TrelisEngine/ItemEnumerator.h"
#include "core/model/TrelisBundle.h"
#include "platform/Clock.h"
#include "platform/Executor.h"
#include "platform/Sleep.h"
#include "platform/RunLoop.h"

#include <algorithm>

namespace trelis {

namespace {

// ["a", "b"]
std::string bracketed(const std::vector<ItemID>& items) {
    std::string text = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) text += ", ";
        text += "\"" + items[i].rawValue() + "\"";
    }
    return text + "]";
}

// Takes its own copy, so the caller's vector keeps its order. Sorting by the raw text makes a log
// line read the same whatever order the items were gathered in.
std::vector<ItemID> sortedByText(std::vector<ItemID> items) {
    std::ranges::sort(items, {}, &ItemID::rawValue);
    return items;
}

// In seconds: a tile the pass could not picture is left alone for 15 minutes, unless the backdrop
// changes or a press gives it a picture sooner.
constexpr double unpicturableFor = 900;
// In seconds, the ceiling of the doubling wait in updateNoIcon.
constexpr double longestRevisit = 60;

} // namespace

// The completion is called once in either case: at once when no pass starts, or from passEnded
// when the pass it joined is over. It says nothing about success, so a caller has to look in the
// picture store for what actually arrived.
void PanelPresenter::requestPictures(const std::vector<ItemID>& items, std::function<void()> completion) {
    auto hub = appState.lock();
    // A request that starts no pass still answers, so a caller waiting for the pictures (the
    // Panel settings preview) hears back instead of waiting for ever.
    const auto answerNow = [&] {
        if (completion) completion();
    };
    if (!hub || !hub->screenRecordingGranted.get()) return answerNow();
    // One pass at a time. The items of a request that comes during a pass are not added to it;
    // only its completion joins the waiters. An open panel makes up for this, as passEnded asks
    // for whatever its layout still lacks.
    if (passRunning) {
        if (completion) passWaiters.push_back(std::move(completion));
        return;
    }
    // The marks hold only for the backdrop they were made against. Once its signature differs, an
    // item that could not be pictured gets a new chance at once.
    const auto surface = ConcealGhostOverlay::backdropSignature();
    if (surface != unpicturableSurface) {
        if (!unpicturable.empty())
            log("panel: the wallpaper or appearance changed — " + std::to_string(unpicturable.size()) +
                " tile(s) asked for again");
        unpicturable.clear();
        unpicturableSurface = surface;
    }
    const double now = MonotonicClock::seconds();
    std::vector<ItemID> wanted;
    for (const auto& item : items) {
        const auto marked = unpicturable.find(item);
        // An item marked at second 100 is skipped until second 1000, then wanted again. The mark
        // is not erased here; a new failure simply overwrites its time.
        if (marked == unpicturable.end() || now - marked->second >= unpicturableFor) wanted.push_back(item);
    }
    // While the panel is open an item is requested once. passEnded calls back into this method
    // with the tiles still lacking a picture, so without this filter an icon that never yields one
    // would start pass after pass.
    if (open) {
        const auto before = wanted.size();
        std::erase_if(wanted, [&](const ItemID& item) { return askedThisOpen.contains(item); });
        if (wanted.size() < before && !askedAgainLogged) {
            askedAgainLogged = true;
            log("panel: " + std::to_string(before - wanted.size()) +
                " without a fresh picture already asked for this open, asked again next open");
        }
        // Noted before the pass runs, so an item counts as asked even when the pass comes back
        // with nothing.
        askedThisOpen.insert(wanted.begin(), wanted.end());
    }
    if (wanted.empty()) return answerNow();
    if (completion) passWaiters.push_back(std::move(completion));

    const auto& assignments = hub->settings->sectionModel.assignments;
    const bool anyAlwaysHidden = std::ranges::any_of(
        wanted, [&](const ItemID& item) { return Roster::section(item, assignments) == Section::alwaysHidden; });
    std::set<Section> filmed{Section::hidden};
    // Decided from the request's own items, before the left-out icons join below: an icon added
    // there never brings out the Always Hidden section by itself.
    if (anyAlwaysHidden) filmed.insert(Section::alwaysHidden);
    // Each pass also looks again for the left-out icons of the sections it brings out.
    for (const auto& item : noIcon)
        if (std::ranges::find(wanted, item) == wanted.end() && filmed.contains(Roster::section(item, assignments)))
            wanted.push_back(item);

    // Set before the task is spawned, so a request arriving before the task first runs joins this
    // pass instead of starting a second one.
    passRunning = true;
    passTask = spawn(RunLoop::main(), [weak = weak_from_this(), hubWeak = appState, filmed, wanted]() -> Task<void> {
        auto self = weak.lock();
        auto hub = hubWeak.lock();
        if (!self || !hub) co_return;
        // The coordinator stays for the pass even when the hub goes meanwhile.
        auto coordinator = hub->transitions().shared_from_this();
        // Both strong references are let go before the wait below. Otherwise the suspended task
        // would keep the hub and the presenter alive for the length of the pass.
        hub.reset();
        self.reset();
        // The waits grow here, with backOff true. passEnded reports the same pass again with
        // backOff false, so one pass does not lengthen a wait twice. The panel is laid out again
        // only when the left-out set really changed.
        auto onMissing = [weak, wanted](std::set<ItemID> missing) {
            auto presenter = weak.lock();
            if (!presenter) return;
            if (presenter->updateNoIcon(wanted, missing, true) && presenter->open) presenter->placeAndShow();
        };
        auto running = coordinator->runPicturePass(filmed, std::set<ItemID>(wanted.begin(), wanted.end()), false,
                                                  std::move(onMissing));
        auto result = co_await std::move(running);
        if (auto presenter = weak.lock()) presenter->passEnded(wanted, std::move(result));
    });
}

void PanelPresenter::passEnded(const std::vector<ItemID>& wanted,
                               std::optional<TransitionCoordinator::PassResult> result) {
    // The flag is cleared and the waiters are taken out first, because the layout further down may
    // start the next pass. That pass then collects its own waiters, and these are answered for the
    // pass they waited on.
    passRunning = false;
    auto waiters = std::exchange(passWaiters, {});
    const auto answerWaiters = [&] {
        for (auto& waiter : waiters) waiter();
    };
    // Without a result nothing is learnt about any single icon: no item is marked or left out. The
    // extras-bar claims for these items are dropped, so a later pass does not judge an outdated
    // answer.
    if (!result) {
        log("panel: pass saw no icons, " + std::to_string(wanted.size()) + " wanted");
        for (const auto& item : wanted) extrasSaid.erase(item);
        return answerWaiters();
    }
    // The keys are copied out because the pictures themselves are moved into the store below,
    // while the checks after that still need to know which items got one.
    std::set<ItemID> picturedKeys;
    for (const auto& [item, picture] : result->pictures) picturedKeys.insert(item);
    // The pass also gives back what it cut unasked (the program's own separators): the line
    // counts the wanted ones.
    const auto pictured = std::ranges::count_if(wanted, [&](const ItemID& item) { return picturedKeys.contains(item); });
    if (auto hub = appState.lock(); hub && hub->itemPictures && !result->pictures.empty())
        hub->itemPictures->store(std::move(result->pictures));
    updateNoIcon(wanted, result->missing, false);
    for (const auto& item : wanted) {
        const auto said = extrasSaid.find(item);
        if (said == extrasSaid.end()) continue;
        const bool listedAnIcon = said->second;
        extrasSaid.erase(said);
        const auto bundle = item.rosterKey().bundleID();
        // The pass settles who was right. A bar that listed an icon is contradicted when the item
        // is missing; one that listed none is contradicted when the item was pictured. Either way
        // the bundle enters extrasSayNothing, and startIconCheck stops asking it.
        const bool contradicted = listedAnIcon ? result->missing.contains(item) : picturedKeys.contains(item);
        if (bundle && contradicted && extrasSayNothing.insert(*bundle).second)
            log("panel: " + *bundle + "'s extras bar said " + (listedAnIcon ? "an icon" : "none") +
                ", the bar disagrees: not asked again");
    }
    // Only icons that are on the bar but gave no picture get the 15 minute mark. Missing ones are
    // handled by noIcon and its growing wait instead.
    const double now = MonotonicClock::seconds();
    for (const auto& item : result->unpictured)
        if (!result->missing.contains(item)) unpicturable[item] = now;
    std::vector<ItemID> missing;
    for (const auto& item : wanted)
        if (!picturedKeys.contains(item)) missing.push_back(item);
    std::string line = "panel: pass pictured " + std::to_string(pictured) + " of " + std::to_string(wanted.size()) +
                       " wanted";
    if (!missing.empty()) line += " — none for " + bracketed(missing);
    // Signed on purpose: unpictured may be the larger count, and an unsigned difference would wrap
    // to a huge number. With 5 wanted items lacking a picture and 3 of them unpictured, the line
    // says 2 are asked again.
    const auto askedAgain = static_cast<long>(missing.size()) - static_cast<long>(result->unpictured.size());
    if (askedAgain >= 1) line += ", " + std::to_string(askedAgain) + " asked again next open";
    log(line);
    // A tile drag holds the layout still under the pointer; its end lays the panel out again.
    if (open && !tileDrag) {
        const Placed placedNow = placeAndShow();
        requestPictures(placedNow.unpictured);
        // The program's own item settles back a moment after the sections went in again: the
        // glass follows it there instead of hanging where the item stood during the pass.
        RunLoop::main().postAt(MonotonicClock::now() + std::chrono::milliseconds(300),
                               [weak = weak_from_this(), opened = generation] {
                                   auto self = weak.lock();
                                   // The timer may fire after the panel was closed or moved on to
                                   // another generation, or while a drag holds the layout, and
                                   // then it does nothing.
                                   if (self && self->open && self->generation == opened && !self->tileDrag)
                                       self->placeAndShow();
                               });
    }
    answerWaiters();
}

// Brings noIcon in line with what a pass found and returns whether the set changed. Asked items
// absent from noIconNow come back to the tiles; items not asked about keep their state.
bool PanelPresenter::updateNoIcon(const std::vector<ItemID>& asked, const std::set<ItemID>& noIconNow, bool backOff) {
    const double now = MonotonicClock::seconds();
    // The time of the last look is kept for icons left out before or now, since startIconCheck
    // measures the wait from it.
    for (const auto& item : asked)
        if (noIcon.contains(item) || noIconNow.contains(item)) lookedFor[item] = now;
    // Has to run before noIcon is changed below, as it compares the old set with the new finding
    // to tell a first miss from a repeated one.
    if (backOff)
        for (const auto& item : asked) {
            const auto bundle = item.rosterKey().bundleID();
            if (!bundle) continue;
            const bool missingNow = noIconNow.contains(item);
            if (missingNow && noIcon.contains(item)) {
                const auto wait = revisitAfter.find(*bundle);
                // A first miss sets 1 second, and repeated ones give 2, 4, 8, 16, 32 and then 60,
                // where it stays. If the wait was erased in between, a repeated miss resumes at 2.
                revisitAfter[*bundle] = wait == revisitAfter.end() ? 2 : std::min(longestRevisit, wait->second * 2);
            } else if (missingNow) {
                revisitAfter[*bundle] = 1;
            } else if (noIcon.contains(item)) {
                revisitAfter.erase(*bundle);
            }
        }
    std::vector<ItemID> back;
    for (const auto& item : asked)
        if (noIcon.contains(item) && !noIconNow.contains(item)) back.push_back(item);
    for (const auto& item : back) noIcon.erase(item);
    // Gathered before the insert below; afterwards noIcon would already hold these items and none
    // would look new.
    std::vector<ItemID> leftOut;
    for (const auto& item : noIconNow)
        if (!noIcon.contains(item)) leftOut.push_back(item);
    noIcon.insert(noIconNow.begin(), noIconNow.end());
    if (leftOut.empty() && back.empty()) return false;
    std::string line = "panel: no icon in the bar, left out " + bracketed(sortedByText(leftOut));
    if (!back.empty()) line += ", back " + bracketed(sortedByText(back));
    log(line);
    return true;
}

// Empty when no wait is on record for the bundle; startIconCheck then uses 1 second.
std::optional<double> PanelPresenter::revisitWait(const std::string& bundleID) const {
    const auto wait = revisitAfter.find(bundleID);
    if (wait == revisitAfter.end()) return std::nullopt;
    return wait->second;
}

// Item and frame are taken by value because the coroutine outlives the call. It pictures this one
// item without a pass, so passRunning and the waiters are not involved.
Task<void> PanelPresenter::repictureAfterPress(ItemID item, Rect frame) {
    auto hub = appState.lock();
    if (!hub) {
        log("panel: " + item.rawValue() + " not re-pictured");
        co_return;
    }
    std::weak_ptr<PanelPresenter> weak = weak_from_this();
    auto coordinator = hub->transitions().shared_from_this();
    hub.reset();
    auto taking = coordinator->emptyBarPicture(item, frame);
    auto picture = co_await std::move(taking);
    auto self = weak.lock();
    if (!self) co_return;
    if (!picture) {
        self->log("panel: " + item.rawValue() + " not re-pictured");
        co_return;
    }
    if (auto owner = self->appState.lock(); owner && owner->itemPictures)
        owner->itemPictures->store({{item, std::move(*picture)}});
    // A picture has now succeeded, so the earlier failure mark no longer holds the item back.
    self->unpicturable.erase(item);
    self->log("panel: " + item.rawValue() + " re-pictured");
    if (self->open) self->placeAndShow();
}

// --- The extras-bar check ---------------------------------------------------------------------

void PanelPresenter::noteActivated() {
    if (!desktop.workspace) return;
    const auto front = desktop.workspace->frontmostApplication();
    if (!front || !front->bundleIdentifier) return;
    const std::string& bundle = *front->bundleIdentifier;
    // Only bundles with a left-out icon are remembered. The note lets startIconCheck look for that
    // icon even after another application has come to the front.
    if (std::ranges::any_of(noIcon, [&](const ItemID& item) { return item.rosterKey().bundleID() == bundle; }))
        inFrontSinceCheck.insert(bundle);
}

void PanelPresenter::startIconCheck() {
    auto hub = appState.lock();
    if (iconChecking || !hub || !hub->screenRecordingGranted.get()) return;
    // Items with a frame in the snapshot are already known to be on the bar, so their applications
    // need not be asked about them.
    std::set<ItemID> present;
    if (const auto& taken = hub->snapshot.get())
        for (const auto& item : taken->items)
            if (item.frame) present.insert(item.id.rosterKey());
    const auto own = TrelisBundle::allOwnBundleIDs();
    std::map<std::string, std::vector<ItemID>> candidates;
    const auto board = hub->editorBoard();
    for (Section section : {Section::hidden, Section::alwaysHidden})
        for (const auto& item : board.of(section)) {
            const ItemID key = item.id.rosterKey();
            const auto bundle = key.bundleID();
            if (!bundle || key.isModule() || bundle->starts_with("com.apple.") ||
                own.contains(*bundle) || extrasSayNothing.contains(*bundle) || present.contains(key))
                continue;
            candidates[*bundle].push_back(key);
        }
    const auto front = desktop.workspace ? desktop.workspace->frontmostApplication() : std::nullopt;
    // Bundles whose icons have all come back are forgotten. For the rest the grown wait is
    // dropped: one that had reached 32 seconds falls back to 1, so coming to the front earns a
    // prompt look.
    std::erase_if(inFrontSinceCheck, [&](const std::string& bundle) {
        return std::ranges::none_of(noIcon, [&](const ItemID& item) { return item.rosterKey().bundleID() == bundle; });
    });
    for (const auto& bundle : inFrontSinceCheck) revisitAfter.erase(bundle);
    // Taken once and handed on, so finishIconCheck can tell whether a pass has looked for an item
    // since this moment.
    const double checkedAt = MonotonicClock::seconds();
    std::vector<ItemID> lookAgain;
    for (const auto& item : noIcon) {
        const auto bundle = item.rosterKey().bundleID();
        if (!bundle || !(inFrontSinceCheck.contains(*bundle) || (front && front->bundleIdentifier == bundle))) continue;
        const auto looked = lookedFor.find(item);
        if (looked == lookedFor.end() || checkedAt - looked->second >= revisitWait(*bundle).value_or(1))
            lookAgain.push_back(item);
    }
    std::map<std::string, std::vector<std::int32_t>> processes;
    if (desktop.workspace)
        for (const auto& app : desktop.workspace->runningApplications())
            if (app.bundleIdentifier && candidates.contains(*app.bundleIdentifier))
                processes[*app.bundleIdentifier].push_back(app.processIdentifier);
    if (processes.empty() && lookAgain.empty()) return;
    iconChecking = true;
    iconCheck = spawn(RunLoop::main(), [weak = weak_from_this(), services = desktop, processes, candidates, lookAgain,
                                        checkedAt]() -> Task<void> {
        // Other applications' extras bars are read off the main thread.
        co_await on(backgroundExecutor());
        std::map<std::string, bool> answers;
        // One process listing an icon is enough for yes. A no needs a readable answer from every
        // process of the bundle: with one saying none and one unreadable, the bundle gets no
        // answer at all.
        for (const auto& [bundle, pids] : processes) {
            bool yes = false, unknown = false;
            for (const auto pid : pids) {
                const auto lists = ItemEnumerator::listsStatusItem(services, pid);
                if (!lists) unknown = true;
                else if (*lists) yes = true;
            }
            if (yes) answers[bundle] = true;
            else if (!unknown) answers[bundle] = false;
        }
        // Back on the main run loop before the presenter is touched; the background part used only
        // captured copies.
        co_await on(RunLoop::main());
        auto self = weak.lock();
        if (!self) co_return;
        co_await self->finishIconCheck(answers, candidates, lookAgain, checkedAt);
        // Cleared only after finishIconCheck, including its wait for the bar, so checks do not
        // overlap.
        self->iconChecking = false;
    });
}

Task<void> PanelPresenter::finishIconCheck(std::map<std::string, bool> answers,
                                           std::map<std::string, std::vector<ItemID>> candidates,
                                           std::vector<ItemID> lookAgain, double checkedAt) {
    std::weak_ptr<PanelPresenter> weak = weak_from_this();
    if (!appState.lock()) co_return;
    std::map<ItemID, bool> disagree;
    for (const auto& [bundle, listsAnIcon] : answers) {
        if (listsAnIcon) extrasListed.insert(bundle);
        // A "none" counts only for a bundle that has listed an icon before. One that never did may
        // simply not show its icon there, so its silence proves nothing.
        if (!listsAnIcon && !extrasListed.contains(bundle)) continue;
        // Equal values mean disagreement: the bar lists an icon that is left out, or lists none
        // for one still among the tiles.
        for (const auto& key : candidates[bundle])
            if (noIcon.contains(key) == listsAnIcon) disagree[key] = listsAnIcon;
    }
    if (disagree.empty() && lookAgain.empty()) co_return;
    // A pass or a quiet apply may have the bar: wait for it a while.
    const double waitFrom = MonotonicClock::seconds();
    while (MonotonicClock::seconds() - waitFrom < 6) {
        auto hub = appState.lock();
        if (!hub) co_return;
        const bool held = passRunning || hub->transitions().barHold.has_value();
        hub.reset();
        if (!held) break;
        co_await sleepFor(std::chrono::milliseconds(50));
        if (!weak.lock()) co_return;
    }
    // A request made now would only join the running pass and lose its items, so the check gives
    // up.
    if (passRunning) co_return;
    // The wait may have let a pass finish, so both lists are tested again: settled disagreements
    // go, as do icons that are back or were looked for since checkedAt.
    std::erase_if(disagree, [&](const auto& entry) { return noIcon.contains(entry.first) != entry.second; });
    std::erase_if(lookAgain, [&](const ItemID& item) {
        const auto looked = lookedFor.find(item);
        return !noIcon.contains(item) || (looked != lookedFor.end() && looked->second >= checkedAt);
    });
    std::vector<ItemID> wanted;
    for (const auto& [key, said] : disagree) wanted.push_back(key);
    for (const auto& item : lookAgain)
        if (!disagree.contains(item)) wanted.push_back(item);
    if (wanted.empty()) co_return;
    if (!disagree.empty()) {
        std::vector<std::string> entries;
        for (const auto& [key, said] : disagree)
            entries.push_back("\"" + key.rawValue() + (said ? " lists an icon" : " lists none") + "\"");
        std::ranges::sort(entries);
        std::string list;
        for (const auto& entry : entries) list += (list.empty() ? "" : ", ") + entry;
        log("panel: extras bars disagree — [" + list + "], pictured to check");
    }
    if (!lookAgain.empty()) {
        log("panel: " + bracketed(sortedByText(lookAgain)) + " left out, their app is or was in front, looked for again");
        // The front notes are used up only here, when a look is really requested; a check that
        // ended earlier leaves them for the next one.
        for (const auto& item : lookAgain)
            if (const auto bundle = item.rosterKey().bundleID()) inFrontSinceCheck.erase(*bundle);
    }
    // Stored before the request, for passEnded to compare with the pass. requestPictures still
    // applies its own filters, so some of these items may not be looked at this time.
    extrasSaid = std::move(disagree);
    requestPictures(wanted);
}

} // namespace trelis
