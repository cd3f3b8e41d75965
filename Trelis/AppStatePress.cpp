// The hub's side of the item press: its entry, showing an item's section, the quiet-engine wait and
// the displays that show a menu.

#include "Trelis/AppState.h"

#include "Trelis/extras/ExtrasManager.h"
#include "Trelis/transitions/TransitionCoordinator.h"
#include "TrelisEngine/AgentBarEngine.h"
#include "core/model/Roster.h"
#include "core/model/SystemItem.h"
#include "platform/RunLoop.h"
#include "platform/Sleep.h"

#include <algorithm>

namespace trelis {

// Makes the press object on first use and hands back the same one afterwards, so presses share its
// state. It is given only a weak reference to the hub that owns it, so the two do not keep each
// other alive.
ItemPress& AppState::press() {
    RunLoop::assertMainThread();
    if (!itemPress) itemPress = std::make_shared<ItemPress>(weak_from_this());
    return *itemPress;
}

void AppState::pressItem(const ItemID& item, ItemPress::Button click, std::optional<std::uint32_t> display) {
    RunLoop::assertMainThread();
    // Only the primary button on the clock takes this path, and the display is then ignored;
    // another button on the clock goes on as an ordinary press.
    if (click == ItemPress::Button::primary && systemItem(item) == SystemItem::clock) {
        if (pressNeighbours.clockShortcut) pressNeighbours.clockShortcut();
        else clockShortcut();
        return;
    }
    auto& coordinator = transitions();
    if (!coordinator.barHold) {
        press().press(item, click, display);
        return;
    }
    // A picture pass has the bar: the press follows it.
    coordinator.passHasWaiter = true;
    pressAfterPass = spawn(RunLoop::main(), [weak = weak_from_this(), item, click, display]() -> Task<void> {
        auto hub = weak.lock();
        if (!hub) co_return;
        auto waiting = hub->transitions().waitForPicturePass();
        // The wait is created while the hub is held, then the strong reference is dropped, so this
        // task does not itself keep the hub alive while suspended. The hub is looked up again
        // afterwards, and the press is dropped if it has gone.
        hub.reset();
        co_await std::move(waiting);
        if (auto self = weak.lock()) self->press().press(item, click, display);
    });
}

void AppState::showItem(const ItemID& item, bool afterWait) {
    RunLoop::assertMainThread();
    const ItemID key = item.rosterKey();
    const std::string prefix = "press: show " + key.rawValue();
    const auto section = Roster::section(key, settings->sectionModel.assignments);
    if (section == Section::visible) {
        log(prefix + " — already in the visible section");
        return;
    }
    auto& coordinator = transitions();
    // The second call, made after the wait, passes afterWait as true, so an item waits for a
    // picture pass once at most, even if another pass holds the bar by then.
    if (!afterWait && coordinator.barHold) {
        coordinator.passHasWaiter = true;
        log(prefix + " — waits for the picture pass");
        spawnDetached(RunLoop::main(), [weak = weak_from_this(), item]() -> Task<void> {
            auto hub = weak.lock();
            if (!hub) co_return;
            auto waiting = hub->transitions().waitForPicturePass();
            hub.reset();
            co_await std::move(waiting);
            if (auto self = weak.lock()) self->showItem(item, true);
        });
        return;
    }
    const bool underCovers =
        coordinatorAnchored() && anchoredSections().contains(section) && !sectionsOut().contains(section);
    // Out on its own only while no apply pass has the bar and the section is not under the anchor's
    // covers; an own extra says itself whether it is out already or kept out by its own rule.
    if (!applying.get() && !underCovers) {
        // With no extras manager the code is 3, which matches none of the tests below: an own item
        // is then still shown alone, and another item falls through to revealing its section.
        const auto code = extras ? extras->showCode(key) : std::uint8_t{3};
        if (code == 1) {
            log(prefix + " — already out");
            return;
        }
        if (code == 2) {
            log(prefix + " — its own rule keeps it out of the bar, nothing to bring out");
            return;
        }
        if (code == 0 || key.trelisItem()) {
            showItemAlone(key, section, false);
            return;
        }
    }
    // The hidden section is part of the request even for an always-hidden item, so such an item
    // needs both sections out before the request counts as already met.
    std::set<Section> wanted{Section::hidden};
    if (section == Section::alwaysHidden) wanted.insert(Section::alwaysHidden);
    const auto out = underCovers ? sectionsOut() : revealedSections();
    if (std::ranges::includes(out, wanted)) {
        log(prefix + " — its section is already revealed");
        return;
    }
    std::vector<std::string> names;
    for (auto each : wanted) names.emplace_back(toRaw(each));
    std::ranges::sort(names);
    std::string list = "[";
    for (std::size_t i = 0; i < names.size(); ++i) list += (i ? ", \"" : "\"") + names[i] + "\"";
    log(prefix + " — revealing " + list + "]" + (underCovers ? ", from under the covers" : ""));
    // The new sections are added to those already revealed, so showing one item does not ask for
    // another section to be closed.
    auto sections = revealedSections();
    sections.insert(wanted.begin(), wanted.end());
    reveal(sections, RevealReason::itemInBar);
}

Task<void> AppState::waitUntil(double limit, double every, double quiet) {
    const auto deadline = MonotonicClock::now() + toDuration(Seconds(limit));
    auto owner = engine;
    while (true) {
        if (co_await owner->quiesced(quiet)) co_return;
        if (MonotonicClock::now() >= deadline || isCancelled()) co_return;
        if (!co_await sleepFor(Seconds(every))) co_return;
    }
}

} // namespace trelis
