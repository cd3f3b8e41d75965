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
#include "core/panel/PanelModel.h"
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

    // What a drawing of the panel or row depends on; none for the menu-bar target.
    struct Inputs {
        PanelLayout layout = PanelLayout::panel;
        std::string query;
        std::optional<PanelTile> selected;
        bool foldOpen = false;
        bool operator==(const Inputs&) const = default;
    };

    PanelPreviewStage(AppState& hub, std::function<void()> redraw);
    // A column drag whose end never came is saved here, so the setting is never left unsaved.
    ~PanelPreviewStage();
    PanelPreviewStage(const PanelPreviewStage&) = delete;
    PanelPreviewStage& operator=(const PanelPreviewStage&) = delete;

    // The stage for `target`; a target other than the last drawn one starts the stage over.
    View body(RevealTarget target, ColourScheme scheme);

    std::optional<Inputs> inputs() const;
    void clickChevron();
    // Grows at once; shrinks only after a quiet moment and never while a query is typed.
    void fitHeight(double wanted);
    KeyPressResult handleKey(const KeyPress& press);
    void setQuery(std::string text);
    void pressTile(const PanelTile& tile, const PanelContent& content);
    void flipFold(const PanelContent& content);
    // The grip at the preview panel's leading edge: `width` is what the drag asks the panel to be.
    void dragColumns(double width, bool ended, const PanelModel& model);
    void resetColumns();
    void showTip(std::string text, double seconds, bool staying);

    // What the user sees and what the last drawing built.
    bool panelShown() const { return shown; }
    bool barRevealed() const { return revealed; }
    const std::optional<PanelTile>& selectedTile() const { return selected; }
    bool foldIsOpen() const { return foldOpen; }
    const std::optional<PanelPresenter::Built>& lastBuilt() const { return drawn.built; }

private:
    // What the last drawing used; writing it never asks for a redraw.
    struct Drawn {
        std::optional<Inputs> inputs;
        std::optional<PanelPresenter::Built> built;
    };

    void reset(RevealTarget next);
    std::shared_ptr<PanelPresenter> presenter() const;
    std::optional<PanelPresenter::Built> build(const Inputs& wanted);
    View fakeBar(ColourScheme scheme);
    View previewPanel(const PanelPresenter::Built& built, const std::shared_ptr<PanelPresenter>& shownPresenter);
    void fetchMissingPictures();
    void takeFocus(bool taken);
    void changed();

    AppState& hub;
    std::function<void()> redraw;
    std::optional<RevealTarget> target;
    std::string query;
    std::optional<PanelTile> selected;
    bool foldOpen = false;
    bool shown = true;
    bool revealed = false;
    bool focused = false;
    std::optional<std::string> tip;
    double height = minimumHeight;
    int heightMoves = 0;   // raised by every animated change of the height
    bool drawing = false;  // inside `body`, which reads the height it changes
    std::optional<Size> panelSize;  // the preview panel's size when it was last drawn
    std::string picturesKey;        // what the last request for missing pictures was made for
    Drawn drawn;
    TaskHandle<void> revealTask, tipTask, shrinkTask;
    std::shared_ptr<PanelPreviewStage*> self;
};

} // namespace trelis
