// The hub's side of the extras: the manager made by the program's assembly, the places it fills
// (the apply pass's hold, the press's own-item answers), and the extras to host after each edit.

#include "Trelis/AppState.h"

#include "Trelis/extras/LumetraBroadcast.h"
#include "Trelis/bookkeeping/SeparatorManager.h"
#include "Trelis/extras/MediaControls.h"
#include "core/model/TrelisBundle.h"
#include "platform/RunLoop.h"
#include "platform/Sleep.h"

namespace trelis {

void AppState::installExtras() {
    auto manager = MediaControls::make(weak_from_this(), {env.desktop, env.statusBar, env.application, env.defaults,
                                                          [weak = weak_from_this()](std::string_view line) {
                                                              if (auto self = weak.lock()) self->log(line);
                                                          },
                                                          statusSources});
    extras = manager;
    lumetraBroadcast = LumetraBroadcast::make(env.desktop, TrelisBundle::ownID());
    // The apply pass holds the idle extras its layout places on the bar while it drags.
    attachExtrasForApply = [weak = weak_from_this()]() -> std::vector<ItemID> {
        auto self = weak.lock();
        if (!self || !self->extras) return {};
        const auto layout = self->settings->sectionModel.assignments;
        return self->extras->attachForApply([&](const ItemID& item) {
            return layout.contains(item) || layout.contains(item.rosterKey());
        });
    };
    detachExtrasForApply = [weak = weak_from_this()] {
        if (auto self = weak.lock(); self && self->extras) self->extras->detachAttachedForApply();
    };
    pressNeighbours.extraClickHandling = [weak = weak_from_this()](const ItemID& item, bool alternate) -> std::uint8_t {
        auto self = weak.lock();
        return self && self->extras ? self->extras->clickHandling(item, alternate) : 3;
    };
    pressNeighbours.isVisibleExtra = [weak = weak_from_this()](const ItemID& item) {
        auto self = weak.lock();
        return self && self->extras && self->extras->isVisibleExtra(item);
    };
    pressNeighbours.pressExtra = [weak = weak_from_this()](const ItemID& item, bool alternate) {
        auto self = weak.lock();
        return self && self->extras && self->extras->press(item, alternate);
    };
}

void AppState::reconcileExtras() {
    RunLoop::assertMainThread();
    if (extras) extras->reconcile(settings->extraItemsToHost(screenRecordingGranted.get()));
}

Task<void> AppState::preattachOwnItemsAsync(std::set<Section> sections) {
    RunLoop::assertMainThread();
    const auto& assignments = settings->sectionModel.assignments;
    std::size_t attached = 0;
    if (extras) attached += extras->preattach(assignments, sections).size();
    if (separators) attached += separators->preattach(assignments, sections).size();
    if (!attached) co_return;
    std::weak_ptr<AppState> weak = weak_from_this();
    // The system places the new items a moment after they are shown; a cancelled sleep still says so.
    co_await sleepFor(std::chrono::milliseconds(50));
    if (auto self = weak.lock())
        log("preattach: " + std::to_string(attached) + " own item(s) in layout ahead of the swap");
}

} // namespace trelis
