// Placement passes of the application's own items: an own item that appears where the system put
// it is moved to the place the section model gives it by an apply pass limited to that item. This
// decides when such a pass may run, how long it waits, how often it is repeated and when it leaves
// the item to the user's next Apply.

#include "Trelis/AppState.h"

#include "Trelis/extras/ExtrasManager.h"
#include "TrelisEngine/AgentBarEngine.h"
#include "TrelisEngine/ItemMover.h"
#include "core/model/Roster.h"
#include "platform/Displays.h"
#include "platform/Sleep.h"

#include <algorithm>

namespace trelis {

namespace {

using namespace std::chrono_literals;

} // namespace

// Keeps at most one pending lead per item: the old entry goes first, and its task, once cancelled,
// ends at the isCancelled test instead of placing the item. Every wait with a fixed delay in
// placeOwnItem comes back through here, so a new call restarts the clock rather than adding a
// second pass.
void AppState::restartOwnItemLead(const ItemID& item, Duration delay) {
    ownItemPassLeads.erase(item);
    // The task holds a weak reference and its own copies of item and delay, so a sleeping lead
    // neither keeps the hub alive nor depends on the caller's arguments.
    auto lead = spawn(RunLoop::main(), [weak = weak_from_this(), item, delay]() -> Task<void> {
        co_await sleepFor(delay);
        // A replaced lead must stop before it touches the map, because the entry under this item
        // may by now belong to its successor.
        if (isCancelled()) co_return;
        auto self = weak.lock();
        if (!self) co_return;
        // The entry holds this very task: let it run on once the entry is gone.
        if (auto found = self->ownItemPassLeads.find(item); found != self->ownItemPassLeads.end()) {
            // placeOwnItem may call restartOwnItemLead for the same item, which erases the entry.
            // Were this task still in it, the pass would cancel itself halfway.
            found->second.detach();
            self->ownItemPassLeads.erase(found);
        }
        // The pass is created while the hub is held, then the strong reference is dropped, so the
        // waits inside the pass do not prolong the hub's life.
        auto pass = self->placeOwnItem(item);
        self.reset();
        co_await std::move(pass);
    });
    ownItemPassLeads.emplace(item, std::move(lead));
}

// Runs the passes one after another in set order. Started together, the later ones would find
// applying set and fall back to a lead of 1.5 s. The set is taken by value because the loop
// outlives the caller's statement, and the hub is locked anew for each item since it may go away
// during a pass.
Task<void> AppState::placeOwnItems(std::set<ItemID> items) {
    std::weak_ptr<AppState> weak = weak_from_this();
    for (const auto& item : items) {
        auto self = weak.lock();
        if (!self) co_return;
        auto pass = placeOwnItem(item);
        self.reset();
        co_await std::move(pass);
    }
}

// Visible counts as out whatever the set holds. The caller hands in the revealed sections, so a
// whole list of items is judged against one reading.
bool AppState::ownItemSectionIsOut(const ItemID& item, const std::set<Section>& sections) const {
    const Section section = Roster::section(item, settings->sectionModel.assignments);
    return section == Section::visible || sections.contains(section);
}

void AppState::markOwnItemAwaitingReveal(const ItemID& item) {
    ownItemsAwaitingReveal.modify([&](auto& waiting) { waiting.insert(item); });
}

// Drops the waits that would start a new pass for this item. The user's mark is filed by roster
// key, the other two by the item itself. A pass that has already begun has left ownItemPassLeads
// and runs on.
void AppState::forgetOwnItem(const ItemID& item) {
    ownItemsAwaitingReveal.modify([&](auto& waiting) { waiting.erase(item); });
    ownItemsAddedByUser.modify([&](auto& added) { added.erase(item.rosterKey()); });
    ownItemPassLeads.erase(item);
}

void AppState::passOwnItemsAfterReveal() {
    // During a pass the waiting set stays as it is, so the items are still there for a later call.
    if (applying.get() || ownItemsAwaitingReveal->empty()) return;
    const auto revealed = revealedSections();
    std::set<ItemID> ready;
    for (const auto& item : ownItemsAwaitingReveal.get())
        if (ownItemSectionIsOut(item, revealed)) ready.insert(item);
    if (ready.empty()) return;
    // Ready items leave the waiting set before their passes start, so a second call does not start
    // them twice. An item that still cannot be placed is put back by placeOwnItem.
    ownItemsAwaitingReveal.modify([&](auto& waiting) {
        for (const auto& item : ready) waiting.erase(item);
    });
    auto passes = spawnStep([ready](AppState& hub) { return hub.placeOwnItems(ready); });
    passes.detach();
}

void AppState::noteOwnItemsShownToEngine() {
    spawnDetached(RunLoop::main(), [engine = engine]() -> Task<void> { co_await engine->ownItemShown(); });
}

// Goes through the gates in order: pass in flight, boot lead, concealed section, extra gone, bar
// hidden. A gate that stops the item returns before applying is claimed, so it has nothing to
// release. The item comes by value because the coroutine outlives the call.
Task<void> AppState::placeOwnItem(ItemID item) {
    std::weak_ptr<AppState> weak = weak_from_this();
    const std::string prefix = "apply: own " + item.rawValue();
    if (applying.get()) {
        log(prefix + " waits for the pass in flight");
        restartOwnItemLead(item, toDuration(1.5s));
        co_return;
    }
    const auto adopted = ownItemsAdoptedAt.get();
    // The lead ends 2 s after adoption. With adoption at 10.0 s, a call at 11.5 s sleeps until
    // 12.0 s and a call at 13 s goes straight on. Without an adoption time, the full 2 s count
    // from now.
    const MonotonicInstant lead = (adopted ? *adopted : MonotonicClock::now()) + 2s;
    if (MonotonicClock::now() < lead) {
        log(prefix + " waits for the boot lead");
        co_await sleepUntil(lead);
        auto self = weak.lock();
        if (!self) co_return;
        // Another pass may have started during the sleep, so the flag is tested again.
        if (applying.get()) {
            log(prefix + " waits for the pass in flight");
            restartOwnItemLead(item, toDuration(1.5s));
            co_return;
        }
    }

    const Section section = Roster::section(item, settings->sectionModel.assignments);
    if (section != Section::visible && !revealedSections().contains(section)) {
        log(prefix + " section concealed — waits for a reveal");
        markOwnItemAwaitingReveal(item);
        co_return;
    }
    if (extras) {
        const auto key = item.rosterKey();
        auto own = extras->ownItemIDs(settings->extraItems);
        const bool isExtra = std::ranges::any_of(own, [&](const ItemID& id) { return id.rosterKey() == key; });
        // An extra that is no longer visible ends here without a new lead or a reveal mark. Own
        // items that are not extras skip this test.
        if (isExtra && !extras->isVisibleExtra(item)) {
            log(prefix + " left layout before its pass — nothing to place");
            co_return;
        }
    }
    if (env.desktop.displays) {
        auto displays = env.desktop.displays->activeDisplays();
        // The probe point is the middle of the first display, 12 below the top of the coordinate
        // space: a display from x 0 to 1440 gives (720, 12).
        if (!displays.empty() && ItemMover::hiddenBarCovers(env.desktop, Point{displays.front().bounds.midX(), 12})) {
            // The bar is looked at again every 5 s, but membership in ownItemsWaitingForBar limits
            // the log to the first look. The item leaves the set once a pass starts, so a later
            // wait is logged again.
            const bool fresh = !ownItemsWaitingForBar->contains(item);
            ownItemsWaitingForBar.modify([&](auto& waiting) { waiting.insert(item); });
            if (fresh) log(prefix + " waits — the bar is hidden over a full-screen app");
            restartOwnItemLead(item, toDuration(5s));
            co_return;
        }
    }

    ownItemsWaitingForBar.modify([&](auto& waiting) { waiting.erase(item); });
    // Claims the shared flag. There is no co_await between the last test of applying and this
    // line, so no other main-loop task can slip in; adding one would require a new test.
    applying.set(true);
    const bool addedByUser = ownItemsAddedByUser->contains(item.rosterKey());
    auto pass = runApplyPass(ApplyPass::Scope::ownItem(item, addedByUser), {}, false);
    const ApplyReport report = co_await std::move(pass);
    auto self = weak.lock();
    if (!self) co_return;
    log(prefix + " applied=" + std::to_string(report.applied.size()) + " failed=" +
        std::to_string(report.failed.size()) + " skipped=" + std::to_string(report.skipped.size()));
    // An abandoned pass tells nothing about the item, so it is tried again without counting as a
    // miss or as the one retry.
    if (report.abandoned) {
        restartOwnItemLead(item, toDuration(1.5s));
        applying.set(false);
        co_return;
    }
    // After a move the flag stays set until a fresh snapshot has been taken, so other placement
    // passes hold off meanwhile.
    if (!report.applied.empty()) {
        self.reset();
        co_await engine->freshSnapshot();
        self = weak.lock();
        if (!self) co_return;
    }

    const ItemID key = item.rosterKey();
    auto skip = std::ranges::find_if(report.skipped, [&](const ApplyReport::Skipped& each) { return each.item == key; });
    if (skip != report.skipped.end() && skip->why == MovePlan::Skip::notOnScreen) {
        // Counts passes that did not find the item on screen: the first brings another pass after
        // 1.5 s, the second waits for a reveal, the third gives up and clears the counter, so a
        // later attempt starts again at one.
        const int misses = ++ownItemMisses[item];
        if (misses == 1) {
            log(prefix + " not on screen yet — one more pass shortly");
            restartOwnItemLead(item, toDuration(1.5s));
        } else if (misses == 2) {
            log(prefix + " still not on screen — waits for a reveal");
            markOwnItemAwaitingReveal(item);
        } else {
            log(prefix + " never on screen — left to Apply");
            ownItemMisses.erase(item);
            ownItemsAddedByUser.modify([&](auto& added) { added.erase(key); });
        }
    } else if (section != Section::visible && !report.failed.empty() && !ownItemsRetried->contains(item)) {
        ownItemsRetried.modify([&](auto& retried) { retried.insert(item); });
        markOwnItemAwaitingReveal(item);
    } else if (!report.applied.empty()) {
        ownItemsRetried.modify([&](auto& retried) { retried.erase(item); });
        ownItemMisses.erase(item);
        ownItemsAddedByUser.modify([&](auto& added) { added.erase(key); });
    }
    // Every exit after the claim with the hub alive must clear the flag. Left set, it would make
    // placeOwnItem re-arm its lead over and over and passOwnItemsAfterReveal return at once.
    applying.set(false);
}

} // namespace trelis
