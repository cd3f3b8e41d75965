// The panel settings the panel changes itself: the tiles per row, dragged with the grip at the
// glass's leading edge (a double click puts it back to Auto), and the Always Hidden fold left as
// the user left it.

#include "Trelis/panel/PanelPresenter.h"

#include "Trelis/AppState.h"
#include "core/panel/PanelGrid.h"
#include "platform/Sleep.h"

#include <algorithm>
#include <cmath>

namespace trelis {

namespace {

constexpr int widestRun = 10;

} // namespace

int PanelPresenter::setColumns(const std::optional<std::vector<PanelSection>>& shown, bool ended, double width) {
    auto hub = appState.lock();
    if (!hub) return 0;
    const bool names = hub->settings->panel.showsNames;
    // Tiles of 68 pt with 2 pt gaps (names) or 44 pt with 6 pt gaps, after the 10 pt inner margin.
    const int fits = static_cast<int>(std::round((width - 10 + (names ? 2 : 6)) / (names ? 70 : 50)));
    int limit = 2;
    if (shown && !shown->empty()) {
        limit = 1;
        for (const auto& section : *shown)
            limit = std::max(limit, PanelGrid::panelColumnCount(section.tiles, widestRun));
    }
    const int count = std::min(std::max(limit, 2), std::max(fits, 2));
    const auto current = hub->settings->panel.columns();
    if (!current || *current != count) {
        hub->settings.modify([count](SettingsStore& s) { s.panel.setColumns(count); });
        columnsUnsaved = true;
        log("panel: " + std::to_string(count) + " column(s)");
    }
    // The document is written once, when the drag lets go.
    if (ended && columnsUnsaved) {
        columnsUnsaved = false;
        saveSettings();
    }
    return count;
}

void PanelPresenter::resetColumns() {
    auto hub = appState.lock();
    if (!hub) return;
    hub->settings.modify([](SettingsStore& s) { s.panel.setColumns(std::nullopt); });
    saveSettings();
    log("panel: columns Auto");
}

bool PanelPresenter::rememberFoldOpen(bool isOpen) {
    auto hub = appState.lock();
    if (!hub || hub->settings->panel.alwaysHidden != PanelOptions::AlwaysHiddenMode::asLeft) return !isOpen;
    // The stored option carries the fold from here on: the model folds the section exactly when
    // it is false, across opens and launches.
    if (hub->settings->panel.alwaysHiddenOpen == isOpen) {
        hub->settings.modify([isOpen](SettingsStore& s) { s.panel.alwaysHiddenOpen = !isOpen; });
        saveSettings();
    }
    return false;
}

void PanelPresenter::saveSettings() {
    auto hub = appState.lock();
    if (!hub) return;
    // Only the settings window and the settings preview edit these while the panel is closed; an
    // edit made in the open panel leaves it open for the next one.
    if (open) hub->applySettingsKeepingPanel();
    else hub->applySettings();
}

void PanelPresenter::columnsDragged(double x, bool ended) {
    if (!panel) return;
    if (ended) {
        if (!draggingColumns) return;
        finishColumnDrag();
    } else if (!draggingColumns) {
        installColumnMonitors();
        draggingColumns = true;
        refreshGrip();
    }
    std::optional<std::vector<PanelSection>> shown;
    if (lastModel) shown = lastModel->sections;
    // The grip sits at the leading edge and the panel keeps its trailing edge: dragging away
    // from it widens the panel.
    const double pointerX = panel->frame().minX() + x;
    const int count = setColumns(shown, ended, panel->frame().maxX() - pointerX);
    showColumnsTip(std::to_string(count) + " per row", 0.5, !ended);
}

void PanelPresenter::columnsReset() {
    awaitsPointer = true;
    resetColumns();
    showColumnsTip("Auto", 0.8, false);
}

void PanelPresenter::finishColumnDrag() {
    draggingColumns = false;
    // Leaving the panel right after the drag does not close it.
    awaitsPointer = true;
    columnMonitors.clear();
    refreshGrip();
}

void PanelPresenter::installColumnMonitors() {
    if (!desktop.monitors) return;
    const auto mask = eventMaskBit(EventType::leftMouseUp);
    // A release the grip itself did not report still ends the drag.
    const auto letGo = [weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self || !self->draggingColumns) return;
        self->log("panel: column drag let go");
        self->finishColumnDrag();
        if (self->columnsUnsaved) {
            self->columnsUnsaved = false;
            self->saveSettings();
        }
        self->showColumnsTip(self->columnsTip.value_or(""), 0.5, false);
    };
    columnMonitors.clear();
    columnMonitors.push_back(desktop.monitors->addGlobalMonitor(mask, [letGo](const InputEvent&) { letGo(); }));
    columnMonitors.push_back(desktop.monitors->addLocalMonitor(mask, [letGo](const InputEvent& event) {
        RunLoop::main().post(letGo);
        return std::optional<InputEvent>(event);
    }));
}

void PanelPresenter::showColumnsTip(const std::string& text, double seconds, bool stays) {
    tipTask = {};
    if (text != columnsTip) {
        columnsTip = text;
        if (open) placeAndShow();
    }
    if (stays) return;
    tipTask = spawn(RunLoop::main(), [weak = weak_from_this(), seconds]() -> Task<void> {
        if (!co_await sleepFor(Seconds(seconds))) co_return;
        auto self = weak.lock();
        if (!self) co_return;
        self->columnsTip.reset();
        if (self->open) self->placeAndShow();
    });
}

void PanelPresenter::endColumnDragForClose() {
    tipTask = {};
    columnsTip.reset();
    if (draggingColumns) finishColumnDrag();
    if (columnsUnsaved) {
        columnsUnsaved = false;
        saveSettings();
        log("panel: columns saved, the drag's end never came");
    }
}

void PanelPresenter::refreshGrip() {
    if (!panel) return;
    auto weak = weak_from_this();
    panel->setEdgeAccessory(panelEdgeGrip(
        PanelGripState{showsGrip, pointerOnPanel, gripHovered || draggingColumns}, PanelInk{scheme()},
        [weak](bool inside) {
            auto self = weak.lock();
            if (!self || self->gripHovered == inside) return;
            self->gripHovered = inside;
            self->refreshGrip();
        },
        [weak](double x, bool ended) {
            if (auto self = weak.lock()) self->columnsDragged(x, ended);
        },
        [weak] {
            if (auto self = weak.lock()) self->columnsReset();
        }),
        // The capsule fades in and out.
        Animation::easeOut(0.15));
}

} // namespace trelis
