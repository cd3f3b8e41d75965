// The hub's side of the item press: its entry, showing an item's section, the quiet-engine wait and
// the displays that show a menu.

#include "Trelis/AppState.h"

#include "core/model/Roster.h"
#include "core/model/SystemItem.h"
#include "platform/RunLoop.h"
#include "platform/Sleep.h"

namespace trelis {

ItemPress& AppState::press() {
    RunLoop::assertMainThread();
    if (!itemPress) itemPress = std::make_shared<ItemPress>(weak_from_this());
    return *itemPress;
}

void AppState::pressItem(const ItemID& item, ItemPress::Button click, std::optional<std::uint32_t> display) {
    RunLoop::assertMainThread();
    if (click == ItemPress::Button::primary && systemItem(item) == SystemItem::clock && pressNeighbours.clockShortcut &&
        pressNeighbours.clockShortcut())
        return;
    if (!applying.get()) {
        press().press(item, click, display);
        return;
    }
    pressAfterApply = spawn(RunLoop::main(), [weak = weak_from_this(), item, click, display]() -> Task<void> {
        while (true) {
            auto hub = weak.lock();
            if (!hub) co_return;
            if (!hub->applying.get()) {
                hub->press().press(item, click, display);
                co_return;
            }
            hub.reset();
            if (!co_await sleepFor(std::chrono::milliseconds(100))) co_return;
        }
    });
}

void AppState::showItem(const ItemID& item, bool skipPicturePassWait) {
    RunLoop::assertMainThread();
    (void)skipPicturePassWait;  // the picture pass (still to come) would make the reveal wait for it
    const auto section = Roster::section(item, settings->sectionModel.assignments);
    if (section == Section::visible || revealedSections().contains(section)) return;
    reveal({section}, RevealReason::itemInBar);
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
