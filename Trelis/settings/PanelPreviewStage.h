#pragma once

// The live preview at the top of the Panel tab: a small desk with a fake menu bar whose chevron
// behaves like the program's own and, for the panel and row targets, the real panel view filled
// by the real panel presenter (the user's hidden icons, their kept pictures, the current panel
// settings). What the user does in it acts for real: the second click on a tile presses the real
// icon, the menus are the real menus, the fold follows the remembered fold state. For the menu-bar
// target it plays a small reveal of sketch icons in the fake bar instead. Kept by the Panel pane
// while it shows. Main thread only.

#include "Trelis/panel/PanelPresenter.h"
#include "core/bar/RevealTarget.h"
#include "core/panel/PanelTile.h"
#include "platform/Task.h"
#include "platform/view/View.h"
#include "platform/view/ViewStyle.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace trelis {

class AppState;

class PanelPreviewStage {
public:
    static constexpr double minimumHeight = 110, maximumHeight = 620;

    PanelPreviewStage(AppState& hub, std::function<void()> redraw);
    ~PanelPreviewStage();
    PanelPreviewStage(const PanelPreviewStage&) = delete;
    PanelPreviewStage& operator=(const PanelPreviewStage&) = delete;

    // The stage for `target`; a target other than the last drawn one starts the stage over.
    View body(RevealTarget target, ColourScheme scheme);

    void clickChevron();
    void pressTile(const PanelTile& tile, const PanelContent& content);
    void flipFold(const PanelContent& content);

    // What the user sees and what the last drawing built.
    bool panelShown() const { return shown; }
    bool barRevealed() const { return revealed; }
    const std::optional<PanelTile>& selectedTile() const { return selected; }
    bool foldIsOpen() const { return foldOpen; }
    const std::optional<PanelPresenter::Built>& lastBuilt() const { return built; }

private:
    void reset(RevealTarget next);
    std::shared_ptr<PanelPresenter> presenter() const;
    View fakeBar(ColourScheme scheme);
    void fetchMissingPictures();

    AppState& hub;
    std::function<void()> redraw;
    std::optional<RevealTarget> target;
    std::optional<PanelTile> selected;
    bool foldOpen = false;
    bool shown = true;
    bool revealed = false;
    std::optional<PanelPresenter::Built> built;
    TaskHandle<void> revealTask;
    std::shared_ptr<PanelPreviewStage*> self;
};

} // namespace trelis
