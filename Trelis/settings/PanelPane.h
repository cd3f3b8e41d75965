#pragma once

// The Panel tab: where revealed hidden icons appear on the display that holds the settings window
// (that display's own choice when it has one, else everyone's), a live preview of the choice, and
// the options of the panel and the row, offered only while some display uses one of them. A jump
// to a row the pane does not show now is sent on to one it does. Made with the window, dropped
// with it. Main thread only.

#include "core/bar/RevealTarget.h"
#include "core/model/HotkeySpec.h"
#include "core/panel/PanelOptions.h"
#include "platform/view/View.h"
#include "platform/view/ViewStyle.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace trelis {

class AppState;
class PanelPreviewStage;
struct SettingsStore;

class PanelPane {
public:
    PanelPane(AppState& hub, std::function<void()> redraw);
    ~PanelPane();
    PanelPane(const PanelPane&) = delete;
    PanelPane& operator=(const PanelPane&) = delete;

    View body(const std::optional<std::string>& highlighted, ColourScheme scheme);
    // The window went to another tab.
    void left();

    // The target of the display that holds the settings window.
    RevealTarget currentTarget() const;
    // The overrides of the attached displays, plus the current target, less the menu bar.
    std::set<RevealTarget> targetsInUse() const;

    // Where a jump to `row` should land instead while these targets are in use; none: it stays.
    static std::optional<std::string> redirect(const std::string& row, const std::set<RevealTarget>& inUse,
                                               PanelOptions::AlwaysHiddenMode mode);
    static std::string alwaysHiddenCaption(bool panelInUse, PanelOptions::AlwaysHiddenMode mode,
                                           const std::optional<HotkeySpec>& stored);
    // Auto, 3 to 8, and a stored count outside them, ascending.
    static std::vector<int> columnChoices(std::optional<int> stored);
    static std::string targetCaption(RevealTarget target, bool showStatusItem, bool notch);

private:
    void checkFocusRow();
    void write(const std::function<void(PanelOptions&)>& change);
    View iconsCard(const std::set<RevealTarget>& inUse, const std::optional<std::string>& highlighted);

    AppState& hub;
    std::function<void()> redraw;
    std::unique_ptr<PanelPreviewStage> preview;
    bool shown = false;
    std::uint64_t focusObserver = 0, displayObserver = 0;
    // Work posted for later holds this weakly: it finds the pane gone once the window has closed.
    std::shared_ptr<PanelPane*> self;
};

} // namespace trelis
