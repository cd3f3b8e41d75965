// The hidden-icons panel's part in the hub: its presenter, the places through which the rest of
// the program asks about it, and the settle after it has shown or closed.

#include "Trelis/AppState.h"

#include "Trelis/panel/PanelPresenter.h"
#include "Trelis/reveal/MenuBarBandMonitor.h"

namespace trelis {

void AppState::installPanel() {
    auto presenter = PanelPresenter::make(shared_from_this());
    panelPresenter = presenter;
    std::weak_ptr<PanelPresenter> weak = presenter;
    panelIsOpen = [weak] {
        auto panel = weak.lock();
        return panel && panel->isOpen();
    };
    panelTileDragInFlight = [weak] {
        auto panel = weak.lock();
        return panel && panel->tileDragInFlight();
    };
    panelPlaceAndShow = [weak] {
        auto panel = weak.lock();
        if (!panel) return;
        const auto placed = panel->placeAndShow();
        panel->requestPictures(placed.unpictured);
    };
    panelMakeDeliberate = [weak] {
        if (auto panel = weak.lock()) panel->makeDeliberate();
    };
    panelKeepsHoverOpen = [weak] {
        auto panel = weak.lock();
        return panel && panel->keepsHoverOpen();
    };
    pressNeighbours.repictureAfterPress = [weak](ItemID item, Rect frame) -> Task<void> {
        auto panel = weak.lock();
        if (!panel) co_return;
        auto repicturing = panel->repictureAfterPress(std::move(item), frame);
        co_await std::move(repicturing);
    };
}

void AppState::panelClosed() {
    RunLoop::assertMainThread();
    // After every show and every close, not only one that ends a transition: the bar's extras,
    // separators and waiting own items follow what the panel left out, whatever settled the machine.
    feed(RehideEvent::transitionSettled());
    transitionFollowUps();
    passOwnItemsAfterReveal();
    if (rehide->state.isConcealed() && bandMonitor) bandMonitor->rearmHoverIfInZone();
}

} // namespace trelis
